// Page characters and character boxes, against hand-made pages and against mutool's text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cstdio>
#include <map>

#include "engine_fixture.hpp"
#include "vellum/pagetext/text.hpp"

namespace vellum::engine {
namespace {

using testing::open_or_fail;
using testing::page_pdf;
using testing::shared_engine;
namespace fs = std::filesystem;

using testing::kHelvetica;

TEST(PageChars, TextOrderBoxesAndRange) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc =
      open_or_fail(page_pdf(612, 792, "BT /F1 20 Tf 100 700 Td (Hi there) Tj 0 -40 Td (again) Tj ET", kHelvetica));
  auto chars = engine.page_chars(doc, 0);
  auto boxes = engine.char_boxes(doc, 0);
  ASSERT_TRUE(chars && boxes);
  std::string text = pagetext::to_utf8(*chars);
  EXPECT_EQ(text.substr(0, 8), "Hi there");
  EXPECT_NE(text.find("again"), std::string::npos);
  ASSERT_FALSE(boxes->empty());
  for (const CharBox& box : *boxes) {
    EXPECT_LE(box.rect[0], box.rect[2]);
    EXPECT_LE(box.rect[3], box.rect[1]);
    EXPECT_LT(box.char_index, chars->size());
  }
  // The first glyph sits at the text origin, on the first line.
  EXPECT_NEAR((*boxes)[0].rect[0], 100, 2);
  EXPECT_GT((*boxes)[0].rect[1], 700);
  // "there" to "again" spans two lines.
  auto quads = pagetext::char_range_quads(*boxes, 3, static_cast<std::uint32_t>(text.find("again") + 4));
  EXPECT_EQ(quads.size(), 2u);
  EXPECT_EQ(pagetext::nearest_char(*boxes, 101, 705), 0u);
  auto out = engine.page_chars(doc, 5);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), EngineError::page_out_of_range(5, 1));
  // Both from one reading of the text: the same as each read alone.
  auto both = engine.page_text(doc, 0);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->chars, *chars);
  EXPECT_EQ(both->boxes, *boxes);
  auto none = engine.page_text(doc, 5);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), EngineError::page_out_of_range(5, 1));
  engine.release_document(doc);
}

TEST(PageChars, PagesWithoutTextGiveEmptyLists) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc = open_or_fail(page_pdf(612, 792, "0 0 1 rg 10 10 100 100 re f"));
  EXPECT_TRUE(engine.page_chars(doc, 0)->empty());
  EXPECT_TRUE(engine.char_boxes(doc, 0)->empty());
  engine.release_document(doc);
}

// ---- Against mutool's structured text on the corpus ----

bool page_one_has_annotations(const fs::path& file) {
  auto result = testsupport::run_command({"qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", file.string()});
  auto json = nlohmann::json::parse(result.out, nullptr, false);
  if (json.is_discarded() || json["pages"].empty()) return true;
  std::string page = json["pages"][0]["object"].get<std::string>();
  const auto& value = json["qpdf"][1]["obj:" + page]["value"];
  if (!value.contains("/Annots")) return false;
  const auto& annots = value["/Annots"];
  if (annots.is_array()) return !annots.empty();
  return true;  // a reference to an array: assume it holds something
}

std::string xml_unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    std::size_t end = text.find(';', i);
    std::string entity = text.substr(i + 1, end - i - 1);
    if (entity == "amp")
      out += '&';
    else if (entity == "lt")
      out += '<';
    else if (entity == "gt")
      out += '>';
    else if (entity == "quot")
      out += '"';
    else if (entity == "apos")
      out += '\'';
    else if (entity.starts_with("#x"))
      out += pagetext::to_utf8(std::vector<char32_t>{static_cast<char32_t>(std::stoul(entity.substr(2), nullptr, 16))});
    else if (entity.starts_with("#"))
      out += pagetext::to_utf8(std::vector<char32_t>{static_cast<char32_t>(std::stoul(entity.substr(1)))});
    i = end;
  }
  return out;
}

std::vector<char32_t> without_white_space(const std::vector<char32_t>& chars) {
  std::vector<char32_t> out;
  for (char32_t c : chars)
    if (!pagetext::is_white_space(c)) out.push_back(c == U'\u0002' ? U'-' : c);
  return out;
}

std::vector<char32_t> mutool_chars(const fs::path& file) {
  auto result = testsupport::run_command({"mutool", "draw", "-q", "-F", "stext", "-o", "-", file.string(), "1"});
  std::vector<char32_t> chars;
  const std::string attribute = " c=\"";
  for (std::size_t at = result.out.find(attribute); at != std::string::npos; at = result.out.find(attribute, at)) {
    at += attribute.size();
    std::size_t end = result.out.find('"', at);
    if (end == std::string::npos) break;
    for (char32_t c : pagetext::from_utf8(xml_unescape(result.out.substr(at, end - at)))) chars.push_back(c);
    at = end;
  }
  return chars;
}

// The characters one list holds more often than the other, as "+x" (ours) and "-x" (theirs).
std::string multiset_difference(const std::vector<char32_t>& ours, const std::vector<char32_t>& theirs) {
  std::map<char32_t, int> counts;
  for (char32_t c : ours) ++counts[c];
  for (char32_t c : theirs) --counts[c];
  std::string out;
  for (const auto& [c, count] : counts) {
    if (count == 0) continue;
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    out += (count > 0 ? " +" : " -") + std::to_string(std::abs(count)) + " " + code;
  }
  return out;
}

bool has_right_to_left_or_private_use(const std::vector<char32_t>& chars) {
  for (char32_t c : chars) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return true;
    if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;
  }
  return false;
}

TEST(PageChars, EqualMutoolsTextOnTheCorpus) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  const EngineHandle& engine = shared_engine();
  testsupport::TempDir scratch;
  int compared = 0;
  int known_differences = 0;
  // mutool reads one glyph of the title block as U+20DD (combining enclosing circle), Pdfium
  // maps it to nothing.
  const std::string known_glyph_difference = "tables-columns/pdfjs-tracemonkey.pdf";
  for (const std::string& relative : testsupport::corpus_pdfs()) {
    if (relative.starts_with("malformed/")) continue;
    fs::path file = testsupport::plain_corpus_copy(relative, scratch.path());
    if (page_one_has_annotations(file)) continue;
    auto handle = engine.open_path(file);
    if (!handle) continue;
    auto chars = engine.page_chars(*handle, 0);
    auto boxes = engine.char_boxes(*handle, 0);
    auto both = engine.page_text(*handle, 0);
    engine.release_document(*handle);
    ASSERT_TRUE(chars && boxes && both) << relative;
    EXPECT_TRUE(both->chars == *chars && both->boxes == *boxes) << relative << ": page_text differs";
    std::vector<char32_t> ours = without_white_space(*chars);
    std::vector<char32_t> theirs = without_white_space(mutool_chars(file));
    // Right-to-left text (mutool reorders it) and private-use code points (the two read them
    // from different tables) are known differences.
    if (has_right_to_left_or_private_use(ours) || has_right_to_left_or_private_use(theirs) ||
        relative == known_glyph_difference) {
      ++known_differences;
      continue;
    }
    ++compared;
    // mutool groups text into blocks where Pdfium keeps content order, so tables and columns
    // come out in another order: the characters are compared as multisets.
    EXPECT_EQ(multiset_difference(ours, theirs), "") << relative;
  }
  EXPECT_GT(compared, 20);
  EXPECT_LE(known_differences, 3);
}

}  // namespace
}  // namespace vellum::engine

namespace vellum::engine {
namespace {

// A page showing `shown` in Helvetica at 24 points from (100, 700), whose ToUnicode map has
// the given bfchar entries.
std::vector<std::uint8_t> mapped_page(const std::string& shown, const std::vector<std::string>& entries) {
  std::string bfchar;
  for (const auto& entry : entries) bfchar += entry + " ";
  std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n" +
      std::to_string(entries.size()) + " beginbfchar " + bfchar +
      "endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  return testsupport::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length ? >>\nstream\nBT /F1 24 Tf 100 700 Td (" + shown + ") Tj ET\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
      "<< /Length ? >>\nstream\n" + cmap + "\nendstream",
  });
}

// A page showing "AB" in Helvetica whose ToUnicode map gives A an unpaired surrogate.
std::vector<std::uint8_t> surrogate_page() { return mapped_page("AB", {"<41> <D800>", "<42> <0042>"}); }

TEST(PageChars, CharactersAboveTheBasicPlaneAreOneCharacterEach) {
  // A and B map to U+1D400 and U+1D401, which Pdfium answers as two surrogates each; the text,
  // the boxes, the layout and search count each as one character, and what follows them keeps
  // its own box (Helvetica: A and B 667, the space 278 thousandths wide).
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc = open_or_fail(
      mapped_page("AB Cx", {"<41> <D835DC00>", "<42> <D835DC01>", "<20> <0020>", "<43> <0043>", "<78> <0078>"}));
  auto chars = engine.page_chars(doc, 0);
  auto boxes = engine.char_boxes(doc, 0);
  ASSERT_TRUE(chars && boxes);
  EXPECT_EQ(pagetext::to_utf8(*chars), "\U0001D400\U0001D401 Cx");
  ASSERT_EQ(boxes->size(), 5u);
  const float starts[] = {100, 116.0f, 132.0f, 138.7f, 156.0f};  // 100 + 24 x the advances so far
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ((*boxes)[i].char_index, i);
    EXPECT_NEAR((*boxes)[i].rect[0], starts[i], 0.5) << i;
  }
  auto layout = engine.page_layout(doc, 0);
  ASSERT_TRUE(layout);
  std::vector<char32_t> glyphs;
  for (const auto& glyph : layout->glyphs) glyphs.push_back(glyph.ch);
  EXPECT_EQ(glyphs, *chars);
  EXPECT_NEAR(layout->glyphs[1].rect[0], 116, 0.5);

  // Hits count in the same characters, so their quads cover what they match.
  auto bold = engine.search_text(doc, "\U0001D400\U0001D401", true, false, 10);
  ASSERT_TRUE(bold);
  ASSERT_EQ(bold->size(), 1u);
  EXPECT_EQ((*bold)[0].char_start, 0u);
  EXPECT_EQ((*bold)[0].char_end, 1u);
  EXPECT_EQ((*bold)[0].context_after, " Cx");
  auto after = engine.search_text(doc, "cx", false, true, 10);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ((*after)[0].char_start, 3u);
  EXPECT_EQ((*after)[0].context_before, "\U0001D400\U0001D401 ");
  ASSERT_EQ((*after)[0].quads.size(), 1u);
  EXPECT_NEAR((*after)[0].quads[0][0], 138.7, 0.5);
  EXPECT_NEAR((*after)[0].quads[0][2], 100 + 24 * (0.667 + 0.667 + 0.278 + 0.722 + 0.5), 0.5);
  engine.release_document(doc);
}

TEST(PageChars, UnpairedSurrogateBecomesReplacementAndKeepsIndices) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc = open_or_fail(surrogate_page());
  auto chars = engine.page_chars(doc, 0);
  ASSERT_TRUE(chars);
  ASSERT_GE(chars->size(), 2u);
  EXPECT_EQ((*chars)[0], U'\uFFFD');
  EXPECT_EQ((*chars)[1], U'B');
  auto layout = engine.page_layout(doc, 0);
  ASSERT_TRUE(layout);
  ASSERT_FALSE(layout->glyphs.empty());
  EXPECT_EQ(layout->glyphs[0].ch, U'B');  // the layout drops the character instead
  engine.release_document(doc);
}

}  // namespace
}  // namespace vellum::engine
