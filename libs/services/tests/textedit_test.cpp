// The text-editing listings and edits through the session: index checks before the layer is
// called, errors as Doc, a refused edit that leaves the working copy, handle and history alone,
// and undo back to the exact bytes.

#include "vellum/services/textedit.hpp"

#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "vellum/session/detail/locks.hpp"
#include "vellum/testsupport/cairo_pdf.hpp"

namespace vellum::services {

namespace fs = std::filesystem;
namespace {

using session::testing::FakeSession;
using session::testing::working_path_of;
using testsupport::read_bytes;

// The length is left as "?" for build_pdf to settle, so the content can be edited without counting
// bytes. The image object below writes the same form by hand.
std::string stream_body(const std::string& data) { return "<< /Length ? >>\nstream\n" + data + "\nendstream"; }

// Two runs, one image draw.
std::vector<std::uint8_t> small_page() {
  // "Hello" is drawn before any colour operator, and "World" after "1 0 0 rg". The matrix 100 0 0
  // 50 300 300 stretches the unit square of the image to 100 by 50 points with its lower left
  // corner at (300, 300).
  return testsupport::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
       ">> /XObject << /Im1 6 0 R >> >> >>"},
      {4, stream_body("BT /F1 12 Tf 72 700 Td (Hello) Tj ET BT /F1 10 Tf 1 0 0 rg 72 600 Td (World) Tj ET "
                      "q 100 0 0 50 300 300 cm /Im1 Do Q")},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {6,
       "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
       "/Length ? >>\nstream\n\x80\nendstream"},
  });
}

class TextEditSession : public ::testing::Test {
 protected:
  session::DocInfo open(const std::vector<std::uint8_t>& bytes) {
    const fs::path file = s_.dir / "doc.pdf";
    testsupport::write_bytes(file, bytes);
    auto info = session::session_open(*s_.state, file);
    // A fatal assertion cannot be used in a function that returns a value, so a failed open is
    // recorded here and the test goes on with an empty DocInfo.
    EXPECT_TRUE(info) << info.error().message();
    return info.value_or(session::DocInfo{});
  }
  // The history is keyed by the working copy's path, not by the handle, so the path is looked up
  // first. The lock is then held until the count has been read.
  std::size_t undo_steps(session::Handle handle) {
    const fs::path working = working_path_of(*s_.state, handle);
    auto history = session::detail::history_lock(*s_.state).lock();
    return (*history)[session::history_key(working)].undo.size();
  }
  FakeSession s_;
};

TEST_F(TextEditSession, Listings) {
  const session::DocInfo info = open(small_page());
  auto runs = list_text_runs(*s_.state, info.handle, 0);
  ASSERT_TRUE(runs) << runs.error().message();
  ASSERT_EQ(runs->size(), 2u);
  EXPECT_EQ((*runs)[0].text, "Hello");
  EXPECT_EQ((*runs)[0].font_family, "Helvetica");
  // No colour at all, rather than black, when the page sets none before the run.
  EXPECT_FALSE((*runs)[0].color);
  EXPECT_EQ((*runs)[1].index, 1u);
  EXPECT_EQ((*runs)[1].color, (std::array<float, 3>{1, 0, 0}));
  auto placements = list_image_placements(*s_.state, info.handle, 0);
  ASSERT_TRUE(placements);
  ASSERT_EQ(placements->size(), 1u);
  EXPECT_EQ((*placements)[0].rect, (util::Rect{300, 300, 400, 350}));
  auto paragraphs = list_paragraphs(*s_.state, info.handle, 0);
  ASSERT_TRUE(paragraphs);
  // Two single lines, 100 points apart and in different sizes, do not make a paragraph.
  EXPECT_TRUE(paragraphs->empty());

  EXPECT_EQ(list_text_runs(*s_.state, info.handle + 100, 0).error(),
            session::SessionError::unknown_handle(info.handle + 100));
  EXPECT_EQ(list_paragraphs(*s_.state, info.handle, 3).error().message(),
            "page index 3 out of range (document has 1 pages)");
}

TEST_F(TextEditSession, IndicesBeyondTheListing) {
  const session::DocInfo info = open(small_page());
  // Each edit is kept as a function so that it runs inside the loop, after the bytes to compare
  // with have been read.
  struct Case {
    const char* name;
    std::function<std::expected<session::DocInfo, session::SessionError>()> edit;
    const char* message;
  };
  // Valid indices end at the count minus one, so 2 is refused with two runs, and 0 with no
  // paragraphs. 4294967296 is 2^32: cut to 32 bits it would become 0 and move the first run, so
  // the check must see the full value, and the message must show it.
  const Case cases[] = {
      {"run index equal to the count", [&] { return edit_text_run(*s_.state, info.handle, 0, 2, "x"); },
       "run index 2 out of range (2 runs on this page)"},
      {"a 64-bit run index", [&] { return move_text_run(*s_.state, info.handle, 0, 4294967296ull, 1, 1); },
       "run index 4294967296 out of range (2 runs on this page)"},
      {"paragraph index", [&] { return edit_paragraph(*s_.state, info.handle, 0, 0, "x"); },
       "paragraph index 0 out of range (0 paragraphs on this page)"},
      {"placement index", [&] { return move_image(*s_.state, info.handle, 0, 1, 1, 1); },
       "placement index 1 out of range (1 images on this page)"},
  };
  const auto before = read_bytes(working_path_of(*s_.state, info.handle));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = c.edit();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), session::SessionError::doc(c.message));
  }
  EXPECT_EQ(read_bytes(working_path_of(*s_.state, info.handle)), before);
  EXPECT_EQ(undo_steps(info.handle), 0u);
}

TEST_F(TextEditSession, EditsCommitAndUndoRestoresTheBytes) {
  const session::DocInfo info = open(small_page());
  const auto original = read_bytes(working_path_of(*s_.state, info.handle));
  auto edited = edit_text_run(*s_.state, info.handle, 0, 0, "Howdy");
  ASSERT_TRUE(edited) << edited.error().message();
  EXPECT_NE(edited->handle, info.handle);
  EXPECT_TRUE(edited->is_dirty && edited->can_undo);
  auto runs = list_text_runs(*s_.state, edited->handle, 0).value();
  EXPECT_EQ(runs.front().text, "Howdy");  // in the place of the run it replaced
  // An edit replaces the handle: the old one is unknown from then on, so each further call takes
  // the handle from the answer before it.
  EXPECT_EQ(list_text_runs(*s_.state, info.handle, 0).error(), session::SessionError::unknown_handle(info.handle));

  auto moved = move_image(*s_.state, edited->handle, 0, 0, 15, -10);
  ASSERT_TRUE(moved) << moved.error().message();
  // The offset is added to both corners: 300 + 15 and 400 + 15 across, 300 - 10 and 350 - 10 up.
  // The size stays 100 by 50.
  EXPECT_EQ(list_image_placements(*s_.state, moved->handle, 0).value()[0].rect, (util::Rect{315, 290, 415, 340}));
  auto run_moved = move_text_run(*s_.state, moved->handle, 0, 0, 5, 5);
  ASSERT_TRUE(run_moved) << run_moved.error().message();

  // Three edits were committed, so it takes three undos to get back, each on the handle the
  // previous one answered.
  auto undone = session::session_undo(*s_.state, run_moved->handle);
  ASSERT_TRUE(undone);
  undone = session::session_undo(*s_.state, undone->handle);
  ASSERT_TRUE(undone);
  undone = session::session_undo(*s_.state, undone->handle);
  ASSERT_TRUE(undone);
  EXPECT_EQ(read_bytes(working_path_of(*s_.state, undone->handle)), original);
}

TEST_F(TextEditSession, RefusedEditsLeaveEverythingAsItWas) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus fonts";
  // Paragraph A over paragraph B over a rule: A cannot grow far.
  const std::string font = testsupport::corpus_font("DejaVuSerif.ttf");
  const std::string full = "Lorem ipsum dolor sit amet consectetur";
  testsupport::CairoPage page;
  // Baselines lie at 700, 686 and 672 for A and at 640, 626 and 612 for B. The short third line
  // closes each paragraph, and the wider gap of 32 points keeps the two apart.
  for (int i = 0; i < 3; ++i) page.texts.push_back({font, 12, 72, 700.0 - 14 * i, i < 2 ? full : "A ends"});
  for (int i = 0; i < 3; ++i) page.texts.push_back({font, 12, 72, 640.0 - 14 * i, i < 2 ? full : "B ends"});
  page.rules.push_back({72, 560, 400, 561});
  const session::DocInfo info = open(testsupport::cairo_pdf({page}));
  const fs::path working = working_path_of(*s_.state, info.handle);
  const auto before = read_bytes(working);
  auto paragraphs = list_paragraphs(*s_.state, info.handle, 0).value();
  ASSERT_EQ(paragraphs.size(), 2u);
  // Three times the text is more than six full lines, so at least seven at the same width: four
  // more than now, or 56 points at 14 each. A would run into B, and B has only 51 points between
  // its last baseline and the top of the rule at 561.
  const std::string grown = paragraphs[0].text + " " + paragraphs[0].text + " " + paragraphs[0].text;
  auto refused = edit_paragraph(*s_.state, info.handle, 0, 0, grown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "the paragraph would grow into the text or drawing below it, and there is no room on this page to move "
            "that down. Shorten it, or make room below it first");
  EXPECT_EQ(read_bytes(working), before);
  EXPECT_EQ(undo_steps(info.handle), 0u);
  EXPECT_TRUE(list_paragraphs(*s_.state, info.handle, 0)) << "the same handle still works";

  // Neither character is in WinAnsiEncoding, and the message lists both, not just the first. This
  // goes through the text run edit on the handle that survived the refusal above, so the same
  // bytes and empty history must still hold.
  auto missing = edit_text_run(*s_.state, info.handle, 0, 0, "\u0142\u03A9");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "the standard PDF fonts have no character for: \u0142\u03A9 (without an embedded font, text is limited to "
            "the Western European characters of WinAnsiEncoding)");
  EXPECT_EQ(read_bytes(working), before);
  EXPECT_EQ(undo_steps(info.handle), 0u);
}

}  // namespace
}  // namespace vellum::services
