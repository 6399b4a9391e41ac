// The layer writer's items, codes, widths, CMap and matrices, read back from the model.

#include "vellum/ocr/layer.hpp"

#include <gtest/gtest.h>

#include "vellum/doc/content.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::ocr {
namespace {

namespace ts = testsupport;

// Builds a one-page document for the layer writer. The attributes are spliced into the page
// dictionary, so a test can set MediaBox, CropBox or Rotate there. Contents starts as a single
// reference to object 4, not an array, so layer_ops and ops_named can be used only after a write
// that has placed something. Object 5, a Courier font, hangs loose unless resources refers to it.
doc::DocModel one_page(const std::string& attributes = "/MediaBox [0 0 612 792]", const std::string& resources = "") {
  auto model = doc::doc_load(ts::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R " + attributes + " /Contents 4 0 R " + resources + " >>"},
      {4, "<< /Length ? >>\nstream\n0 0 m 10 10 l S\nendstream"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
  }));
  EXPECT_TRUE(model) << model.error().message();
  return std::move(*model);
}

// Leaves the character boxes empty, so the word's box is shared out evenly among its characters
// unless a test fills in chars itself. The 90 is the confidence.
OcrWord ocr_word(std::string text, float left, float top, float width, float height) {
  return OcrWord{std::move(text), {}, left, top, width, height, 90};
}

// A page the size of its image: one pixel is one point.
OcrPageWords page_of(std::vector<OcrWord> words) { return OcrPageWords{0, 612, 792, 612, 792, std::move(words)}; }

// Returned by value, so a test can keep the first page's entries from before a write and compare
// them with those after it.
pdf::Dictionary page_dict(const doc::DocModel& model) { return *doc::doc_dict(model, doc::doc_page_list(model).at(0)); }

// The layer's stream: the last entry of the page's Contents.
std::vector<pdf::ContentOperation> layer_ops(const doc::DocModel& model) {
  // Held in a local because contents below refers into it; chaining the calls on the returned
  // temporary would leave that reference dangling.
  const pdf::Dictionary page = page_dict(model);
  const pdf::Array& contents = *page.get("Contents")->as_array();
  auto data = doc::doc_stream_content(model, *contents.back().as_reference());
  auto ops = pdf::parse_content(*data);
  EXPECT_TRUE(ops);
  return *ops;
}

// Keeps the order of the stream. Each item has one Tj, so shows can be indexed by item, but Tz is
// written only when the scale has to change: its second entry need not belong to the second item.
std::vector<pdf::ContentOperation> ops_named(const doc::DocModel& model, std::string_view name) {
  std::vector<pdf::ContentOperation> out;
  for (auto& op : layer_ops(model))
    if (op.op == name) out.push_back(op);
  return out;
}

// Goes through the page's resources, as a reader resolving a font name would. A missing Font
// dictionary and a missing name both give nullopt, which lets a test assert that a font was not
// added. The result is a copy because the resources it is found in end with this function.
std::optional<pdf::Dictionary> page_font(const doc::DocModel& model, std::string_view name) {
  auto resources = doc::doc_page_resources(model, 0);
  const pdf::Dictionary* fonts = resources->dict_at(model.document, "Font");
  if (!fonts || !fonts->dict_at(model.document, name)) return std::nullopt;
  return *fonts->dict_at(model.document, name);
}

// The placeholder for an absent font contains no CMap text, so a search in it fails as an ordinary
// expectation.
std::string cmap_of(const doc::DocModel& model, std::string_view font) {
  const auto type0 = page_font(model, font);
  if (!type0) return "<no font>";
  auto data = doc::doc_stream_content(model, *type0->get("ToUnicode")->as_reference());
  return std::string(data->begin(), data->end());
}

// Reads a W array of the form [1 [w1 w2 ...]]: a first CID followed by the widths of consecutive
// CIDs. Codes start at 1, so element 0 of the result is the width of code 1. The font must exist;
// call this after a write with characters outside ASCII.
std::vector<float> cid_widths(const doc::DocModel& model, std::string_view font) {
  const auto type0 = page_font(model, font);
  const pdf::Array& descendants = *type0->get("DescendantFonts")->as_array();
  const pdf::Dictionary& cid = *model.document.follow(descendants[0])->as_dict();
  const pdf::Array& w = *cid.get("W")->as_array();
  EXPECT_EQ(*w[0].as_integer(), 1);
  std::vector<float> out;
  for (const pdf::Object& width : *w[1].as_array()) out.push_back(*width.as_real());
  return out;
}

// The string's bytes without their notation; whether it was written as hex or as a literal is a
// separate flag that the tests check on its own.
std::string text_of(const pdf::Object& string) { return string.as_string()->bytes; }

struct ItemCase {
  const char* name;
  std::vector<OcrWord> words;
  std::vector<std::string> texts;  // the items, in order
};

// The limits are relative to the taller of the two words. With heights of 20 the gap must stay
// below 18: a word ending at 20 joins one at 37.9 but not one at 38. Centres at 25 and 35 with
// heights of 30 are exactly a third apart, which already separates them. An overlap is tolerated
// up to the next word's width: 110 against an end of 140 is 30 back, more than 20. Blank words
// vanish, yet blanks around real text stay.
TEST(OcrItems, JoinOnlyAcrossCjkNeighboursOnOneLine) {
  const ItemCase cases[] = {
      {"two CJK words side by side", {ocr_word("日本", 100, 10, 40, 20), ocr_word("語", 150, 12, 20, 20)}, {"日本語"}},
      {"Latin then CJK gets a space",
       {ocr_word("Tokyo", 0, 10, 50, 20), ocr_word("東京", 60, 10, 40, 20)},
       {"Tokyo 東京"}},
      {"two Latin words never join",
       {ocr_word("two", 0, 10, 30, 20), ocr_word("words", 32, 10, 50, 20)},
       {"two", "words"}},
      {"gap of 0.9 x the taller height", {ocr_word("日", 0, 10, 20, 20), ocr_word("本", 38, 10, 20, 20)}, {"日", "本"}},
      {"just under that gap", {ocr_word("日", 0, 10, 20, 20), ocr_word("本", 37.9f, 10, 20, 20)}, {"日本"}},
      {"starts left by more than its own width",
       {ocr_word("日本", 100, 10, 40, 20), ocr_word("語", 110, 10, 20, 20)},
       {"日本", "語"}},
      {"centre a third of the taller height away",
       {ocr_word("日", 0, 10, 20, 30), ocr_word("本", 22, 20, 20, 30)},
       {"日", "本"}},
      {"blank words are dropped",
       {ocr_word("  ", 0, 0, 10, 10), ocr_word("\t", 5, 0, 10, 10), ocr_word(" a ", 0, 0, 10, 10)},
       {" a "}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts;
    for (const OcrTextItem& item : ocr_text_items(c.words)) texts.push_back(item.text);
    // Comparing the whole list checks the splits, the order and the inserted spaces together.
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(OcrItems, AJoinedItemGrowsAndItsSpaceSitsAtTheNextWord) {
  // The gap of 10 is well under 0.9 x 30 and the centres, 20 and 21, nearly agree, so these join.
  // The item's box is the union of both: from 10 to 110 across and from 6 to 36 down, hence a
  // width of 100 and a height of 30.
  const OcrWord words[] = {ocr_word("Tokyo", 10, 10, 50, 20), ocr_word("東京", 70, 6, 40, 30)};
  const auto items = ocr_text_items(words);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].left, 10);
  EXPECT_EQ(items[0].top, 6);
  EXPECT_EQ(items[0].width, 100);
  EXPECT_EQ(items[0].height, 30);
  ASSERT_EQ(items[0].chars.size(), 8u);
  // The inserted space has no box in the image, so it takes the next word's left edge and no
  // width. It is the sixth character, after the five of Tokyo.
  EXPECT_EQ(items[0].chars[5], (OcrLayerChar{U' ', 70, 0}));
  EXPECT_EQ(items[0].chars[6], (OcrLayerChar{U'東', 70, 20}));
}

// What counts is the number of boxes, not their text. Two boxes for three letters are ignored and
// the 30 pixels split into tens; three boxes are taken as they are, even though the last one says
// x, and the character still comes from the word's text.
TEST(OcrItems, CharacterBoxesAreUsedOnlyOnePerCharacter) {
  OcrWord even = ocr_word("abc", 0, 0, 30, 10);
  even.chars = {{"a", 0, 5}, {"b", 10, 5}};
  EXPECT_EQ(place_word_chars(even).chars, (std::vector<OcrLayerChar>{{U'a', 0, 10}, {U'b', 10, 10}, {U'c', 20, 10}}));
  OcrWord own = ocr_word("abc", 0, 0, 30, 10);
  own.chars = {{"a", 1, 5}, {"b", 12, 6}, {"x", 25, 4}};
  EXPECT_EQ(place_word_chars(own).chars, (std::vector<OcrLayerChar>{{U'a', 1, 5}, {U'b', 12, 6}, {U'c', 25, 4}}));
}

TEST(OcrLayer, NoWordsLeavesTheDocumentUntouched) {
  // An empty list and a word of nothing but blanks, the ideographic space U+3000 among them, must
  // end the same way.
  for (const auto& words : {std::vector<OcrWord>{}, std::vector<OcrWord>{ocr_word(" \u3000 ", 0, 0, 10, 10)}}) {
    doc::DocModel model = one_page();
    const auto highest = model.document.max_object_number;
    const pdf::Dictionary before = page_dict(model);
    auto written = write_ocr_text_layer(model, page_of(words));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, 0u);
    // An unchanged highest number shows that no font or stream object was allocated along the way,
    // which comparing the page alone would miss.
    EXPECT_EQ(model.document.max_object_number, highest);
    EXPECT_TRUE(page_dict(model).same_entries(before));
  }
}

// The words are Latin and so stay two items although they stand close together, which is why two
// shows and two scales are expected. The parentheses test the escaping of a literal string: they
// have to survive being written and parsed again.
TEST(OcrLayer, AsciiItemsUseHelveticaAlone) {
  doc::DocModel model = one_page();
  auto written =
      write_ocr_text_layer(model, page_of({ocr_word("Hello", 72, 100, 60, 20), ocr_word("(world)", 140, 100, 70, 20)}));
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, 2u);
  const auto helv = page_font(model, "OcrHelv");
  ASSERT_TRUE(helv);
  EXPECT_TRUE(helv->get("BaseFont")->is_name("Helvetica"));
  EXPECT_TRUE(helv->get("Encoding")->is_name("WinAnsiEncoding"));
  EXPECT_FALSE(page_font(model, "OcrUni"));
  const auto ops = layer_ops(model);
  ASSERT_GE(ops.size(), 4u);
  EXPECT_EQ(ops[0].op, "BT");
  // Text rendering mode 3 neither fills nor strokes: the words can be searched and selected while
  // the page looks the same.
  EXPECT_EQ(ops[1], pdf::op("Tr", {pdf::Object(3)}));
  EXPECT_EQ(ops.back().op, "ET");
  const auto shows = ops_named(model, "Tj");
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(text_of(shows[1].operands[0]), "(world)");
  EXPECT_FALSE(shows[1].operands[0].as_string()->hex);
  // The baseline on the box's bottom edge, measured from the origin.
  const auto matrices = ops_named(model, "Tm");
  // The image counts down from the top and the page up from the bottom: the box ends at 100 + 20 =
  // 120, so the baseline is at 792 - 120 = 672.
  EXPECT_EQ(matrices[0].operands, (std::vector<pdf::Object>{pdf::Object(1), pdf::Object(0), pdf::Object(0),
                                                            pdf::Object(1), pdf::Object(72.0f), pdf::Object(672.0f)}));
  EXPECT_EQ(ops_named(model, "Tf")[0].operands,
            (std::vector<pdf::Object>{pdf::Object::name("OcrHelv"), pdf::Object(20.0f)}));
  // Helvetica's "Hello" at 20 points is 45.56 wide: stretched to its 60-point box.
  const auto scales = ops_named(model, "Tz");
  ASSERT_EQ(scales.size(), 2u);
  EXPECT_NEAR(*scales[0].operands[0].as_real(), 100 * 60 / 45.56, 0.01);
}

// Horizontal scaling stays in force until the next Tz. Without the reset to 100, the stretch
// fitted to the Latin word would carry over to the CJK items, whose widths in W are already made
// to fit their boxes.
TEST(OcrLayer, OnlyHelveticaItemsAreScaledToTheirBoxes) {
  doc::DocModel model = one_page();
  ASSERT_TRUE(
      write_ocr_text_layer(model, page_of({ocr_word("Wide", 0, 0, 40, 20), ocr_word("東京", 0, 50, 40, 20),
                                           ocr_word("東京", 0, 100, 40, 20), ocr_word("a\tb", 0, 150, 40, 20)})));
  std::vector<std::string> shown;  // the operators after each Tm
  for (const auto& op : layer_ops(model))
    if (op.op == "Tz" || op.op == "Tj") shown.push_back(op.op);
  // Scaled for the Latin word, back to 100 for the first CJK item, then left as it is; a word
  // without Helvetica widths (a tab in it) is not scaled.
  EXPECT_EQ(shown, (std::vector<std::string>{"Tz", "Tj", "Tz", "Tj", "Tj", "Tj"}));
  EXPECT_EQ(ops_named(model, "Tz")[1].operands[0], pdf::Object(100.0f));
}

// Codes are handed out from 1 in reading order and written as two bytes, high byte first. The same
// numbers must appear in the string, in the CMap and in W, or copied text and positions would
// drift apart.
TEST(OcrLayer, CjkWordGetsCodesInOrderAndItsCMap) {
  doc::DocModel model = one_page();
  ASSERT_TRUE(write_ocr_text_layer(model, page_of({ocr_word("日本", 100, 100, 40, 20)})));
  const auto shows = ops_named(model, "Tj");
  ASSERT_EQ(shows.size(), 1u);
  // The explicit length is needed because the codes contain zero bytes; taken as a plain C string
  // the expected value would be empty.
  EXPECT_EQ(text_of(shows[0].operands[0]), std::string("\x00\x01\x00\x02", 4));
  EXPECT_TRUE(shows[0].operands[0].as_string()->hex);
  const std::string cmap = cmap_of(model, "OcrUni");
  EXPECT_NE(cmap.find("endcodespacerange\n2 beginbfchar\n<0001> <65E5>\n<0002> <672C>\nendbfchar\nendcmap\n"),
            std::string::npos)
      << cmap;
  EXPECT_TRUE(cmap.starts_with("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"));
  EXPECT_TRUE(cmap.ends_with("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"));
  // 20 px at one point per pixel, size 20: 1000 each.
  EXPECT_EQ(cid_widths(model, "OcrUni"), (std::vector<float>{1000, 1000}));
  const auto type0 = page_font(model, "OcrUni");
  // Identity-H reads two bytes at a time and uses them directly as the CID, which is what lets
  // code 1 find its width under CID 1 in W.
  EXPECT_TRUE(type0->get("Encoding")->is_name("Identity-H"));
  EXPECT_TRUE(type0->get("Subtype")->is_name("Type0"));
}

// An item is shown with a single Tj, so the widths carry the character positions. 1250 thousandths
// at size 12 are 15 points, or 30 pixels, which brings the second character to its box. The third
// lies 10 pixels further back; its predecessor's width stops at 0 instead of going negative, so it
// is placed at 30 and not at 20.
TEST(OcrLayer, CodeWidthsRunToTheNextCharacter) {
  doc::DocModel model = one_page();
  // sx = 0.5 and a box 24 px high at sy = 0.5: size 12.
  OcrWord w = ocr_word("一二三", 0, 0, 100, 24);
  w.chars = {{"一", 0, 10}, {"二", 30, 10}, {"三", 20, 7}};
  ASSERT_TRUE(write_ocr_text_layer(model, OcrPageWords{0, 306, 396, 612, 792, {w}}));
  // 30 px further right: 30 * 0.5 * 1000 / 12; further left: 0; the last its own 7 px.
  EXPECT_EQ(cid_widths(model, "OcrUni"), (std::vector<float>{1250, 0, 7 * 0.5f * 1000 / 12}));
}

// A beginbfchar block may hold at most 100 rows, so 250 characters make blocks of 100, 100 and 50,
// starting at codes 1, 101 (0065) and 201 (00C9). The same character gets a new code each time it
// occurs, since each occurrence has its own width. The last one, code 250 (00FA), lies beyond the
// basic plane and is written as a UTF-16 surrogate pair.
TEST(OcrLayer, CMapBlocksHoldAHundredRowsAndAstralCharactersTwoUnits) {
  doc::DocModel model = one_page();
  std::string many;
  for (int i = 0; i < 249; ++i) many += "字";
  many += "\U00020000";
  ASSERT_TRUE(write_ocr_text_layer(model, page_of({ocr_word(many, 0, 0, 500, 20)})));
  const std::string cmap = cmap_of(model, "OcrUni");
  EXPECT_NE(cmap.find("100 beginbfchar\n<0001> <5B57>\n"), std::string::npos);
  EXPECT_NE(cmap.find("endbfchar\n100 beginbfchar\n<0065> <5B57>\n"), std::string::npos);
  EXPECT_NE(cmap.find("endbfchar\n50 beginbfchar\n<00C9> <5B57>\n"), std::string::npos);
  EXPECT_NE(cmap.find("<00FA> <D840DC00>\nendbfchar\nendcmap"), std::string::npos) << cmap.substr(cmap.size() - 120);
}

TEST(OcrLayer, CodesRestartOnEveryPage) {
  auto model = doc::doc_load(ts::simple_pdf(2));
  ASSERT_TRUE(model);
  for (std::uint32_t page = 0; page < 2; ++page) {
    OcrPageWords words = page_of({ocr_word("ページ", 10, 10, 60, 20)});
    words.page_index = page;
    ASSERT_TRUE(write_ocr_text_layer(*model, words));
    // Looks the page up by its index, because layer_ops reads the first page only.
    const pdf::Dictionary dict = *doc::doc_dict(*model, doc::doc_page_list(*model).at(page));
    const pdf::Array& contents = *dict.get("Contents")->as_array();
    auto data = doc::doc_stream_content(*model, *contents.back().as_reference());
    const auto ops = *pdf::parse_content(*data);
    // The stream ends with ET, so the last show is the operation before it. Both pages must use
    // codes 1 to 3; a counter running on would give the second page 4 to 6.
    EXPECT_EQ(ops[ops.size() - 2].operands[0].as_string()->bytes, std::string("\x00\x01\x00\x02\x00\x03", 6));
  }
}

// Both layers number their characters from 1, so code 1 means 日 in the first and 中 in the second.
// Sharing one font name would make the earlier layer read as the later text; the second write
// therefore takes the next free name, OcrUni1. ops_named sees the second layer, the last entry of
// Contents.
TEST(OcrLayer, AnEarlierLayerKeepsItsOwnUnicodeFont) {
  doc::DocModel model = one_page();
  ASSERT_TRUE(write_ocr_text_layer(model, page_of({ocr_word("日本", 100, 100, 40, 20)})));
  ASSERT_TRUE(write_ocr_text_layer(model, page_of({ocr_word("中文", 100, 200, 40, 20)})));
  EXPECT_NE(cmap_of(model, "OcrUni").find("<0001> <65E5>"), std::string::npos);
  EXPECT_NE(cmap_of(model, "OcrUni1").find("<0001> <4E2D>"), std::string::npos);
  EXPECT_EQ(ops_named(model, "Tf")[0].operands[0], pdf::Object::name("OcrUni1"));
}

// Each word alone would fit with 40000 codes; together they do not, so the limit applies to the
// page and not to an item. Repeats of one character count every time.
TEST(OcrLayer, MoreCodesThanTwoBytesHoldRefuseThePage) {
  doc::DocModel model = one_page();
  const auto highest = model.document.max_object_number;
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "字";
  auto written = write_ocr_text_layer(model, page_of({ocr_word(text, 0, 0, 600, 10), ocr_word(text, 0, 100, 600, 10)}));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, OcrError::Kind::ContentStream);
  EXPECT_EQ(written.error().message(),
            "failed to build the text-layer content stream: the page has 80000 characters outside ASCII, more than "
            "the 65535 codes one text layer can give them");
  // The refusal comes before anything is added: a page that fails leaves no orphaned objects
  // behind.
  EXPECT_EQ(model.document.max_object_number, highest);
}

// Scaling divides the page size by the image size, so a size of 0 has to be replaced. Taken as 1 x
// 1, a pixel is 612 points wide and 792 high: the left edge at pixel 1 becomes 612, the bottom
// edge 792 - 792 = 0, and the size 792.
TEST(OcrLayer, AnImageSizeOfZeroCountsAsOne) {
  doc::DocModel model = one_page();
  ASSERT_TRUE(write_ocr_text_layer(model, OcrPageWords{0, 612, 792, 0, 0, {ocr_word("x", 1, 0, 1, 1)}}));
  const auto matrix = ops_named(model, "Tm")[0].operands;
  EXPECT_EQ(matrix[4], pdf::Object(612.0f));
  EXPECT_EQ(matrix[5], pdf::Object(0.0f));
  EXPECT_EQ(ops_named(model, "Tf")[0].operands[1], pdf::Object(792.0f));
}

// One page geometry and the six Tm operands expected for it: the first four turn the text, the
// last two place its start.
struct FrameCase {
  const char* name;
  std::string attributes;
  std::vector<pdf::Object> matrix;  // of a word at 10, 20 (pixels = points), 30 x 10, on the page as shown
};

// On the page as shown the word's baseline starts at 10 from the left and 100 - (20 + 10) = 70
// from the bottom in every case. The crop box adds its own corner: 50 + 10 and 60 + 70. Turned by
// 90, the height shown runs against the page's x axis, so x is 100 - 70 = 30 and y is 10; turned
// by 180, both are counted from the far edges: 200 - 10 and 100 - 70.
TEST(OcrLayer, ItemsArePlacedOnThePageAsShown) {
  using O = pdf::Object;
  const FrameCase cases[] = {
      {"upright", "/MediaBox [0 0 200 100]", {O(1), O(0), O(0), O(1), O(10.0f), O(70.0f)}},
      {"cropped", "/MediaBox [0 0 300 300] /CropBox [50 60 250 160]", {O(1), O(0), O(0), O(1), O(60.0f), O(130.0f)}},
      // Shown 200 wide and 100 high; its displayed lower left is the box's lower right.
      {"turned 90", "/MediaBox [0 0 100 200] /Rotate 90", {O(0), O(1), O(-1), O(0), O(30.0f), O(10.0f)}},
      {"turned 180", "/MediaBox [0 0 200 100] /Rotate 180", {O(-1), O(0), O(0), O(-1), O(190.0f), O(30.0f)}},
      {"turned 270", "/MediaBox [0 0 100 200] /Rotate 270", {O(0), O(-1), O(1), O(0), O(70.0f), O(190.0f)}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    doc::DocModel model = one_page(c.attributes);
    const util::PageFrame frame = *doc::page_frame(model, 0);
    // The frame gives the size as displayed, with width and height already swapped for a quarter
    // turn; the image must have the same orientation.
    const OcrPageWords words{0,
                             frame.width(),
                             frame.height(),
                             static_cast<std::uint32_t>(frame.width()),
                             static_cast<std::uint32_t>(frame.height()),
                             {ocr_word("word", 10, 20, 30, 10)}};
    ASSERT_TRUE(write_ocr_text_layer(model, words));
    EXPECT_EQ(ops_named(model, "Tm")[0].operands, c.matrix);
  }
}

// The direction is decided for the page as a whole. Three of the four words that count are taller
// than wide, so text runs downwards, and a box's width takes over as the font size while its
// height becomes the length to fill.
TEST(OcrLayer, WordsStandingOnEndReadDownTheirBoxes) {
  using O = pdf::Object;
  doc::DocModel model = one_page("/MediaBox [0 0 200 100]");
  // A sideways scan: most words taller than wide (the one-letter word does not count).
  const OcrPageWords words{
      0,
      200,
      100,
      200,
      100,
      {ocr_word("MESSAGE", 150, 10, 14, 70), ocr_word("OF", 120, 10, 14, 20), ocr_word("X", 10, 10, 30, 10),
       ocr_word("wide", 10, 80, 40, 10), ocr_word("日本語", 90, 10, 20, 60)}};
  ASSERT_TRUE(write_ocr_text_layer(model, words));
  const auto matrices = ops_named(model, "Tm");
  // Down from the box's top (100 - 10), the feet on its left edge raised by a fifth of the size.
  EXPECT_EQ(matrices[0].operands, (std::vector<O>{O(0), O(-1), O(1), O(0), O(150 + 0.2f * 14), O(90.0f)}));
  EXPECT_EQ(ops_named(model, "Tf")[0].operands[1], O(14.0f)) << "the size is the box's width";
  // Helvetica's MESSAGE at 14 points is fitted to the box's 70 points of height.
  EXPECT_NEAR(*ops_named(model, "Tz")[0].operands[0].as_real(), 100 * 70 / (14 * 4.946), 0.05);
  // Three characters share the 60 points of height: 20 each at size 20.
  EXPECT_EQ(cid_widths(model, "OcrUni"), (std::vector<float>{1000, 1000, 1000}));
  // An upright page keeps its text across, also for a narrow word.
  doc::DocModel upright = one_page("/MediaBox [0 0 200 100]");
  // One tall word out of two is not a majority, so the narrow word is still set across; a leading
  // 0 in its matrix would mean it had been turned.
  ASSERT_TRUE(write_ocr_text_layer(
      upright,
      OcrPageWords{0, 200, 100, 200, 100, {ocr_word("ill", 10, 10, 8, 12), ocr_word("words", 30, 10, 40, 12)}}));
  EXPECT_EQ(ops_named(upright, "Tm")[0].operands[0], O(1));
}

// Index 3 does not exist in a one-page document. The document library's own error travels inside
// the OCR error, so a caller can still tell an out-of-range page from other document failures.
TEST(OcrLayer, AMissingPageIsTheDocumentError) {
  doc::DocModel model = one_page();
  OcrPageWords words = page_of({ocr_word("x", 0, 0, 5, 5)});
  words.page_index = 3;
  auto written = write_ocr_text_layer(model, words);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, OcrError::Kind::Doc);
  EXPECT_EQ(written.error().doc.kind, doc::DocError::Kind::PageOutOfRange);
}

}  // namespace
}  // namespace vellum::ocr
