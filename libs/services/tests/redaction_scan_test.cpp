// The redaction scan and the still-readable check over page text the fake engine answers, and
// the redaction edits' refusals through the whole edit sequence.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

#include "session_fixture.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/services/redaction.hpp"
#include "vellum/util/text.hpp"

namespace vellum::services {

namespace fs = std::filesystem;
namespace {

using engine::CharBox;

std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(util::next_code_point(text, pos));
  return out;
}

// One line of text per page, each character 10 pt wide and 10 pt tall from (100 + 10i, 700).
struct TextPages {
  std::vector<std::string> pages;
  std::set<std::uint32_t> unreadable;  // page_chars fails
  std::set<std::uint32_t> no_boxes;    // char_boxes fails

  void install(testsupport::FakeEngine& engine) const {
    engine.on_page_chars = [this](engine::DocumentHandle,
                                  std::uint32_t page) -> engine::EngineResult<std::vector<char32_t>> {
      if (unreadable.contains(page)) return std::unexpected(engine::EngineError::page_out_of_range(page, 9));
      return chars_of(pages.at(page));
    };
    engine.on_char_boxes = [this](engine::DocumentHandle,
                                  std::uint32_t page) -> engine::EngineResult<std::vector<CharBox>> {
      if (no_boxes.contains(page)) return std::unexpected(engine::EngineError::page_out_of_range(page, 9));
      std::vector<CharBox> boxes;
      const auto chars = chars_of(pages.at(page));
      for (std::uint32_t i = 0; i < chars.size(); ++i) {
        const float x = 100.0f + 10.0f * static_cast<float>(i);
        boxes.push_back({i, {x, 710, x + 10, 700}});
      }
      return boxes;
    };
  }
};

class Scan : public ::testing::Test {
 protected:
  RedactionScanResult scan(const std::vector<std::string>& pages, ScanForRedactionRequest request) {
    text_.pages = pages;
    text_.install(*s_.engine);
    info_ = s_.open_pages(static_cast<int>(pages.size()));
    request.handle = info_.handle;
    auto result = scan_for_redaction(*s_.engine, *s_.engine, request);
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    return result ? *result : RedactionScanResult{};
  }
  session::testing::FakeSession s_;
  TextPages text_;
  session::DocInfo info_;
};

using enum RedactionCategory;

TEST_F(Scan, NothingToLookForStillListsThePagesWithoutText) {
  const auto result = scan({"a@b.co", "  \t", "x"}, {});
  EXPECT_TRUE(result.candidates.empty());
  EXPECT_EQ(result.page_count, 3u);
  EXPECT_EQ(result.pages_without_text, std::vector<std::uint32_t>{1});
  EXPECT_FALSE(result.truncated);
}

TEST_F(Scan, TermsAreTrimmedAndBlankOnesDropped) {
  const auto result = scan({"say  hello to hello"}, {0, {Term}, {"  ", " hello "}, false, false});
  ASSERT_EQ(result.candidates.size(), 2u);
  EXPECT_EQ(result.candidates[0].char_start, 5u);
  EXPECT_EQ(result.candidates[0].char_end, 9u);
  EXPECT_EQ(result.candidates[0].category, Term);
  EXPECT_EQ(result.candidates[0].context_before, "say ");
  EXPECT_EQ(result.candidates[0].context_match, "hello");
  EXPECT_EQ(result.candidates[0].context_after, " to hello");
  // Categories [] with the same terms find the same.
  EXPECT_EQ(scan({"say  hello to hello"}, {0, {}, {"hello"}, false, false}).candidates.size(), 2u);
}

TEST_F(Scan, OverlapsKeepTheEarlierTheLongerThenTheFirstListed) {
  // Two terms on the same characters: the first one listed; a term inside an e-mail: the e-mail;
  // hits that only touch are both kept.
  const auto result = scan({"abab mail x@y.io"}, {0, {Email}, {"ab", "ab", "y.io", "x"}, true, false});
  ASSERT_EQ(result.candidates.size(), 3u);
  EXPECT_EQ(result.candidates[0].char_start, 0u);
  EXPECT_EQ(result.candidates[1].char_start, 2u);
  EXPECT_EQ(result.candidates[2].category, Email);
  EXPECT_EQ(result.candidates[2].char_start, 10u);
  EXPECT_EQ(result.candidates[2].char_end, 15u);
  ASSERT_EQ(result.candidates[2].quads.size(), 1u);
  EXPECT_EQ(result.candidates[2].quads[0], (util::Rect{200, 700, 260, 710}));
}

TEST_F(Scan, PagesWhoseTextCannotBeReadAreListedAndBoxesThatFailEndTheScan) {
  text_.unreadable = {0};
  auto result = scan({"x", "x"}, {0, {}, {"x"}, false, false});
  EXPECT_EQ(result.pages_without_text, std::vector<std::uint32_t>{0});
  EXPECT_EQ(result.candidates.size(), 1u);
  text_.no_boxes = {1};
  auto failed = scan_for_redaction(*s_.engine, *s_.engine, {info_.handle, {}, {"x"}, false, false});
  EXPECT_FALSE(failed);
  auto unknown = scan_for_redaction(*s_.engine, *s_.engine, {999, {}, {"x"}, false, false});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, session::SessionError::Kind::Engine);
}

TEST_F(Scan, StopsAtTwoThousandCandidatesOnlyWhenOneMoreIsFound) {
  const std::string thousand(1000, 'x');
  auto full = scan({thousand, thousand}, {0, {}, {"x"}, false, false});
  EXPECT_EQ(full.candidates.size(), kMaxRedactionCandidates);
  EXPECT_FALSE(full.truncated);
  auto over = scan({thousand, thousand, "x"}, {0, {}, {"x"}, false, false});
  EXPECT_EQ(over.candidates.size(), kMaxRedactionCandidates);
  EXPECT_TRUE(over.truncated);
}

class StillReadable : public Scan {
 protected:
  std::vector<RedactArea> check(std::vector<RedactArea> areas) {
    auto found = find_still_readable_areas(*s_.engine, info_.handle, areas);
    EXPECT_TRUE(found) << (found ? "" : found.error().message());
    return found ? *found : std::vector<RedactArea>{};
  }
};

TEST_F(StillReadable, CentresStrictlyInsideCountAsReadable) {
  scan({"ab cd"}, {});
  // Centres at (105, 705), (115, 705), space at 125 (white space never counts), (135, 705), ...
  const RedactArea on_a{0, {100, 700, 110, 710}};
  const RedactArea through_centre{0, {105, 700, 110, 710}};  // the edge passes through a's centre
  const RedactArea reversed{0, {110, 710, 100, 700}};
  const RedactArea only_space{0, {121, 700, 129, 710}};
  const RedactArea flat{0, {100, 705, 110, 705}};  // zero height across the line: widened to 1 pt
  const RedactArea thin{0, {114.8f, 690, 115.2f, 720}};
  EXPECT_EQ(check({on_a, through_centre, reversed, only_space, flat, thin}),
            (std::vector<RedactArea>{on_a, reversed, flat, thin}));
  text_.no_boxes = {0};
  EXPECT_FALSE(find_still_readable_areas(*s_.engine, info_.handle, std::vector<RedactArea>{on_a}));
}

// The read-back check over what the fake engine answers for the document before (the session's
// handle) and after (a second document): text one line a page as above, drawings white pages
// with black blocks where a test puts them.
class CheckRedaction : public ::testing::Test {
 protected:
  struct Side {
    std::vector<std::string> pages;
    std::vector<util::PixelRect> marks;  // black blocks on page 0, in pixels
  };

  void SetUp() override {
    info_ = s_.open_pages(2);
    auto opened = s_.engine->open_bytes(testsupport::simple_pdf(2));
    ASSERT_TRUE(opened);
    after_ = *opened;
    auto written = doc::doc_load(testsupport::simple_pdf(2));
    ASSERT_TRUE(written);
    written_ = std::move(*written);
    s_.engine->on_page_chars = [this](engine::DocumentHandle handle,
                                      std::uint32_t page) -> engine::EngineResult<std::vector<char32_t>> {
      return chars_of(side(handle).pages.at(page));
    };
    s_.engine->on_char_boxes = [this](engine::DocumentHandle handle,
                                      std::uint32_t page) -> engine::EngineResult<std::vector<CharBox>> {
      std::vector<CharBox> boxes;
      const auto chars = chars_of(side(handle).pages.at(page));
      for (std::uint32_t i = 0; i < chars.size(); ++i) {
        const float x = 100.0f + 10.0f * static_cast<float>(i);
        boxes.push_back({i, {x, 710, x + 10, 700}});
      }
      return boxes;
    };
    s_.engine->on_render_page = [this](engine::DocumentHandle handle, std::uint32_t page,
                                       std::uint32_t width) -> engine::EngineResult<engine::RenderedPage> {
      renders_.push_back({handle, page, width});
      engine::RenderedPage out;
      out.width = width;
      out.height = width * 792 / 612;
      out.pixels.assign(std::size_t{out.width} * out.height * 4, 255);
      for (const util::PixelRect& mark : page == 0 ? side(handle).marks : std::vector<util::PixelRect>{}) {
        for (std::uint32_t y = mark.top; y < mark.bottom; ++y)
          for (std::uint32_t x = mark.left; x < mark.right; ++x)
            std::fill_n(&out.pixels[(std::size_t(y) * out.width + std::size_t(x)) * 4], 3, std::uint8_t{0});
      }
      return out;
    };
  }

  const Side& side(engine::DocumentHandle handle) const { return handle == after_ ? after : before; }

  RedactionCheck check(const std::vector<RedactArea>& areas) {
    auto checked = check_redaction(*s_.engine, info_.handle, after_, written_, areas);
    EXPECT_TRUE(checked) << (checked ? "" : checked.error().message());
    return checked ? *checked : RedactionCheck{};
  }

  struct Render {
    engine::DocumentHandle handle;
    std::uint32_t page;
    std::uint32_t width;
  };
  session::testing::FakeSession s_;
  session::DocInfo info_;
  engine::DocumentHandle after_ = 0;
  doc::DocModel written_;
  Side before, after;
  std::vector<Render> renders_;
};

// At 72 dpi a point is a pixel: "ab" of line 700-710 lies in rows 82-92, columns 100-120.
TEST_F(CheckRedaction, HoldsBothHalvesOfEveryPageWithAreas) {
  before = {{"ab cd", "xyz"}, {{300, 300, 340, 340}}};
  const std::vector<RedactArea> areas = {{0, {100, 700, 120, 710}}, {1, {0, 0, 1, 1}}};
  const struct {
    const char* what;
    Side after;
    std::vector<std::uint32_t> changed;
    std::size_t readable;
  } cases[] = {
      {"only what the area covered went", {{"   cd", "xyz"}, {{300, 300, 340, 340}, {101, 83, 119, 91}}}, {}, 0},
      {"d went too", {{"   c", "xyz"}, {{300, 300, 340, 340}}}, {0}, 0},
      {"c and d swapped places", {{"   dc", "xyz"}, {{300, 300, 340, 340}}}, {0}, 0},
      {"a left readable: the first half fails alone", {{"a  cd", "xyz"}, {{300, 300, 340, 340}}}, {}, 1},
      {"a page the areas name is held too", {{"   cd", "x"}, {{300, 300, 340, 340}}}, {1}, 0},
      {"a drawing outside the areas went", {{"   cd", "xyz"}, {}}, {0}, 0},
      {"a drawing came where there was none", {{"   cd", "xyz"}, {{300, 300, 340, 340}, {500, 20, 504, 23}}}, {0}, 0},
      {"antialiasing along the area's edge", {{"   cd", "xyz"}, {{300, 300, 340, 340}, {98, 81, 122, 94}}}, {}, 0},
      {"eight pixels of noise", {{"   cd", "xyz"}, {{300, 300, 340, 340}, {10, 10, 14, 12}}}, {}, 0},
  };
  for (const auto& c : cases) {
    after = c.after;
    const RedactionCheck checked = check(areas);
    EXPECT_EQ(checked.changed_outside, c.changed) << c.what;
    EXPECT_EQ(checked.still_readable.size(), c.readable) << c.what;
  }
  // Only the pages with areas are drawn, each at 72 dpi, before and after.
  renders_.clear();
  check(areas);
  ASSERT_EQ(renders_.size(), 4u);
  for (const Render& r : renders_) EXPECT_EQ(r.width, 612u);
  // A hyphen that ends a line, read as a soft one while the next word went on from it.
  before = {{"ab c\x02", "xyz"}, {{300, 300, 340, 340}}};
  after = {{"   c-", "xyz"}, {{300, 300, 340, 340}}};
  EXPECT_TRUE(check(areas).changed_outside.empty());
  after = {{"   c.", "xyz"}, {{300, 300, 340, 340}}};
  EXPECT_EQ(check(areas).changed_outside, (std::vector<std::uint32_t>{0}));
  before = {{"ab cd", "xyz"}, {{300, 300, 340, 340}}};
  // A character the area covers in part is not judged.
  after = {{"    d", "xyz"}, {{300, 300, 340, 340}}};
  EXPECT_TRUE(check({{0, {100, 700, 135, 710}}}).changed_outside.empty());
  // What the engine cannot read or draw is the check's error.
  s_.engine->on_render_page = nullptr;
  EXPECT_FALSE(check_redaction(*s_.engine, info_.handle, after_, written_, areas));
}

// The pages are read ahead of the one compared: each page is still judged by its own readings,
// in turn, and what goes wrong reading a page (an engine error, an exception) reaches the caller
// as it would have had the page been read in its turn.
TEST_F(CheckRedaction, PagesReadAheadAreJudgedInTurn) {
  constexpr int kPages = 6;
  info_ = s_.open_pages(kPages);
  auto opened = s_.engine->open_bytes(testsupport::simple_pdf(kPages));
  ASSERT_TRUE(opened);
  after_ = *opened;
  auto written = doc::doc_load(testsupport::simple_pdf(kPages));
  ASSERT_TRUE(written);
  written_ = std::move(*written);
  std::vector<RedactArea> areas;
  for (std::uint32_t page = 0; page < kPages; ++page) areas.push_back({page, {100, 700, 120, 710}});
  before = {std::vector<std::string>(kPages, "ab cd"), {{300, 300, 340, 340}}};
  after = {{"   cd", "   c", "   cd", "a  cd", "   dc", "   cd"}, {{300, 300, 340, 340}, {101, 83, 119, 91}}};
  const RedactionCheck checked = check(areas);
  EXPECT_EQ(checked.changed_outside, (std::vector<std::uint32_t>{1, 4}));
  ASSERT_EQ(checked.still_readable.size(), 1u);
  EXPECT_EQ(checked.still_readable[0].page_index, 3u);

  s_.engine->on_char_boxes = [this](engine::DocumentHandle handle,
                                    std::uint32_t page) -> engine::EngineResult<std::vector<CharBox>> {
    if (handle == after_ && page == 4) return std::unexpected(engine::EngineError::page_out_of_range(page, 9));
    std::vector<CharBox> boxes;
    for (std::uint32_t i = 0; i < chars_of(side(handle).pages.at(page)).size(); ++i) {
      const float x = 100.0f + 10.0f * static_cast<float>(i);
      boxes.push_back({i, {x, 710, x + 10, 700}});
    }
    return boxes;
  };
  EXPECT_FALSE(check_redaction(*s_.engine, info_.handle, after_, written_, areas));
  after.pages.resize(3);  // the fourth page's text throws where it is looked up
  EXPECT_THROW(static_cast<void>(check_redaction(*s_.engine, info_.handle, after_, written_, areas)),
               std::out_of_range);
}

// pages pages of one line each, every page with a font of its own or all with one font.
std::vector<std::uint8_t> lines_pdf(std::uint32_t pages, bool own_fonts) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::uint32_t i = 0; i < pages; ++i) {
    const auto at = objects.size() + 1;
    const std::size_t font = own_fonts || i == 0 ? at + 2 : 5;
    kids += std::to_string(at) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                      std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(at + 1) + " 0 R >>");
    objects.push_back("<< /Length ? >>\nstream\nBT /F1 12 Tf 100 700 Td (ab cd) Tj ET\nendstream");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return testsupport::build_pdf(objects);
}

// Once a stretch of pages is read, both documents are read afresh at the next page that names
// none of the fonts the pages before it did, while every page is still judged in turn; pages that
// share their font, and a document no longer than a stretch, are read without a fresh read.
TEST_F(CheckRedaction, DocumentsAreReadAfreshWherePagesStopSharingTheirFonts) {
  std::mutex mutex;
  std::map<engine::DocumentHandle, int> refreshes;
  s_.engine->on_refresh_document = [&](engine::DocumentHandle handle) {
    const std::lock_guard lock(mutex);
    ++refreshes[handle];
  };
  const auto run = [&](std::uint32_t pages, bool own_fonts, std::vector<std::uint32_t> changed) {
    refreshes.clear();
    info_ = s_.open_pages(static_cast<int>(pages));
    auto opened = s_.engine->open_bytes(lines_pdf(pages, own_fonts));
    ASSERT_TRUE(opened);
    after_ = *opened;
    auto written = doc::doc_load(lines_pdf(pages, own_fonts));
    ASSERT_TRUE(written);
    written_ = std::move(*written);
    std::vector<RedactArea> areas;
    for (std::uint32_t page = 0; page < pages; ++page) areas.push_back({page, {100, 700, 120, 710}});
    before = {std::vector<std::string>(pages, "ab cd"), {{300, 300, 340, 340}}};
    after = {std::vector<std::string>(pages, "   cd"), {{300, 300, 340, 340}, {101, 83, 119, 91}}};
    for (std::uint32_t page : changed) after.pages[page] = "   c";
    EXPECT_EQ(check(areas).changed_outside, changed);
  };
  // 40 pages, each with its own font: stretches of kCheckLeastRenewalPages, read afresh before
  // pages 16 and 32.
  run(40, true, {15, 16, 39});
  EXPECT_EQ(refreshes, (std::map<engine::DocumentHandle, int>{{info_.handle, 2}, {after_, 2}}));
  run(40, false, {16});
  EXPECT_TRUE(refreshes.empty());
  run(static_cast<std::uint32_t>(kCheckLeastRenewalPages), true, {0});
  EXPECT_TRUE(refreshes.empty());
}

TEST(NormalizeRect, SmallerFirstAndANumberStandsForItsMissingPartner) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(normalize_rect({5, 6, 1, 2}), (redact::Area{1, 2, 5, 6}));
  EXPECT_EQ(normalize_rect({nan, 6, 1, nan}), (redact::Area{1, 6, 1, 6}));
}

class RedactEdits : public ::testing::Test {
 protected:
  void SetUp() override { info_ = s_.open_pages(2); }
  testsupport::TempDir dir_;
  session::testing::FakeSession s_;
  session::DocInfo info_;
};

TEST_F(RedactEdits, RefusalsLeaveHandleWorkingCopyAndHistoryAsTheyWere) {
  const fs::path working = session::testing::working_path_of(*s_.state, info_.handle);
  const auto before = testsupport::read_bytes(working);
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* what;
    session::Handle handle;
    std::vector<RedactArea> areas;
    std::string message;
  };
  const Row rows[] = {
      {"unknown handle", 999, {{0, {0, 0, 10, 10}}}, "unknown document handle 999"},
      {"page out of range", info_.handle, {{0, {0, 0, 10, 10}}, {7, {0, 0, 10, 10}}}, ""},
      {"not finite",
       info_.handle,
       {{0, {0, 0, 10, 10}}, {1, {0, 0, inf, 10}}},
       "the redaction area is not a finite rectangle"},
      {"more areas than one call takes", info_.handle,
       std::vector<RedactArea>(kMaxRedactAreas + 1, RedactArea{0, {0, 0, 10, 10}}),
       "cannot redact 100001 areas at once: at most 100000 areas are supported"},
  };
  for (const Row& row : rows) {
    auto result = redact_areas(*s_.state, row.handle, row.areas, kWhiteFill);
    ASSERT_FALSE(result) << row.what;
    if (!row.message.empty()) {
      EXPECT_EQ(result.error().message(), row.message) << row.what;
    }
    EXPECT_EQ(testsupport::read_bytes(working), before) << row.what;
  }
  // The handle still works and the next edit carries nothing of the failed ones.
  auto next = redact_page(*s_.state, info_.handle, 1, {0, 0, 1, 1}, kWhiteFill);
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_TRUE(next->can_undo);
  auto undone = session::session_undo(*s_.state, next->handle);
  ASSERT_TRUE(undone);
  EXPECT_FALSE(undone->can_undo);
  EXPECT_EQ(testsupport::read_bytes(working), before);
}

}  // namespace
}  // namespace vellum::services
