// The page as it shows: the text of the annotations a page shows, read with the page's own for
// the exports, while the page's characters, its renders and its form stay as they were.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.hpp"
#include "vellum/pagetext/text.hpp"

namespace vellum::engine {
namespace {

using testing::open_or_fail;
using testing::shared_engine;

// An annotation whose normal appearance shows `text` in Helvetica; `extra` adds entries.
std::string annotation(const std::string& subtype, int flags, const std::string& rect, int appearance,
                       const std::string& extra = "") {
  return "<< /Type /Annot /Subtype /" + subtype + " /F " + std::to_string(flags) + " /Rect [" + rect + "] /AP << /N " +
         std::to_string(appearance) + " 0 R >> " + extra + " >>";
}

std::string appearance(const std::string& text) {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 4 0 R >> >> /Length ? >>\n"
         "stream\nBT /F1 10 Tf 2 6 Td (" +
         text + ") Tj ET\nendstream";
}

// A page with its own line of text and one annotation of each kind that decides what shows:
// a FreeText note and a filled text field (shown), and annotations the page does not show
// (hidden, NoView, not printed) or that only open from another one (a pop-up).
std::vector<std::uint8_t> annotated_page() {
  return testsupport::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R /Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length ? >>\nstream\nBT /F1 12 Tf 72 720 Td (Page text) Tj ET\nendstream",
      annotation("FreeText", 4, "300 500 500 520", 12, "/Contents (Note text) /DA (/Helv 10 Tf 0 g)"),
      annotation("Widget", 4, "72 400 272 420", 13, "/FT /Tx /T (name) /V (Filled value) /P 3 0 R"),
      annotation("Square", 6, "72 300 272 320", 14),
      annotation("FreeText", 36, "72 250 272 270", 15, "/DA (/Helv 10 Tf 0 g)"),
      annotation("FreeText", 0, "72 200 272 220", 16, "/DA (/Helv 10 Tf 0 g)"),
      annotation("Popup", 4, "72 150 272 170", 17),
      appearance("Note text"),
      appearance("Filled value"),
      appearance("Hidden text"),
      appearance("Screenless"),
      appearance("Unprinted"),
      appearance("Popup text"),
  });
}

std::string text_of(const EngineResult<std::vector<char32_t>>& chars) {
  return chars ? pagetext::to_utf8(*chars) : "(" + chars.error().message() + ")";
}

TEST(ShownPage, AnnotationsThePageShowsAreReadWithIt) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc = open_or_fail(annotated_page());
  const auto before = engine.render_page_uncached(doc, 0, 306);
  ASSERT_TRUE(before);
  for (int pass = 0; pass < 2; ++pass) {  // the second reads the copy's page flattened already
    const std::string shown = text_of(engine.shown_page_chars(doc, 0));
    for (const char* text : {"Page text", "Note text", "Filled value"})
      EXPECT_NE(shown.find(text), std::string::npos) << pass << ": " << text << " in " << shown;
    for (const char* text : {"Hidden", "Screenless", "Unprinted", "Popup"})
      EXPECT_EQ(shown.find(text), std::string::npos) << pass << ": " << text << " in " << shown;
  }

  // The layout places the note where its annotation is, and keeps the page's size and frame.
  auto layout = engine.shown_page_layout(doc, 0);
  auto own = engine.page_layout(doc, 0);
  ASSERT_TRUE(layout && own);
  EXPECT_EQ(layout->width, own->width);
  EXPECT_EQ(layout->height, own->height);
  EXPECT_EQ(layout->frame, own->frame);
  std::string note;
  for (const auto& glyph : layout->glyphs) {
    if (glyph.generated || glyph.rect[0] < 300 || glyph.rect[2] > 500.5 || glyph.rect[3] < 499.5 ||
        glyph.rect[1] > 520.5)
      continue;
    note += pagetext::to_utf8(std::vector<char32_t>{glyph.ch});
  }
  EXPECT_EQ(note, "Note text");

  // The document itself is unchanged: its characters hold the page's content alone, its
  // annotations and field are still there and it renders as before.
  EXPECT_EQ(text_of(engine.page_chars(doc, 0)), "Page text");
  auto fields = engine.list_form_fields(doc);
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->size(), 1u);
  EXPECT_EQ((*fields)[0].value, "Filled value");
  const auto after = engine.render_page_uncached(doc, 0, 306);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->pixels, before->pixels);

  // A refreshed document reads the same.
  ASSERT_TRUE(engine.refresh_document(doc));
  EXPECT_NE(text_of(engine.shown_page_chars(doc, 0)).find("Note text"), std::string::npos);
  engine.release_document(doc);
}

// The text as it shows, with boxes, for search and redaction: what the annotations draw comes
// after the page's own characters, each where its annotation draws it, and a tight box holds
// only the glyph where a loose one spans the line.
TEST(ShownPage, TextWithBoxesAndSearchReachTheAnnotations) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc = open_or_fail(annotated_page());
  auto text = engine.shown_page_text(doc, 0);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(text->chars, *engine.shown_page_chars(doc, 0));
  auto box_of = [](const std::vector<CharBox>& boxes, std::uint32_t index) -> std::optional<Rect> {
    for (const CharBox& box : boxes)
      if (box.char_index == index) return box.rect;
    return std::nullopt;
  };
  const std::string shown = pagetext::to_utf8(text->chars);
  const std::size_t note = shown.find("Note text"), value = shown.find("Filled value");
  ASSERT_NE(note, std::string::npos);
  ASSERT_NE(value, std::string::npos);
  for (std::size_t i = 0; i < 4; ++i) {  // "Note" and "Fill": ASCII, so bytes count characters
    auto loose = box_of(text->boxes, static_cast<std::uint32_t>(note + i));
    auto tight = box_of(text->tight_boxes, static_cast<std::uint32_t>(note + i));
    ASSERT_TRUE(loose && tight) << i;
    EXPECT_GE((*loose)[0], 300 - 0.5f);
    EXPECT_LE((*loose)[2], 500 + 0.5f);
    EXPECT_GE((*loose)[3], 500 - 0.5f);
    EXPECT_LE((*loose)[1], 520 + 0.5f);
    // Inside the loose box, and shorter than the font's line height.
    EXPECT_GE((*tight)[3], (*loose)[3] - 0.01f);
    EXPECT_LE((*tight)[1], (*loose)[1] + 0.01f);
    EXPECT_LT((*tight)[1] - (*tight)[3], (*loose)[1] - (*loose)[3]);
    auto field = box_of(text->boxes, static_cast<std::uint32_t>(value + i));
    ASSERT_TRUE(field) << i;
    EXPECT_GE((*field)[3], 400 - 0.5f);
    EXPECT_LE((*field)[1], 420 + 0.5f);
  }
  // The page's own characters keep the indices and boxes page_text gives them.
  auto own = engine.page_text(doc, 0);
  ASSERT_TRUE(own);
  for (const CharBox& box : own->boxes) EXPECT_EQ(box_of(text->boxes, box.char_index), box.rect);

  auto hits = engine.search_text(doc, "note TEXT", false, false, 10);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].char_start, note);
  ASSERT_EQ((*hits)[0].quads.size(), 1u);
  const Rect quad = (*hits)[0].quads[0];  // x0, y0, x1, y1
  EXPECT_GE(quad[0], 300 - 0.5f);
  EXPECT_LE(quad[2], 500 + 0.5f);
  EXPECT_GE(quad[1], 500 - 0.5f);
  EXPECT_LE(quad[3], 520 + 0.5f);
  auto filled = engine.search_text(doc, "Filled value", true, true, 10);
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->size(), 1u);
  auto hidden = engine.search_text(doc, "Hidden", false, false, 10);
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->empty());
  engine.release_document(doc);
}

// How the page's characters are drawn, and the boxes of what it draws besides text: its paths
// and images, and the annotations it shows (not those it hides).
TEST(ShownPage, TextTellsHowItIsDrawnAndWhatElseThePageDraws) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle plain = open_or_fail(testsupport::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length ? >>\nstream\nBT /F1 12 Tf 72 720 Td (Ab) Tj ET 1 0 0 rg BT 3 Tr /F1 12 Tf 72 700 Td (C) Tj "
      "ET\nendstream",
  }));
  auto text = engine.shown_page_text(plain, 0);
  ASSERT_TRUE(text) << text.error().message();
  ASSERT_EQ(pagetext::to_utf8(text->chars).substr(0, 2), "Ab");
  ASSERT_GE(text->looks.size(), 3u);
  EXPECT_EQ(text->looks[0].char_index, 0u);
  EXPECT_EQ(text->looks[0].fill, 0x000000FFu);
  EXPECT_EQ(text->looks[0].render_mode, 0);
  const CharLook last = text->looks.back();
  EXPECT_EQ(text->chars.at(last.char_index), U'C');
  EXPECT_EQ(last.fill, 0xFF0000FFu);
  EXPECT_EQ(last.render_mode, 3);
  ASSERT_TRUE(text->drawings);
  EXPECT_TRUE(text->drawings->empty());
  engine.release_document(plain);

  DocumentHandle drawn = open_or_fail(annotated_page());
  auto shown = engine.shown_page_text(drawn, 0);
  ASSERT_TRUE(shown && shown->drawings);
  // The FreeText note and the filled field, as left, top, right, bottom.
  const std::vector<Rect> expected = {{300, 520, 500, 500}, {72, 420, 272, 400}};
  EXPECT_EQ(*shown->drawings, expected);
  engine.release_document(drawn);
}

// A line turned by 45 degrees and slanted one (the across axis leaning): each glyph's own box,
// along its axes, from its origin over its advance and across from its descent to its ascent;
// the upright line beside them is not listed.
TEST(ShownPage, TextTellsHowTurnedGlyphsLie) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc = open_or_fail(testsupport::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length ? >>\nstream\nBT /F1 12 Tf 72 720 Td (Up) Tj ET "
      "BT /F1 10 Tf 0.707107 0.707107 -0.707107 0.707107 200 400 Tm (AB) Tj ET "
      "BT /F1 10 Tf 1 0 0.5 1 100 200 Tm (C) Tj ET\nendstream",
  }));
  auto text = engine.shown_page_text(doc, 0);
  ASSERT_TRUE(text) << text.error().message();
  const std::string chars = pagetext::to_utf8(text->chars);
  std::vector<std::string> turned;
  for (const TurnedChar& t : text->turned)
    turned.push_back(pagetext::to_utf8(std::u32string(1, text->chars.at(t.char_index))));
  ASSERT_EQ(turned, (std::vector<std::string>{"A", "B", "C"})) << chars;
  const TurnedChar& a = text->turned[0];
  EXPECT_NEAR(a.origin[0], 200, 0.01);
  EXPECT_NEAR(a.origin[1], 400, 0.01);
  EXPECT_NEAR(a.along[0], 7.07107, 0.001);
  EXPECT_NEAR(a.along[1], 7.07107, 0.001);
  EXPECT_NEAR(a.across[0], -7.07107, 0.001);
  EXPECT_NEAR(a.across[1], 7.07107, 0.001);
  EXPECT_NEAR(a.advance, 0.667, 0.01);  // Helvetica's A
  EXPECT_LT(a.low, -0.1);
  EXPECT_GT(a.high, 0.6);
  // B starts where A's advance ends.
  const TurnedChar& b = text->turned[1];
  EXPECT_NEAR(b.origin[0], 200 + a.advance * a.along[0], 0.05);
  EXPECT_NEAR(b.origin[1], 400 + a.advance * a.along[1], 0.05);
  const TurnedChar& c = text->turned[2];
  EXPECT_NEAR(c.along[1], 0, 0.001);
  EXPECT_NEAR(c.across[0], 5, 0.001);
  EXPECT_NEAR(c.advance, 0.722, 0.01);  // Helvetica's C
  EXPECT_NEAR(c.low, a.low, 0.01);
  EXPECT_NEAR(c.high, a.high, 0.01);
  engine.release_document(doc);
}

TEST(ShownPage, FilesPlainPagesAndProtectedDocuments) {
  const EngineHandle& engine = shared_engine();
  testsupport::TempDir dir;
  const auto bytes = annotated_page();
  testsupport::write_bytes(dir / "annotated.pdf", bytes);
  auto from_file = engine.open_path(dir / "annotated.pdf");
  ASSERT_TRUE(from_file);
  EXPECT_NE(text_of(engine.shown_page_chars(*from_file, 0)).find("Filled value"), std::string::npos);
  auto out_of_range = engine.shown_page_chars(*from_file, 1);
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error(), EngineError::page_out_of_range(1, 1));
  engine.release_document(*from_file);

  // A page without annotations reads as it is.
  DocumentHandle plain =
      open_or_fail(testing::page_pdf(612, 792, "BT /F1 12 Tf 72 720 Td (Only) Tj ET",
                                     "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  EXPECT_EQ(text_of(engine.shown_page_chars(plain, 0)), "Only");
  engine.release_document(plain);
  EXPECT_FALSE(engine.shown_page_chars(plain, 0));

  // A document opened with its password keeps no bytes to open a second time: it answers its
  // content alone rather than fail.
  ASSERT_EQ(testsupport::run_command({"qpdf", "--encrypt", "user", "owner", "256", "--",
                                      (dir / "annotated.pdf").string(), (dir / "locked.pdf").string()})
                .exit_code,
            0);
  auto locked = engine.open_bytes_with_password(testsupport::read_bytes(dir / "locked.pdf"), "user");
  ASSERT_TRUE(locked);
  EXPECT_EQ(text_of(engine.shown_page_chars(*locked, 0)).substr(0, 9), "Page text");
  engine.release_document(*locked);
}

}  // namespace
}  // namespace vellum::engine
