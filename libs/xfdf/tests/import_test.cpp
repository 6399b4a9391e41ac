/*
 * Tests reading XFDF text into annotation records and putting those records into a PDF document
 * model. Most parser tests pass an XML fragment through xfdf() and bytes_of() to parse_xfdf, then
 * compare the records field by field. The apply tests build a small model with pages(), run
 * apply_xfdf_annotations on it and check the counts it returns, and several read the model back
 * with collect_xfdf_annotations. The limit tests build input that exactly meets a bound and then
 * input just past it, so a bound that moves by one fails.
 */
#include "vellum/xfdf/import.hpp"

#include <string>

#include <gtest/gtest.h>

#include "vellum/doc/annotations.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/testsupport/bounded.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "vellum/xfdf/export.hpp"

namespace vellum::xfdf {
namespace {

namespace ts = vellum::testsupport;

// Copies the characters one to one and adds no terminator, so byte sequences that are not valid
// UTF-8 reach the parser unchanged.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The fragment goes in unescaped, so a test writes its own references such as &amp; and can also
// pass markup that is deliberately odd.
std::string xfdf(std::string_view annots) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
         "xml:space=\"preserve\"><annots>" +
         std::string(annots) + "</annots></xfdf>";
}

// A failed parse marks the test as failed but does not stop it: the caller then gets an empty
// vector. Callers therefore assert the size before they index a record.
std::vector<XfdfAnnotation> parsed(std::string_view annots) {
  auto records = parse_xfdf(bytes_of(xfdf(annots)));
  EXPECT_TRUE(records) << records.error().message();
  return records.value_or(std::vector<XfdfAnnotation>{});
}

// Takes a whole document, not a fragment for xfdf(). Input that parses gives "(parsed)", which
// matches none of the expected messages and shows up readably in the failure. Only Parse errors
// fit here; tests of TooLarge call parse_xfdf themselves.
std::string fault(std::string_view text) {
  auto records = parse_xfdf(bytes_of(text));
  if (records) return "(parsed)";
  EXPECT_EQ(records.error().kind, XfdfError::Kind::Parse);
  return records.error().message();
}

TEST(XfdfNumberLists, SplitAndKept) {
  using V = std::vector<float>;
  // The empty item between the two commas is skipped and does not become a zero.
  EXPECT_EQ(parse_xfdf_numbers("1,2,,3"), (V{1, 2, 3}));
  EXPECT_EQ(parse_xfdf_numbers("1 2"), (V{1, 2}));
  // A semicolon does not separate numbers, and "1;2" is dropped whole instead of being read as 1.
  EXPECT_EQ(parse_xfdf_numbers("1;2"), V{});
  // A sign, an exponent, a bare leading or trailing point and any mix of space, tab and line ends
  // are accepted. 1.5e1 gives 15, and the "x" is dropped without ending the list.
  EXPECT_EQ(parse_xfdf_numbers(" +1.5e1\t-.5\r\n2. x 3"), (V{15, -0.5f, 2, 3}));
  // A value too small for a float becomes 0 and is kept, whereas 1e39, too large for a float, is
  // dropped in the next check.
  EXPECT_EQ(parse_xfdf_numbers("1e-60"), (V{0}));
  // Numbers that are not finite would misplace or hide an annotation: dropped.
  EXPECT_EQ(parse_xfdf_numbers("1,inf,-inf,NaN,nan,infinity,1e39,2"), (V{1, 2}));
  EXPECT_EQ(parse_xfdf_point("10,20"), (Point{10, 20}));
  // A point needs exactly two numbers. Three are refused, not cut down to the first two.
  EXPECT_EQ(parse_xfdf_point("10,20,30"), std::nullopt);
  // The nan does not count as a number, so only one coordinate is left and there is no point.
  EXPECT_EQ(parse_xfdf_point("10,nan"), std::nullopt);
}

TEST(XfdfImport, ReadsTheAttributes) {
  const auto records = parsed(
      "<highlight page=\"2\" rect=\"72,700,200,712\" color=\"#ff8000\" opacity=\"0.5\" title=\"A &amp; B\" "
      "coords=\"72,712,200,712,72,700,200,700,1,2,3,4\"/>");
  // Asserted, since records[0] below would be out of bounds on an empty result.
  ASSERT_EQ(records.size(), 1u);
  const XfdfAnnotation& a = records[0];
  EXPECT_EQ(a.kind, "highlight");
  EXPECT_EQ(a.page, 2u);
  EXPECT_EQ(a.rect, (std::array<float, 4>{72, 700, 200, 712}));
  // The hex pair 80 is 128, so green is 128 / 255; the expected value uses the same float division
  // and can be compared exactly.
  EXPECT_EQ(a.color, (std::array<float, 3>{1, 128 / 255.0f, 0}));
  EXPECT_EQ(a.opacity, 0.5f);
  EXPECT_EQ(a.title, "A & B");
  // coords holds twelve numbers. The first eight make one quad, and the remaining 1,2,3,4 are too
  // few for another and are dropped.
  EXPECT_EQ(a.coords, (std::vector<Quad>{{72, 712, 200, 712, 72, 700, 200, 700}}));
  // The quad's x values span 72 to 200 and its y values 700 to 712, which gives back the rect of
  // the element.
  EXPECT_EQ(quads_to_rects(a.coords), (std::vector<util::Rect>{{72, 700, 200, 712}}));
}

TEST(XfdfImport, AttributeFallbacks) {
  // Each case sets a single attribute and lists all three results, so the two fields it does not
  // set check the defaults: page 0, black, opacity 1.
  struct Case {
    std::string attributes;
    // 4294967296 is 2^32, one more than this type holds, and must not wrap round to page 0.
    // 4294967294 still reads as itself. Surrounding spaces and a plus sign are accepted.
    std::uint32_t page;
    // Six hex digits are needed, with or without the "#". The three-digit form, a wrong digit or a
    // leading space gives black, so spaces are treated more strictly here than in page and
    // opacity.
    std::array<float, 3> color;
    // Finite numbers are clamped to 0..1: 1.7 gives 1 and -2 gives 0. Text that is no finite
    // number gives the default 1.
    float opacity;
  };
  const std::array<float, 3> black{0, 0, 0};
  const std::array<float, 3> orange{1, 128 / 255.0f, 0};
  for (const Case& c : {
           // A page number that cannot be read names no page (it used to mean the first).
           Case{"page=\"-1\"", kUnreadablePage, black, 1}, Case{"page=\"abc\"", kUnreadablePage, black, 1},
           Case{"page=\"4294967296\"", kUnreadablePage, black, 1},
           Case{"page=\"99999999999999\"", kUnreadablePage, black, 1}, Case{"page=\"\"", kUnreadablePage, black, 1},
           Case{"page=\"4294967294\"", 4294967294u, black, 1}, Case{"page=\" 2 \"", 2, black, 1},
           Case{"page=\"+3\"", 3, black, 1}, Case{"color=\"FF8000\"", 0, orange, 1},
           Case{"color=\"#FFF\"", 0, black, 1}, Case{"color=\"#GG0000\"", 0, black, 1},
           Case{"color=\" #FF8000\"", 0, black, 1}, Case{"opacity=\"1.7\"", 0, black, 1},
           Case{"opacity=\"-2\"", 0, black, 0}, Case{"opacity=\"abc\"", 0, black, 1},
           Case{"opacity=\" 0.25 \"", 0, black, 0.25f},
           // A NaN opacity would stay NaN through the clamp and hide the annotation.
           Case{"opacity=\"NaN\"", 0, black, 1}, Case{"opacity=\"inf\"", 0, black, 1},
           Case{"opacity=\"&unknown;\"", 0, black, 1},  // a reference that cannot be replaced: absent
       }) {
    // The rect is there because an element without a usable one gives no record, and then there
    // would be no fallback to look at.
    const auto records = parsed("<square rect=\"0,0,1,1\" " + c.attributes + "/>");
    ASSERT_EQ(records.size(), 1u) << c.attributes;
    EXPECT_EQ(records[0].page, c.page) << c.attributes;
    EXPECT_EQ(records[0].color, c.color) << c.attributes;
    EXPECT_EQ(records[0].opacity, c.opacity) << c.attributes;
  }
}

TEST(XfdfImport, AnElementWithoutAUsableRectIsNoRecord) {
  // The first highlight has no rect, the second has three numbers, and the third is left with
  // three once inf is dropped. The square and the caret remain, the latter with spaces as
  // separators.
  const auto records = parsed(
      "<square rect=\"1,2,3,4\"/>"
      "<highlight><contents>goes to the square</contents></highlight>"
      "<highlight rect=\"1,2,3\"/>"
      "<highlight rect=\"1,2,inf,4\"/>"
      "<caret rect=\"5 6 7 8\"/>");
  ASSERT_EQ(records.size(), 2u);
  // Contents go to the latest record, not to the enclosing element: the highlight around this text
  // made no record, so the square before it takes the text.
  EXPECT_EQ(records[0].contents, "goes to the square");
  EXPECT_EQ(records[1].kind, "caret");
}

TEST(XfdfImport, Contents) {
  const auto records = parsed(
      "<text rect=\"0,0,1,1\"><contents>a&amp;b &#233;&#xE9; &nbsp;|&lt;&gt;&apos;&quot;"
      "<![CDATA[not this]]>\nline</contents></text>"
      "<freetext rect=\"0,0,1,1\"><contents-richtext><body xmlns=\"http://www.w3.org/1999/xhtml\">\n"
      "  <p>First</p>\n  <p>Second</p>\n</body></contents-richtext><contents>plain</contents></freetext>"
      "<text rect=\"0,0,1,1\"/>");
  ASSERT_EQ(records.size(), 3u);
  // The decimal and the hex reference both give U+00E9, which is C3 A9 in UTF-8. The unknown
  // &nbsp; leaves nothing behind, the CDATA section is left out, and the line break is kept.
  EXPECT_EQ(records[0].contents, "a&b \xC3\xA9\xC3\xA9 |<>'\"\nline");
  // Rich and plain contents are joined in file order into one string. The tags vanish but the
  // white space between the paragraphs stays, hence the leading line break and the indents.
  EXPECT_EQ(records[1].contents, "\n  First\n  Second\nplain");
  // No contents element means no value, which is kept apart from an empty string.
  EXPECT_EQ(records[2].contents, std::nullopt);
}

TEST(XfdfImport, Gestures) {
  const auto records = parsed(
      "<inklist><gesture>1,1;2,2</gesture></inklist>"  // before any record: nothing
      "<ink rect=\"0,0,1,1\"><inklist><gesture>10,20;30,40;5</gesture><gesture>10,20,30;40,50</gesture>"
      "<gesture></gesture><gesture>1,2&amp;3,4</gesture></inklist></ink>");
  ASSERT_EQ(records.size(), 1u);
  // Of the first gesture the lone 5 is dropped, of the second the group with three numbers. The
  // empty gesture stays as a stroke without points, and the &amp; parts 1,2 from 3,4 as a
  // semicolon would.
  EXPECT_EQ(records[0].ink, (std::vector<Gesture>{{{10, 20}, {30, 40}}, {{40, 50}}, {}, {{1, 2}, {3, 4}}}));
}

TEST(XfdfImport, NamesAreKnownByTheirLocalPart) {
  // The prefixes x and y are not declared anywhere in the document, and the names are still
  // matched by the part after the colon, for elements and attributes alike.
  const auto records = parsed("<x:highlight x:rect=\"1,2,3,4\" y:page=\"1\"><x:contents>hi</x:contents></x:highlight>");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, "highlight");
  EXPECT_EQ(records[0].page, 1u);
  EXPECT_EQ(records[0].contents, "hi");
}

TEST(XfdfImport, Faults) {
  // Well-formed XML with another root, empty input and plain FDF text all get this same message.
  EXPECT_EQ(fault("<?xml version=\"1.0\"?><fdf><annots/></fdf>"),
            "this doesn't look like an XFDF file: no <xfdf> root element — is this an FDF or a plain XML file?");
  EXPECT_EQ(fault(""),
            "this doesn't look like an XFDF file: no <xfdf> root element — is this an FDF or a plain XML file?");
  const std::string whole = xfdf("<highlight rect=\"1,2,3,4\"/>");
  // The two closing tags are 16 characters long, so cutting 12 leaves "</an": the text ends in the
  // middle of a closing tag.
  const std::string truncated = fault(whole.substr(0, whole.size() - 12));
  // rfind with position 0 can match only at the start, so this is a prefix check. Only the fixed
  // part of the message is compared, and the detail after it is left free.
  EXPECT_EQ(truncated.rfind("this doesn't look like an XFDF file: ill-formed document: ", 0), 0u) << truncated;
  EXPECT_EQ(fault("<xfdf><a></b></xfdf>").rfind("this doesn't look like an XFDF file: ill-formed document: ", 0), 0u);
  EXPECT_EQ(
      fault("<xfdf><a b=c/></xfdf>").rfind("this doesn't look like an XFDF file: error while parsing attribute: ", 0),
      0u);
  EXPECT_EQ(fault("<xfdf><</xfdf>").rfind("this doesn't look like an XFDF file: syntax error: ", 0), 0u);
  EXPECT_EQ(fault("<xfdf>a & b</xfdf>").rfind("this doesn't look like an XFDF file: syntax error: ", 0), 0u);
  EXPECT_EQ(
      fault("<xfdf>\xFF\xFE</xfdf>").rfind("this doesn't look like an XFDF file: cannot decode input using UTF-8: ", 0),
      0u);
  EXPECT_EQ(fault("%FDF-1.2\n1 0 obj"),
            "this doesn't look like an XFDF file: no <xfdf> root element — is this an FDF or a "
            "plain XML file?");
}

// A rect is all that an element needs to count as a record. The index becomes the left edge, so
// the squares differ from each other.
std::string square_at(std::size_t i) { return "<square rect=\"" + std::to_string(i) + ",0,1,1\"/>"; }

TEST(XfdfImport, AFileBeyondTheImportsLimitsIsRefusedWhole) {
  const std::string mib(kMaxXfdfAttributeBytes, '1');
  // Exactly the limit is read; one byte more is refused before any number of it is.
  EXPECT_EQ(parsed("<highlight rect=\"0,0,1,1\" title=\"" + mib + "\"/>").size(), 1u);
  // Both values are one byte over the limit, by a trailing comma and by an extra digit. The comma
  // adds no number, which shows that bytes are counted and not numbers.
  const std::pair<std::string, std::string> oversized[] = {
      {"<highlight rect=\"0,0,1,1\" coords=\"" + mib + ",\"/>", "coords"},
      {"<square rect=\"0,0,1,1\" x:note=\"" + mib + "2\"/>", "note"},  // any attribute, by its local name
  };
  for (const auto& [element, name] : oversized) {
    auto records = parse_xfdf(bytes_of(xfdf(element)));
    ASSERT_FALSE(records) << name;
    EXPECT_EQ(records.error().kind, XfdfError::Kind::TooLarge);
    // The message gives the length of the whole value, 1048576 + 1, and the attribute's name
    // without its prefix.
    EXPECT_EQ(records.error().message(),
              "an XFDF attribute may hold at most 1 MiB; this file's " + name + " attribute holds 1048577 bytes");
  }

  // Holds exactly kMaxXfdfAnnotations squares and serves both sides of the bound: read as it is,
  // refused with one more.
  std::string many;
  for (std::size_t i = 0; i < kMaxXfdfAnnotations; ++i) many += square_at(i);
  // Elements that are no record do not count.
  EXPECT_EQ(parsed(many + "<square rect=\"1\"/><f href=\"a.pdf\"/>").size(), kMaxXfdfAnnotations);
  auto records = parse_xfdf(bytes_of(xfdf(many + square_at(kMaxXfdfAnnotations))));
  // The extra square costs the whole file: the caller gets an error and not the first 20000
  // records.
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error().kind, XfdfError::Kind::TooLarge);
  EXPECT_EQ(records.error().message(), "an XFDF import takes at most 20000 annotations; this file has more");
}

// The load result is dereferenced straight away, so simple_pdf has to return a file that loads.
doc::DocModel pages(int count) { return *doc::doc_load(ts::simple_pdf(count)); }

// A gesture's text of that many points, eight bytes each.
std::string ink_of_points(std::size_t points) {
  std::string gesture;
  gesture.reserve(points * 8);
  // Both texts are eight bytes long, so the result is exactly points * 8 bytes, and neighbouring
  // points differ.
  for (std::size_t i = 0; i < points; ++i) gesture += i % 2 ? "123,456;" : "654,321;";
  return gesture;
}

TEST(XfdfImport, ElementTextIsBounded) {
  // At the bounds: contents of exactly 1 MiB (a reference included), a gesture of 1 MiB.
  const std::string full(kMaxXfdfTextBytes - 1, 'n');
  // The limit applies to the decoded text: full is one byte short of it, and the five characters
  // of &amp; add a single byte.
  auto at = parsed("<text rect=\"0,0,1,1\"><contents>" + full + "&amp;</contents></text>");
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0].contents->size(), kMaxXfdfTextBytes);
  // 1 MiB / 8 is 131072 points with nothing left over. The resize below keeps the length equal to
  // the limit even for a limit that is no multiple of eight. The point count stays well under the
  // separate bound on ink points.
  std::string gesture = ink_of_points(kMaxXfdfTextBytes / 8);
  gesture.resize(kMaxXfdfTextBytes, ' ');
  EXPECT_EQ(parsed("<ink rect=\"0,0,1,1\"><inklist><gesture>" + gesture + "</gesture></inklist></ink>").size(), 1u);

  struct Case {
    const char* what;
    std::string annots;
    const char* message;
  };
  // The shared start of the messages; each case adds the name of the element and "holds more".
  const std::string text_limit = "the text of an XFDF element may hold at most 1 MiB; this file's ";
  // With full one byte short of the limit, "&amp;x" and "ab" both end one byte over it. "ab" sits
  // in the rich contents, so both kinds share one total. After "x" the limit is met exactly and
  // the two bytes of &#233; pass it. In the gesture a single space is enough, since white space
  // counts too.
  const Case cases[] = {
      {"contents a byte over", "<text rect=\"0,0,1,1\"><contents>" + full + "&amp;x</contents></text>",
       "contents holds more"},
      {"contents and rich contents together",
       "<freetext rect=\"0,0,1,1\"><contents>" + full +
           "</contents><contents-richtext>ab</contents-richtext></freetext>",
       "contents holds more"},
      {"a reference past the bound", "<text rect=\"0,0,1,1\"><contents>" + full + "x&#233;</contents></text>",
       "contents holds more"},
      {"a gesture a byte over", "<ink rect=\"0,0,1,1\"><inklist><gesture>" + gesture + " </gesture></inklist></ink>",
       "gesture holds more"},
  };
  for (const Case& c : cases) {
    auto records = parse_xfdf(bytes_of(xfdf(c.annots)));
    ASSERT_FALSE(records) << c.what;
    EXPECT_EQ(records.error().kind, XfdfError::Kind::TooLarge) << c.what;
    EXPECT_EQ(records.error().message(), text_limit + c.message) << c.what;
  }

  // Points in many gestures, each within its bound, count together.
  std::string inks;
  // A thousand points take 8000 bytes, far below the limit for one gesture, so only the total over
  // all gestures can cause the refusal.
  const std::string thousand = ink_of_points(1000);
  // One million points at a thousand each make 1000 gestures, which is exactly the limit and must
  // still be read.
  for (std::size_t i = 0; i < kMaxXfdfInkPoints / 1000; ++i) inks += "<gesture>" + thousand + "</gesture>";
  auto most = parse_xfdf(bytes_of(xfdf("<ink rect=\"0,0,1,1\"><inklist>" + inks + "</inklist></ink>")));
  ASSERT_TRUE(most) << most.error().message();
  // One gesture with a single point goes over the total.
  auto over =
      parse_xfdf(bytes_of(xfdf("<ink rect=\"0,0,1,1\"><inklist>" + inks + "<gesture>1,1</gesture></inklist></ink>")));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "an XFDF import takes at most 1000000 ink points; this file has more");
}

// The import of a 61 MB gesture and of 100 MB of contents, in a child process that has 1 GiB
// of address space: each ends in the bound's error, not in gigabytes or a failed allocation.
TEST(XfdfImport, LongElementTextTakesNoGigabytes) {
  // 61,000,000 / 8 gives 7,625,000 points, and the contents are 100,000,000 bytes. Both are many
  // times the 1 MiB limit.
  const std::pair<const char*, std::string> cases[] = {
      {"gesture", "<ink page=\"0\" rect=\"0,0,500,700\"><inklist><gesture>" + ink_of_points(61'000'000 / 8) +
                      "</gesture></inklist></ink>"},
      {"contents",
       "<text page=\"0\" rect=\"0,0,20,20\"><contents>" + std::string(100'000'000, 'w') + "</contents></text>"},
  };
  for (const auto& [what, annots] : cases) {
    const std::vector<std::uint8_t> file = bytes_of(xfdf(annots));
    // The returned number tells the outcomes apart: 0 for the wanted TooLarge error, 1 for a file
    // that was imported, 2 for a failed import and 3 for an error of another kind.
    const ts::LimitedRun run = ts::run_with_memory_limit(std::uint64_t{1} << 30, [&] {
      auto records = parse_xfdf(file);
      if (records) {
        // If the parser lets the text through, the import runs as well, so that the memory it
        // takes also falls under the limit.
        doc::DocModel model = pages(1);
        auto applied = apply_xfdf_annotations(model, *records);
        return applied ? 1 : 2;
      }
      return records.error().kind == XfdfError::Kind::TooLarge ? 0 : 3;
    });
    EXPECT_TRUE(run.ok()) << what << ": " << run.description();
  }
}

TEST(XfdfImport, NoDocumentTypeDeclarationIsRead) {
  const ts::TempDir dir;
  // The file really exists, so a parser that followed the external entity would put SECRET into
  // the contents.
  ts::write_bytes(dir / "secret.txt", bytes_of("SECRET"));
  const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE xfdf [<!ENTITY leak SYSTEM \"file://" +
                           (dir / "secret.txt").string() +
                           "\"><!ENTITY word \"expanded\">]>\n<xfdf><annots><text rect=\"0,0,1,1\" "
                           "title=\"&word;\"><contents>[&leak;&word;]</contents></text></annots></xfdf>";
  auto records = parse_xfdf(bytes_of(text));
  ASSERT_TRUE(records) << records.error().message();
  ASSERT_EQ(records->size(), 1u);
  // Neither entity is replaced, not even the internal one, whose value stands in the declaration
  // itself. In contents such a reference just disappears, leaving the brackets.
  EXPECT_EQ((*records)[0].contents, "[]");
  // In an attribute an unknown reference makes the whole value absent, not merely shorter.
  EXPECT_EQ((*records)[0].title, std::nullopt);
}

TEST(XfdfImport, WrittenRecordsReadBack) {
  XfdfAnnotation h;
  h.kind = "highlight";
  h.page = 1;
  // 700.25 and the 15.5 below are exact in binary, so the text form can give back the same floats
  // and the records can be compared with ==.
  h.rect = {72, 700.25f, 200, 712};
  h.color = {1, 1, 0};
  h.opacity = 0.5f;
  h.title = "Ann <&> \"B\"";
  h.coords = {{72, 712, 200, 712, 72, 700.25f, 200, 700.25f}};
  h.contents = "multi\nline & text";
  XfdfAnnotation ink;
  // Leaves page, colour, opacity, title and contents unset, so the comparison also covers what the
  // writer does with defaults.
  ink.kind = "ink";
  ink.rect = {0, 0, 50, 60};
  ink.ink = {{{10, 20}, {15.5f, 22}}, {{1, 2}}};
  auto text = write_xfdf(std::vector<XfdfAnnotation>{h, ink}, std::string("a.pdf"));
  ASSERT_TRUE(text);
  auto back = parse_xfdf(bytes_of(*text));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, (std::vector<XfdfAnnotation>{h, ink}));
}

TEST(XfdfApply, CountsWhatItImports) {
  const auto records = parsed(
      "<highlight page=\"0\" rect=\"72,700,200,712\" coords=\"72,712,200,712,72,700,200,700\" color=\"#FF0000\"/>"
      "<underline page=\"1\" rect=\"0,0,10,10\" coords=\"0,10,10,10,0,0,10,0\"/>"
      "<strikeout page=\"2\" rect=\"0,0,10,10\" coords=\"0,10,10,10,0,0,10,0\"/>"
      "<ink page=\"0\" rect=\"0,0,50,50\"><inklist><gesture>1,1;20,20</gesture></inklist></ink>"
      "<ink page=\"0\" rect=\"0,0,50,50\"><inklist></inklist></ink>"
      "<text page=\"1\" rect=\"100,100,200,150\"><contents>Note</contents></text>"
      "<freetext page=\"0\" rect=\"100,100,200,150\"/>"
      "<square page=\"0\" rect=\"0,0,1,1\"/><circle page=\"0\" rect=\"0,0,1,1\"/><squiggly page=\"0\" "
      "rect=\"0,0,1,1\"/>"
      "<line page=\"0\" rect=\"0,0,1,1\"/><polygon page=\"0\" rect=\"0,0,1,1\"/><polyline page=\"0\" rect=\"0,0,1,1\"/>"
      "<stamp page=\"0\" rect=\"0,0,1,1\"/><caret page=\"0\" rect=\"0,0,1,1\"/>"
      "<highlight page=\"3\" rect=\"0,0,1,1\"/><text page=\"7\" rect=\"0,0,1,1\"/>");
  doc::DocModel model = pages(3);
  auto summary = apply_xfdf_annotations(model, records);
  ASSERT_TRUE(summary) << summary.error().message();
  // Imported, skipped, out of range. The nine skipped are the ink with an empty inklist and the
  // eight kinds that are not imported. The highlight on page 3 has no coords, yet counts as out of
  // range and does not stop the import.
  EXPECT_EQ(*summary, (XfdfImportSummary{6, 9, 2}));
  auto back = collect_xfdf_annotations(model);
  ASSERT_TRUE(back);
  std::vector<std::string> kinds;
  for (const XfdfAnnotation& a : *back) kinds.push_back(a.kind + "@" + std::to_string(a.page));
  // Reading back goes page by page and keeps file order within a page, so the free text of page 0
  // comes before the underline of page 1.
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"highlight@0", "ink@0", "freetext@0", "underline@1", "text@1", "strikeout@2"}));
  EXPECT_EQ((*back)[0].rect, (std::array<float, 4>{72, 700, 200, 712}));
  EXPECT_EQ(format_xfdf_color((*back)[0].color), "#FF0000");
  EXPECT_EQ((*back)[4].contents, "Note");
}

// A sticky note stays one: a Text annotation (an icon, its text in the pop-up), whose text no
// reader draws on the page; a free-text note draws its text.
TEST(XfdfApply, ATextElementIsAStickyNote) {
  const auto records = parsed(
      "<text page=\"0\" rect=\"100,600,120,620\" color=\"#FFFF00\"><contents>Sticky remark</contents></text>"
      "<freetext page=\"0\" rect=\"100,300,300,340\"><contents>Boxed remark</contents></freetext>");
  doc::DocModel model = pages(1);
  auto summary = apply_xfdf_annotations(model, records);
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_EQ(*summary, (XfdfImportSummary{2, 0, 0}));
  auto refs = doc::doc_page_annotations(model, 0);
  ASSERT_TRUE(refs);
  ASSERT_EQ(refs->size(), 2u);
  auto note = doc::doc_dict(model, (*refs)[0]);
  ASSERT_TRUE(note);
  ASSERT_EQ(note->get("Subtype")->as_name()->bytes, "Text");
  EXPECT_EQ(pdf::decode_text_string(note->get("Contents")->as_string()->bytes), "Sticky remark");
  // get gives a null pointer for a missing key, so this has to hold before the next line
  // dereferences it.
  ASSERT_NE(note->get("Name"), nullptr);
  EXPECT_EQ(note->get("Name")->as_name()->bytes, "Note");

  const ts::TempDir dir;
  // The checks below use outside tools, which need the document as a file on disk.
  auto saved = doc::doc_save_full(model);
  ASSERT_TRUE(saved) << saved.error().message();
  ts::write_bytes(dir / "noted.pdf", *saved);
  EXPECT_TRUE(ts::passes_qpdf_check(dir / "noted.pdf"));
  // Drawn with its annotations, the page shows the free text and not the note's.
  auto drawn = ts::run_command({"mutool", "draw", "-q", "-F", "txt", "-o", "-", (dir / "noted.pdf").string()});
  ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
  EXPECT_NE(drawn.out.find("Boxed remark"), std::string::npos) << drawn.out;
  EXPECT_EQ(drawn.out.find("Sticky"), std::string::npos) << drawn.out;

  auto back = collect_xfdf_annotations(model);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].kind, "text");
  EXPECT_EQ((*back)[0].contents, "Sticky remark");
  EXPECT_EQ((*back)[0].rect, (std::array<float, 4>{100, 600, 120, 620}));
}

TEST(XfdfApply, PagesThatCannotBeReadAreOutOfRange) {
  const auto records = parsed(
      "<square page=\"0\" rect=\"0,0,10,10\"/>"
      "<square page=\"-1\" rect=\"0,0,20,20\"/><square page=\"99999999999999\" rect=\"0,0,30,30\"/>"
      "<square page=\"one\" rect=\"0,0,40,40\"/><square page=\"4294967295\" rect=\"0,0,50,50\"/>"
      "<square rect=\"0,0,60,60\"/>");  // no page at all: the first
  doc::DocModel model = pages(2);
  auto summary = apply_xfdf_annotations(model, records);
  ASSERT_TRUE(summary) << summary.error().message();
  // The first and the last square land on page 0 and are skipped for their kind. The other four
  // count as out of range although squares are not imported, so the page is checked before the
  // kind.
  EXPECT_EQ(*summary, (XfdfImportSummary{0, 2, 4}));

  // Squares are skipped; the same pages on highlights show where an imported one would land.
  const auto marks = parsed(
      "<highlight page=\"-1\" rect=\"0,0,1,1\" coords=\"0,1,1,1,0,0,1,0\"/>"
      "<highlight page=\"1\" rect=\"0,0,2,2\" coords=\"0,2,2,2,0,0,2,0\"/>");
  // The same model can be used again, since the first import added nothing to it.
  auto marked = apply_xfdf_annotations(model, marks);
  ASSERT_TRUE(marked) << marked.error().message();
  EXPECT_EQ(*marked, (XfdfImportSummary{1, 0, 1}));
  // Had page -1 been taken for the first page, its highlight would show up here.
  EXPECT_TRUE(doc::doc_page_annotations(model, 0)->empty());
  EXPECT_EQ(doc::doc_page_annotations(model, 1)->size(), 1u);
}

TEST(XfdfApply, EachPageTakesItsAnnotationsInFileOrder) {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    const std::string x = std::to_string(i);
    // Record i goes to page i % 3 and has i as its left edge, so an annotation that is read back
    // can be traced to its place in the file.
    text += "<highlight page=\"" + std::to_string(i % 3) + "\" rect=\"" + x + ",0," + x + ".5,1\" coords=\"" + x +
            ",1," + x + ".5,1," + x + ",0," + x + ".5,0\"/>";
  }
  doc::DocModel model = pages(3);
  // A page with an Annots array of its own already keeps what it had, first.
  ASSERT_TRUE(apply_xfdf_annotations(model, parsed("<ink page=\"1\" rect=\"0,0,9,9\"><inklist><gesture>1,1;2,2"
                                                   "</gesture></inklist></ink>")));
  auto summary = apply_xfdf_annotations(model, parsed(text));
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_EQ(*summary, (XfdfImportSummary{300, 0, 0}));
  auto back = collect_xfdf_annotations(model);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 301u);
  // Page 0 holds a hundred highlights at indexes 0 to 99, so index 100 is the first annotation of
  // page 1: the ink from the earlier import.
  EXPECT_EQ((*back)[100].kind, "ink");
  std::size_t at = 0;
  for (std::uint32_t page = 0; page < 3; ++page) {
    if (page == 1) ++at;  // the ink from before
    // Page p received the records p, p + 3, p + 6 and so on. The index at runs on across the pages
    // and is not reset.
    for (int i = static_cast<int>(page); i < 300; i += 3, ++at) {
      EXPECT_EQ((*back)[at].page, page);
      EXPECT_EQ((*back)[at].rect[0], static_cast<float>(i)) << "page " << page << ", record " << i;
    }
  }
}

TEST(XfdfApply, AMarkupWithoutQuadsStopsTheImport) {
  // The highlight without coords stands between two valid inks, so the error arises partway
  // through the list. An ink with an empty inklist is merely skipped, but a markup without quads
  // fails the import.
  const auto records = parsed(
      "<ink page=\"0\" rect=\"0,0,50,50\"><inklist><gesture>1,1;20,20</gesture></inklist></ink>"
      "<highlight page=\"0\" rect=\"0,0,1,1\"/>"
      "<ink page=\"0\" rect=\"0,0,50,50\"><inklist><gesture>1,1;20,20</gesture></inklist></ink>");
  doc::DocModel model = pages(1);
  auto summary = apply_xfdf_annotations(model, records);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind, XfdfError::Kind::Annot);
  EXPECT_EQ(summary.error().message(), "annotation has no geometry (empty quad/stroke list)");
}

}  // namespace
}  // namespace vellum::xfdf
