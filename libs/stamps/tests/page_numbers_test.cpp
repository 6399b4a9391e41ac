// Page-number stamps: labels, the style builder, placement, and what other readers find.

#include "vellum/stamps/page_numbers.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "vellum/doc/content.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "turned_pages.hpp"

namespace vellum::stamps {
namespace {

namespace ts = vellum::testsupport;

// Checks page-number stamps from three sides: the functions that build a style, a label, a width
// estimate and the drawing operations; the stamped model, whose page content is parsed back; and
// saved files read by pdftotext. The model tests load a PDF, stamp it in memory and take the
// stamp's nine operations from the end of the page content, then pick out its text, font size or
// matrix. The tests on real files add an incremental save and a qpdf check before they look the
// label up. Helpers record failures with EXPECT and then carry on, so they need input that loads
// and parses.
doc::DocModel load(const std::vector<std::uint8_t>& bytes) {
  auto model = doc::doc_load(bytes);
  EXPECT_TRUE(model) << model.error().message();
  return std::move(*model);
}

// The stamp's operations: the last content stream's operations after its leading "Q".
std::vector<pdf::ContentOperation> stamp_operations(const doc::DocModel& model, std::uint32_t page) {
  auto content = doc::doc_page_content(model, page);
  EXPECT_TRUE(content);
  auto operations = pdf::parse_content(*content);
  EXPECT_TRUE(operations);
  std::vector<pdf::ContentOperation> out;
  // Walks back from the end and puts each operation in front, so the result stays in drawing
  // order. The stop needs both a "q" and a count of nine, the length of one stamp from "q" to "Q".
  // If the ninth operation from the end is another operator, the walk goes on to the start and
  // returns the whole page.
  for (auto it = operations->rbegin(); it != operations->rend(); ++it) {
    out.insert(out.begin(), *it);
    if (it->op == "q" && out.size() == 9) break;
  }
  return out;
}

std::string shown_text(const std::vector<pdf::ContentOperation>& stamp) {
  for (const auto& op : stamp)
    if (op.op == "Tj") return op.operands[0].as_string()->bytes;
  return {};
}

// Keeps one number per operand: one that isn't a number, such as the font name in "/F1 10 Tf",
// becomes -1 instead of being dropped, so the size is still at index 1.
std::vector<float> numbers_of(const pdf::ContentOperation& op) {
  std::vector<float> out;
  for (const auto& operand : op.operands) out.push_back(static_cast<float>(operand.as_number().value_or(-1)));
  return out;
}

// The result refers into the caller's vector, which has to outlive it. An absent operator gives a
// shared, default-made operation, so check what came back before indexing its operands.
const pdf::ContentOperation& find_op(const std::vector<pdf::ContentOperation>& ops, const char* name) {
  for (const auto& op : ops)
    if (op.op == name) return op;
  static pdf::ContentOperation none;
  return none;
}

// Bad values are replaced, not refused. Unknown names fall back to BottomCenter and Helvetica, and
// numbers move to the nearest limit: size 2 becomes 4, colour 1.5 becomes 1 and -0.2 becomes 0,
// opacity 3 becomes 1, margin -10 becomes 0.
TEST(StampStyleBuilder, NamesAndRanges) {
  StampStyle style = build_stamp_style("BottomLeft", "helvetica-bold", 2, {1.5f, -0.2f, 0.5f}, 3, -10);
  EXPECT_EQ(style.anchor, StampAnchor::BottomCenter) << "names are compared exactly";
  EXPECT_EQ(style.font, StampFont::Helvetica);
  EXPECT_EQ(style.font_size, 4);
  EXPECT_EQ(style.color, (std::array<float, 3>{1, 0, 0.5f}));
  EXPECT_EQ(style.opacity, 1);
  EXPECT_EQ(style.margin, 0);
  EXPECT_EQ(style.rotation_deg, 0);
  EXPECT_TRUE(style.fit);
  EXPECT_EQ(build_stamp_style("topRight", "timesBold", 200, {0, 0, 0}, 0.5f, 24).font_size, 96);
  EXPECT_EQ(build_stamp_style("topRight", "timesBold", 200, {0, 0, 0}, 0.5f, 24).anchor, StampAnchor::TopRight);
  EXPECT_EQ(build_stamp_style("", "courier", 12, {0, 0, 0}, 1, std::numeric_limits<float>::quiet_NaN()).margin, 0);
  EXPECT_EQ(build_stamp_style("bottomCenter ", "courier", 12, {0, 0, 0}, 1, 0).anchor, StampAnchor::BottomCenter);
  EXPECT_EQ(build_stamp_style("center", "courier", 12, {0, 0, 0}, 1, 0).font, StampFont::Courier);
}

// A label holds its prefix, suffix, first number and least count of digits; the second argument is
// the position in the page list, added to the first number. At position 2, 7 + 2 = 9 is padded to
// three digits, "009".
TEST(PageLabels, Formatting) {
  EXPECT_EQ(format_page_label({"P-", "", 7, 3}, 0), "P-007");
  EXPECT_EQ(format_page_label({"P-", "", 7, 3}, 2), "P-009");
  EXPECT_EQ(format_page_label({"", " of 9", 1, 0}, 4), "5 of 9");
  EXPECT_EQ(format_page_label({"", "", 1234, 2}, 0), "1234") << "a longer number is written whole";
  EXPECT_EQ(format_page_label({"", "", ~std::uint64_t{0}, 1}, 2), "18446744073709551615") << "the sum saturates";
}

TEST(PageNumbers, BatesNumbersInListOrder) {
  doc::DocModel model = load(ts::simple_pdf(10));
  // Page indices count from zero, and the position in the list sets the number: page 4 comes first
  // and gets 120, page 2 gets 121 and page 9 gets 122.
  auto stamped = stamp_page_numbers(model, std::vector<std::uint32_t>{4, 2, 9}, {"B-", "", 120, 6},
                                    build_stamp_style("bottomRight", "helvetica", 9, {0, 0, 0}, 1, 24));
  ASSERT_TRUE(stamped) << stamped.error().message();
  EXPECT_EQ(*stamped, 3u);
  EXPECT_EQ(shown_text(stamp_operations(model, 4)), "B-000120");
  EXPECT_EQ(shown_text(stamp_operations(model, 2)), "B-000121");
  EXPECT_EQ(shown_text(stamp_operations(model, 9)), "B-000122");
}

TEST(PageNumbers, RefusedLabelsAndSelections) {
  struct Case {
    const char* name;
    PageNumberLabel label;
    std::vector<std::uint32_t> pages;
    const char* message;
  };
  // The check mark comes with no pages and still gets the character message, so the label is
  // checked before the selection. The messages quote just the refused characters, in label order
  // and with repeats: "a" and "b" are left out around the tab, and so is the hyphen between the
  // arrows.
  const Case cases[] = {
      {"empty selection", {"", "", 1, 0}, {}, "no pages selected to stamp"},
      {"a check mark, even without pages",
       {"", "\xE2\x9C\x93", 1, 0},
       {},
       "stamp text contains characters this font can't draw (\"\xE2\x9C\x93\"). Stamps use the PDF standard fonts, "
       "which cover Latin-1 only."},
      {"a tab and a line feed",
       {"a\tb\n", "", 1, 0},
       {0},
       "stamp text contains characters this font can't draw (\"\\t\\n\"). Stamps use the PDF standard fonts, which "
       "cover Latin-1 only."},
      {"delete",
       {"\x7F", "", 1, 0},
       {0},
       "stamp text contains characters this font can't draw (\"\\u{7f}\"). Stamps use the PDF standard fonts, which "
       "cover Latin-1 only."},
      {"an arrow twice",
       {"\xE2\x86\x92-\xE2\x86\x92", "", 1, 0},
       {0},
       "stamp text contains characters this font can't draw (\"\xE2\x86\x92\xE2\x86\x92\"). Stamps use the PDF "
       "standard fonts, which cover Latin-1 only."},
  };
  for (const Case& c : cases) {
    doc::DocModel model = load(ts::simple_pdf(2));
    const std::size_t objects = model.document.objects.size();
    auto stamped = stamp_page_numbers(model, c.pages, c.label, StampStyle{});
    ASSERT_FALSE(stamped) << c.name;
    EXPECT_EQ(stamped.error().message(), c.message) << c.name;
    EXPECT_EQ(model.document.objects.size(), objects) << c.name << ": nothing changed";
  }
  doc::DocModel model = load(ts::simple_pdf(2));
  // A two-page file has no page 5, but that comes out only after page 0 is stamped. Nothing is
  // rolled back, so a caller who gets this error holds a partly stamped model, unlike after the
  // refusals above.
  auto outside = stamp_page_numbers(model, std::vector<std::uint32_t>{0, 5}, {"", "", 1, 0}, StampStyle{});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, StampError::Kind::Doc);
  EXPECT_EQ(shown_text(stamp_operations(model, 0)), "1") << "pages before the failure keep their stamps";
}

TEST(PageNumbers, LatinLettersAndTheEuroAreWinAnsiBytes) {
  doc::DocModel model = load(ts::simple_pdf(1));
  ASSERT_TRUE(stamp_page_numbers(model, std::vector<std::uint32_t>{0}, {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "", 1, 0},
                                 StampStyle{}));
  // The UTF-8 pair C3 A9 becomes the one byte E9, and the euro's three bytes become 80. The number
  // stands in a literal of its own because a hex escape takes in every hex digit that follows it.
  EXPECT_EQ(shown_text(stamp_operations(model, 0)),
            "\xE9t\xE9 \x80"
            "1");
}

// The estimate adds a width in em per kind of character and multiplies by the size: "abc" in
// Courier is 3 x 0.6 x 10 = 18, "MW" in Helvetica 2 x 0.85 x 10 = 17. Fitting and right or centred
// placement rest on these figures, so changing one moves the positions expected below.
TEST(PageNumbers, WidthEstimate) {
  EXPECT_FLOAT_EQ(stamp_text_width("abc", StampFont::Courier, 10), 18);
  EXPECT_FLOAT_EQ(stamp_text_width("MW", StampFont::Helvetica, 10), 17);
  EXPECT_FLOAT_EQ(stamp_text_width("MW", StampFont::TimesRoman, 10), 1.7f * 0.92f * 10);
  EXPECT_FLOAT_EQ(stamp_text_width("Ai1(", StampFont::Helvetica, 1), 0.68f + 0.28f + 0.556f + 0.35f);
  EXPECT_FLOAT_EQ(stamp_text_width("\xC3\x89\xC3\xA9", StampFont::Helvetica, 1), 0.68f + 0.52f)
      << "É is a capital, é is not";
}

TEST(PageNumbers, Placement) {
  // A 200 x 100 box at (100, 50): the anchor points and the offsets of the table.
  const util::Rect box{100, 50, 300, 150};
  struct Case {
    const char* anchor;
    float x;  // Tm e and f with the label "00" (width 11.12 at size 10)
    float y;
  };
  // Positions are those of the baseline. Top anchors go down by the margin and 0.7 of the size,
  // 150 - 10 - 7 = 133; the centre goes down by half of that 7; bottom anchors put the baseline on
  // the margin, 50 + 10 = 60. Sideways, a right anchor gives up the margin and the whole label
  // width, 300 - 10 - 11.12, and a centred one half the width.
  const Case cases[] = {
      {"topLeft", 110, 140 - 7},           {"topCenter", 200 - 5.56f, 133}, {"topRight", 290 - 11.12f, 133},
      {"center", 200 - 5.56f, 100 - 3.5f}, {"bottomLeft", 110, 60},         {"bottomCenter", 200 - 5.56f, 60},
      {"bottomRight", 290 - 11.12f, 60},
  };
  for (const Case& c : cases) {
    StampStyle style = build_stamp_style(c.anchor, "helvetica", 10, {0.2f, 0.4f, 0.6f}, 0.5f, 10);
    auto content = build_stamp_content("00", style, util::page_frame(0, box), "F1", "GS1");
    ASSERT_TRUE(content);
    auto ops = pdf::parse_content(std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size()));
    ASSERT_TRUE(ops);
    // stamp_operations relies on this exact length, so an operator added to the stamp means
    // changing the count there too.
    ASSERT_EQ(ops->size(), 9u);
    const std::vector<std::string> names = {"q", "gs", "rg", "BT", "Tf", "Tm", "Tj", "ET", "Q"};
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ((*ops)[i].op, names[i]);
    const std::vector<float> tm = numbers_of((*ops)[5]);
    EXPECT_NEAR(tm[4], c.x, 0.01) << c.anchor;
    EXPECT_NEAR(tm[5], c.y, 0.01) << c.anchor;
    EXPECT_EQ(numbers_of((*ops)[2]), (std::vector<float>{0.2f, 0.4f, 0.6f}));
  }
}

TEST(PageNumbers, LongLabelsShrinkToTheirRoom) {
  const std::string label(40, 'M');  // 34 em in Helvetica
  const util::PageFrame narrow = util::page_frame(0, {0, 0, 100, 800});
  // At size 20 the label needs 680 points, but the page leaves 100 - 2 x 10 = 80. The size becomes
  // 80 / 34, about 2.35, so fitting may go below 4, the least size the builder gives.
  StampStyle fit = build_stamp_style("bottomLeft", "helvetica", 20, {0, 0, 0}, 1, 10);
  auto content = build_stamp_content(label, fit, narrow, "F", "G");
  auto ops = pdf::parse_content(std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size()));
  const float size = numbers_of(find_op(*ops, "Tf"))[1];
  EXPECT_NEAR(stamp_text_width(label, StampFont::Helvetica, size), 80, 0.01) << "the page width less both margins";
  StampStyle centred = build_stamp_style("center", "helvetica", 20, {0, 0, 0}, 1, 10);
  // A centred label keeps no margin: its room is the full 100 points, which gives a size of 100 /
  // 34, about 2.94.
  content = build_stamp_content(label, centred, narrow, "F", "G");
  ops = pdf::parse_content(std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size()));
  EXPECT_NEAR(stamp_text_width(label, StampFont::Helvetica, numbers_of(find_op(*ops, "Tf"))[1]), 100, 0.01);
  fit.fit = false;
  content = build_stamp_content(label, fit, narrow, "F", "G");
  ops = pdf::parse_content(std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size()));
  EXPECT_EQ(numbers_of(find_op(*ops, "Tf"))[1], 20);
}

// The label is placed on the page as shown: the visible box, turned by the page's rotation.
TEST(PageNumbers, PlacedOnThePageAsShown) {
  for (int rotation : {0, 90, 180, 270}) {
    // The rotation stands on the Pages node, so the page only inherits it. The crop box starts at
    // (100, 100), which shows up any placement measured from the media box. The page's resources
    // already use the name VCXNumGS, so the stamp has to find another for its own graphics state.
    doc::DocModel model =
        load(ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate " + std::to_string(rotation) + " >>"},
                            {3,
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /CropBox [100 100 500 700] "
                             "/Resources << /ExtGState << /VCXNumGS 9 0 R >> >> >>"},
                            {9, "<< /Type /ExtGState >>"}}));
    ASSERT_TRUE(stamp_page_numbers(model, std::vector<std::uint32_t>{0}, {"", "", 1, 0},
                                   build_stamp_style("bottomLeft", "helvetica", 10, {0, 0, 0}, 1, 20)));
    auto ops = stamp_operations(model, 0);
    const std::vector<float> tm = numbers_of(find_op(ops, "Tm"));
    ASSERT_EQ(tm.size(), 6u);
    // Seen through the page's frame (the inherited rotation included), the label starts 20
    // points in from the lower left corner the user sees and runs to the right.
    const util::PageFrame frame = util::page_frame(rotation, {100, 100, 500, 700});
    const util::Point start = frame.to_displayed({tm[4], tm[5]});
    // Adding the matrix's first pair moves one unit along the text, and adding the second pair
    // moves one unit up. The font size is set by Tf and not in the matrix, so both steps have to
    // be one point long on the shown page.
    const util::Point along = frame.to_displayed({tm[4] + tm[0], tm[5] + tm[1]});
    const util::Point up = frame.to_displayed({tm[4] + tm[2], tm[5] + tm[3]});
    EXPECT_NEAR(start.x, 20, 0.01) << rotation;
    EXPECT_NEAR(start.y, 20, 0.01) << rotation;
    EXPECT_NEAR(along.x - start.x, 1, 1e-5) << rotation;
    EXPECT_NEAR(along.y - start.y, 0, 1e-5) << rotation;
    EXPECT_NEAR(up.x - start.x, 0, 1e-5) << rotation;
    EXPECT_NEAR(up.y - start.y, 1, 1e-5) << rotation;
    EXPECT_EQ(find_op(ops, "gs").operands[0], pdf::Object::name("VCXNumGS1")) << "the taken name gets a number";
  }
}

// Fitting measures the room on the page as shown: a label across a page turned on its side
// has the page's height to run along.
TEST(PageNumbers, FitsTheTurnedPage) {
  const std::string label(40, 'M');  // 34 em in Helvetica
  const StampStyle style = build_stamp_style("bottomLeft", "helvetica", 20, {0, 0, 0}, 1, 10);
  // Turned by 90 or 270, the box shows 800 points wide and leaves 780. The label needs 680 at size
  // 20 and keeps its size there, hence the minimum below; at 0 and 180 it shrinks to 80.
  for (auto [rotation, room] : {std::pair{0, 80.0f}, {90, 780.0f}, {180, 80.0f}, {270, 780.0f}}) {
    auto content = build_stamp_content(label, style, util::page_frame(rotation, {0, 0, 100, 800}), "F", "G");
    ASSERT_TRUE(content);
    auto ops = pdf::parse_content(std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size()));
    const float size = numbers_of(find_op(*ops, "Tf"))[1];
    EXPECT_NEAR(stamp_text_width(label, StampFont::Helvetica, size), std::min(room, 34.0f * 20), 0.01) << rotation;
  }
}

// On a real file: pdftotext finds the label where its anchor puts it, and the qpdf rule holds.
class PageNumbersOnCorpus : public ts::CorpusFileTest {};

TEST_P(PageNumbersOnCorpus, ReadersFindTheLabel) {
  doc::DocModel model = load(input_bytes());
  auto count = doc::doc_page_count(model);
  ASSERT_TRUE(count);
  std::vector<std::uint32_t> pages;
  for (std::uint32_t i = 0; i < *count; ++i) pages.push_back(i);
  // The suffix starts with a space, so pdftotext reports two words. The box is looked up for
  // "B-000120" alone, and the whole label is checked in the plain text at the end.
  ASSERT_TRUE(stamp_page_numbers(model, pages, {"B-", " \xC3\xA9\xE2\x82\xAC\xE2\x80\x93", 120, 6},
                                 build_stamp_style("bottomRight", "helvetica", 9, {0, 0, 0}, 1, 24)));
  auto saved = doc::doc_save_incremental(model);
  ASSERT_TRUE(saved);
  ts::write_bytes(output("numbered.pdf"), *saved);
  EXPECT_TRUE(ts::passes_qpdf_check(input_check(), output("numbered.pdf")));
  auto r = ts::run_command({"pdftotext", "-bbox", "-f", "1", "-l", "1", output("numbered.pdf").string(), "-"});
  // The word's line: <word xMin="..." yMin="..." xMax="..." yMax="...">B-000120</word>
  const std::size_t word = r.out.find(">B-000120</word>");
  ASSERT_NE(word, std::string::npos) << r.out.substr(0, 2000);
  // Cuts out just this word's tag, from the last line break before it to the match, so the pattern
  // can't take its numbers from a neighbouring word.
  const std::size_t line = r.out.rfind('\n', word);
  const std::string tag = r.out.substr(line + 1, word - line);
  const auto m = ts::Pattern(R"re(xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)")re").search(tag);
  ASSERT_TRUE(m) << tag;
  auto box = doc::doc_page_media_box(model, 0);
  const double width = box->x1 - box->x0;
  const double height = box->y1 - box->y0;
  // Bottom right, 24 points in: the words end near the right margin and sit on the bottom one.
  // (pdftotext measures y down from the top.)
  EXPECT_NEAR(std::stod((*m)[4]), height - 24, 4);
  // Groups 3 and 1 are xMax and xMin. The suffix still follows this word, so its right end has
  // only an upper bound; the 120 points below leave more room than the label needs at size 9.
  EXPECT_LT(std::stod((*m)[3]), width - 24 + 1);
  EXPECT_GT(std::stod((*m)[1]), width - 24 - 120);
  const std::string text = ts::pdftotext(output("numbered.pdf"), 1);
  EXPECT_NE(text.find("B-000120 \xC3\xA9\xE2\x82\xAC\xE2\x80\x93"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Corpus, PageNumbersOnCorpus,
                         testing::Values("plain/samplefiles-pdflatex-4-pages.pdf",
                                         "plain/samplefiles-libreoffice-writer.pdf", "plain/pypdf-crazyones.pdf"),
                         ts::corpus_param_name);

// On real pages turned a quarter, a half and three quarters and cut off the origin: poppler
// finds each label inside the visible box, at its corner of the page as the user sees it, and
// reading across the page there.
class PageNumbersOnTurnedPages : public ts::CorpusFileTest {};

TEST_P(PageNumbersOnTurnedPages, ReadersFindTheLabelAtTheCornerShown) {
  constexpr double kMargin = 12;
  for (int rotation : {90, 180, 270}) {
    doc::DocModel model = load(input_bytes());
    // Turning and cutting come before stamping, since the stamps are placed by the rotation and
    // visible box the page has at that moment.
    const turned::ShownSize shown = turned::turn_and_crop(model, 0, rotation);
    const std::vector<std::uint32_t> first{0};
    for (const char* anchor : {"topLeft", "bottomRight", "topRight"}) {
      // All three stamps go on the same page, and each call starts again at 7. The anchor in the
      // prefix keeps the labels apart, and without a space each is one word, so the lookup below
      // can ask for exactly one match.
      const std::string prefix = std::string(anchor) + "-";
      ASSERT_TRUE(stamp_page_numbers(model, first, {prefix, "", 7, 4},
                                     build_stamp_style(anchor, "helvetica", 9, {0, 0, 0}, 1, kMargin)));
    }
    auto saved = doc::doc_save_incremental(model);
    ASSERT_TRUE(saved);
    const std::filesystem::path file = output("turned-" + std::to_string(rotation) + ".pdf");
    ts::write_bytes(file, *saved);
    EXPECT_TRUE(ts::passes_qpdf_check(input_check(), file)) << rotation;
    for (const char* anchor : {"topLeft", "bottomRight", "topRight"}) {
      const std::string label = std::string(anchor) + "-0007";
      const auto words = turned::shown_words(file, 1, label);
      ASSERT_EQ(words.size(), 1u) << label << " turned " << rotation;
      const ts::BboxWord& w = words[0];
      const std::string where = label + " turned " + std::to_string(rotation);
      EXPECT_GE(w.x0, 0) << where;
      EXPECT_GE(w.y0, 0) << where;
      EXPECT_LE(w.x1, shown.width) << where;
      EXPECT_LE(w.y1, shown.height) << where;
      EXPECT_GT(w.x1 - w.x0, 3 * (w.y1 - w.y0)) << where << ": reads across the page as shown";
      const bool top = std::string_view(anchor).starts_with("top");
      const bool left = std::string_view(anchor).ends_with("Left");
      // The width estimate runs a little wider than Helvetica's glyphs, so a right-anchored
      // label ends at most a few points short of the margin.
      if (left) {
        EXPECT_NEAR(w.x0, kMargin, 1) << where;
      } else {
        // Allows the label to end anywhere from 5.5 points short of the margin to 0.5 points past
        // it.
        EXPECT_NEAR(w.x1, shown.width - kMargin - 2.5, 3) << where;
      }
      if (top) {
        EXPECT_NEAR(w.y0, kMargin, 4) << where;
      } else {
        EXPECT_NEAR(w.y1, shown.height - kMargin, 4) << where;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PageNumbersOnTurnedPages,
                         testing::Values("plain/samplefiles-pdflatex-4-pages.pdf",
                                         "plain/samplefiles-libreoffice-writer.pdf"),
                         ts::corpus_param_name);

}  // namespace
}  // namespace vellum::stamps
