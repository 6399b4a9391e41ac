// New text in a CID-keyed CFF program as XeTeX and LuaTeX embed them (CIDFontType0C under
// Identity-H, with a ToUnicode map): the subset's CIDs are the glyphs' places in the whole font,
// not their places in the subset, and the edit stays in the file's own font.

#include <gtest/gtest.h>

#include "checkers.hpp"
#include "cid_cff_fixture.hpp"
#include "fixture.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/textedit/paragraph.hpp"
#include "vellum/textedit/rewrite.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::textedit {
namespace {

using test::kCidCffGlyphs;
namespace fs = std::filesystem;
namespace ts = vellum::testsupport;

// Reads the hex text two digits at a time, so "4F" becomes the byte 79. A lone last digit would be
// dropped, and stoi throws on a pair that does not start with a hex digit.
std::string program_bytes() {
  std::string out;
  const std::string_view hex = test::kCidCffProgramHex;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Fills the digits from the right, four bits a step: 42 puts 'A' in the last place, then '2', and
// leaves "002A". Bits above the lowest 16 are lost, which suits the two-byte codes of Identity-H.
std::string hex4(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return out;
}

// A letter missing from the table marks the test as failed but does not stop it; the 0 that comes
// back is the CID of .notdef, so the page can still be built.
std::uint16_t cid_of(char32_t letter) {
  for (const auto& glyph : kCidCffGlyphs)
    if (glyph.letter == letter) return glyph.cid;
  ADD_FAILURE() << "no glyph for " << static_cast<unsigned>(letter);
  return 0;
}

// The codes of ASCII letters the subset has.
std::string shown(std::string_view letters) {
  std::string out;
  // The cast to unsigned char keeps a negative char from turning into a huge code point. Each
  // letter adds four hex digits, so "He" gives eight.
  for (char c : letters) out += hex4(cid_of(static_cast<unsigned char>(c)));
  return out;
}

// Two lines in the subset's font: "Hello" and, below it, "world".
std::vector<std::uint8_t> cid_cff_page() {
  // The 7 before beginbfchar is written by hand while the loop below adds one entry per table
  // glyph, so the two have to change together. The page's two words use seven different letters:
  // H, e, l, o, w, r, d.
  std::string to_unicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapType 2 def "
      "1 begincodespacerange <0000> <FFFF> endcodespacerange 7 beginbfchar\n";
  std::string widths;
  for (const auto& glyph : kCidCffGlyphs) {
    to_unicode += "<" + hex4(glyph.cid) + "> <" + hex4(static_cast<unsigned>(glyph.letter)) + ">\n";
    // One /W entry in the form "cid [width]", which sets the width of that single CID; CIDs not
    // listed take the /DW of 500.
    widths += util::format_uint(glyph.cid) + " [" + util::format_int(glyph.width) + "] ";
  }
  to_unicode += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  // Identity-H makes the two-byte code in the content the CID itself, so the Tj strings, the
  // ToUnicode entries and the /W array all have to use the numbers of the same glyph table.
  return ts::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
       ">>"},
      {4, test::stream_body("BT /F1 24 Tf 20 70 Td <" + shown("Hello") + "> Tj ET BT /F1 24 Tf 20 30 Td <" +
                            shown("world") + "> Tj ET")},
      {5,
       "<< /Type /Font /Subtype /Type0 /BaseFont /FIXTURE+NimbusRoman-Regular /Encoding /Identity-H "
       "/DescendantFonts [6 0 R] /ToUnicode 8 0 R >>"},
      {6,
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /FIXTURE+NimbusRoman-Regular /CIDSystemInfo << /Registry "
       "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 500 /W [" +
           widths + "] >>"},
      {7,
       "<< /Type /FontDescriptor /FontName /FIXTURE+NimbusRoman-Regular /Flags 6 /FontBBox [-200 -300 1200 1000] "
       "/ItalicAngle 0 /Ascent 700 /Descent -200 /CapHeight 660 /StemV 80 /FontFile3 9 0 R >>"},
      {8, test::stream_body(to_unicode)},
      {9, "<< /Subtype /CIDFontType0C /Length ? >>\nstream\n" + program_bytes() + "\nendstream"},
  });
}

// Writes the page to a temporary file and loads the model back from it. The tests edit model_ in
// place while input_ keeps the unedited bytes, so the tools can compare the two files.
class CidCffEdits : public testing::Test {
 protected:
  void SetUp() override {
    input_ = dir_ / "cid.pdf";
    ts::write_bytes(input_, cid_cff_page());
    model_ = test::load_model(ts::read_bytes(input_));
  }

  // Lists the runs of the model as it is at the call. A vector taken before an edit therefore
  // still describes the old page, and calling again shows the result.
  std::vector<TextRun> runs() const { return extract_text_runs(model_, 0).value(); }

  // Where new text on the run's line may draw: from its start to the page's edge.
  static test::Region edited_area(const TextRun& run) { return {run.x0, run.y0 - 8, 300, run.y1, 2}; }

  // Saves under a new name beside input_, which must stay as it was for the comparisons.
  fs::path save(const std::string& name) {
    const fs::path path = dir_ / name;
    ts::write_bytes(path, doc::doc_save_incremental(model_).value());
    return path;
  }

  ts::TempDir dir_;
  fs::path input_;
  doc::DocModel model_;
};

// Asks first which codes the text would take, then makes the edit and checks the saved file with
// the outside tools. H, o, l, d, w and r all occur in "Hello" or "world", so the subset can show
// them.
TEST_F(CidCffEdits, TheSubsetsLettersStayInItsFont) {
  const auto before = runs();
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(before[0].text, "Hello");
  const FontInfo font = page_font_map(model_, 0).at("F1");
  const auto codes = codes_for_new_text(font, "Hold world", run_word_gap(before[0]));
  ASSERT_TRUE(codes) << codes.error().message();
  EXPECT_FALSE(fallback_face(*codes)) << "every letter is in the subset";

  ASSERT_TRUE(replace_run_text(model_, before[0], "Hold world"));
  const fs::path after = save("edited.pdf");
  EXPECT_TRUE(ts::passes_qpdf_check(input_, after));
  // Whole pdffonts lines are compared, so a changed type, encoding, embedding or object number
  // would fail as well as an added font.
  EXPECT_EQ(test::pdffonts_lines(after), test::pdffonts_lines(input_)) << "no font the file lacked";
  const std::string text = ts::pdftotext(after, 1);
  EXPECT_NE(text.find("Hold world"), std::string::npos) << text;
  EXPECT_EQ(runs().front().text, "Hold world") << "in the old run's place in the content";
  // The line below is drawn as it was.
  const test::PageView view = test::PageView::of(model_, 0);
  test::expect_same_pixels(input_, after, 1, view, {edited_area(before[0])}, 72, dir_.path());
}

// Checks the same fallback three ways: the codes planned for the text, the report made before the
// edit, and the runs found in the page after it.
TEST_F(CidCffEdits, OnlyLettersTheSubsetLacksFallBack) {
  const auto before = runs();
  const FontInfo font = page_font_map(model_, 0).at("F1");
  // B, b and the comma are not in the subset.
  const auto codes = codes_for_new_text(font, "Hello, Bob", run_word_gap(before[0]));
  ASSERT_TRUE(codes) << codes.error().message();
  std::vector<std::string> stretches;
  // A stretch without a standard face is written as "own", so one list shows both the order and
  // the choice of fonts.
  for (const NewTextCodes& stretch : *codes) stretches.push_back(stretch.standard_face.value_or("own"));
  // "Hello, Bob" is cut wherever the font changes: "Hello" own, ", B" Helvetica, "o" own, "b"
  // Helvetica. The space sits between two fallback characters and goes with them.
  EXPECT_EQ(stretches, (std::vector<std::string>{"own", "Helvetica", "own", "Helvetica"}));
  EXPECT_EQ((*codes)[1].codes, ", B");

  // Asked before the edit: which face, for which characters.
  const auto fonts = run_text_fonts(model_, before[0], "Hello, Bob");
  ASSERT_TRUE(fonts) << fonts.error().message();
  // The report names the characters that need the other face; the space in the ", B" stretch is
  // not among them.
  EXPECT_EQ(*fonts, (NewTextFonts{{"Helvetica"}, ",Bb"}));
  EXPECT_EQ(run_text_fonts(model_, before[0], "Hold world").value(), NewTextFonts{});

  ASSERT_TRUE(replace_run_text(model_, before[0], "Hello, Bob"));
  const fs::path after = save("mixed.pdf");
  EXPECT_TRUE(ts::passes_qpdf_check(input_, after));
  EXPECT_NE(ts::pdftotext(after, 1).find("Hello, Bob"), std::string::npos) << ts::pdftotext(after, 1);
  std::vector<std::string> read;
  for (const TextRun& run : runs()) read.push_back(run.font + ":" + run.text);
  // The four stretches come back as four runs in the old run's place, ahead of the untouched
  // "world". VCXHelv is the resource name under which the page now holds the standard face.
  EXPECT_EQ(read, (std::vector<std::string>{"F1:Hello", "VCXHelv:, B", "F1:o", "VCXHelv:b", "F1:world"}));
  test::expect_same_pixels(input_, after, 1, test::PageView::of(model_, 0), {edited_area(before[0])}, 72, dir_.path());
}

// Asks about a paragraph's new text without editing the model, in three cases: some characters
// fall back, one can be shown by neither font, and none falls back.
TEST_F(CidCffEdits, AParagraphSaysWhatFallsBack) {
  const auto paragraphs = detect_paragraphs(model_, 0);
  ASSERT_TRUE(paragraphs) << paragraphs.error().message();
  ASSERT_FALSE(paragraphs->empty());
  const auto lacking = paragraph_text_fonts(model_, paragraphs->front(), "Hello \u20ac, world");
  ASSERT_TRUE(lacking) << lacking.error().message();
  // The euro sign stands before the comma although its code point is higher: the characters are
  // listed in the order of the text.
  EXPECT_EQ(*lacking, (NewTextFonts{{"Helvetica"}, "\u20ac,"})) << lacking->fallback_characters;
  // A character neither has is refused before the edit, as the edit refuses it.
  EXPECT_FALSE(paragraph_text_fonts(model_, paragraphs->front(), "Hello \u2192 world"));
  const auto own = paragraph_text_fonts(model_, paragraphs->front(), "Hello world");
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_EQ(*own, NewTextFonts{});
}

}  // namespace
}  // namespace vellum::textedit
