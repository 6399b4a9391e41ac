// Page geometry against poppler, on corpus pages turned every way and cropped off the origin,
// with the real engine: the frame each page gets from the engine, the document layer and the
// document reply (and pdfinfo); the engine's words turned onto the displayed page where
// `pdftotext -bbox` puts them; a selection dragged over a line as shown selecting what
// `pdftotext -x -y -W -H` reads in that area.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "session_fixture.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/pagetext/text.hpp"
#include "vellum/services/selection.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/page_frame.hpp"

namespace vellum::services {

namespace fs = std::filesystem;
namespace {

using testsupport::run_command;
using testsupport::TempDir;
using util::PageFrame;
using util::Point;
using util::Rect;

// A box on the displayed page as poppler gives it: origin top left, y down.
struct ShownBox {
  double left = 0, top = 0, right = 0, bottom = 0;
};

struct PopplerText {
  std::string text;
  ShownBox box;
  int block = 0;  // lines: the block they belong to
};

double attribute(const std::string& element, const std::string& name) {
  const testsupport::Pattern pattern(name + "=\"([-0-9.]+)\"");
  const auto found = pattern.search(element);
  if (!found) return NAN;
  return util::parse_f64((*found)[1]).value_or(NAN);
}

ShownBox box_of(const std::string& element) {
  return {attribute(element, "xMin"), attribute(element, "yMin"), attribute(element, "xMax"),
          attribute(element, "yMax")};
}

std::vector<std::string> poppler(const std::vector<std::string>& options, const fs::path& file, int page) {
  // -cropbox: the page as shown, where pdftotext would otherwise measure from the MediaBox.
  std::vector<std::string> argv = {
      "pdftotext", "-cropbox", "-f", std::to_string(page + 1), "-l", std::to_string(page + 1)};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {file.string(), "-"});
  const auto result = run_command(argv);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> lines;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// pdftotext -bbox: every word with its box.
std::vector<PopplerText> poppler_words(const fs::path& file, int page) {
  std::vector<PopplerText> words;
  const testsupport::Pattern word(R"(<word ([^>]*)>(.*)</word>)");
  for (const std::string& line : poppler({"-bbox"}, file, page)) {
    if (const auto found = word.search(line)) words.push_back({(*found)[2], box_of((*found)[1])});
  }
  return words;
}

// pdftotext -bbox-layout: every line with its box, its words joined by spaces and its block.
std::vector<PopplerText> poppler_lines(const fs::path& file, int page) {
  std::vector<PopplerText> lines;
  const testsupport::Pattern word(R"(<word [^>]*>(.*)</word>)");
  int block = 0;
  for (const std::string& line : poppler({"-bbox-layout"}, file, page)) {
    if (line.find("<block ") != std::string::npos) {
      ++block;
    } else if (line.find("<line ") != std::string::npos) {
      lines.push_back({"", box_of(line), block});
    } else if (!lines.empty()) {
      if (const auto found = word.search(line))
        lines.back().text += (lines.back().text.empty() ? "" : " ") + (*found)[1];
    }
  }
  return lines;
}

std::string collapsed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool plain_word(const std::string& text) {
  return text.size() >= 3 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c); });
}

// Where a box of the engine's (user space, left top right bottom) shows, as poppler measures.
ShownBox shown(const PageFrame& frame, const Rect& user) {
  const Rect r = frame.displayed_rect(user);
  return {r.x0, frame.height() - r.y1, r.x1, frame.height() - r.y0};
}

Rect user_rect_of(const engine::CharBox& box) { return Rect{box.rect[0], box.rect[3], box.rect[2], box.rect[1]}; }

Rect cover(const Rect& a, const Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The two rasterisers measure glyph heights from different font metrics; a wrong turn or offset
// moves a box by tens or hundreds of points.
constexpr double kTolerance = 2.5;

::testing::AssertionResult near_box(const ShownBox& ours, const ShownBox& theirs) {
  const double worst = std::max({std::fabs(ours.left - theirs.left), std::fabs(ours.top - theirs.top),
                                 std::fabs(ours.right - theirs.right), std::fabs(ours.bottom - theirs.bottom)});
  if (worst <= kTolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "ours [" << ours.left << " " << ours.top << " " << ours.right << " "
                                       << ours.bottom << "], pdftotext [" << theirs.left << " " << theirs.top << " "
                                       << theirs.right << " " << theirs.bottom << "], off by " << worst;
}

enum class Turn {
  AsStored,
  Sideways,  // pages 1 to 3 turned by 90, 180 and 270 (/Rotate): the text reads sideways as shown
  Upright,   // the same turns, with the content drawn turned back: the text reads upright as shown
};

struct Variant {
  const char* name;
  const char* file;
  Turn turn;
  bool cropped;     // every page cut to a box off the origin by the document layer
  bool latin;       // words that both tools split alike
  bool paragraphs;  // lines that follow each other as shown (not a table, not sideways)
};

const Variant kVariants[] = {
    {"habibi", "plain/samplefiles-habibi-rotated.pdf", Turn::AsStored, false, false, false},
    {"habibi_cropped", "plain/samplefiles-habibi-rotated.pdf", Turn::AsStored, true, false, false},
    {"pdflatex_sideways", "plain/samplefiles-pdflatex-4-pages.pdf", Turn::Sideways, false, true, false},
    {"pdflatex_sideways_cropped", "plain/samplefiles-pdflatex-4-pages.pdf", Turn::Sideways, true, true, false},
    {"pdflatex_upright", "plain/samplefiles-pdflatex-4-pages.pdf", Turn::Upright, false, true, true},
    {"pdflatex_upright_cropped", "plain/samplefiles-pdflatex-4-pages.pdf", Turn::Upright, true, true, true},
    // Its content is drawn turned, so that it reads upright on its /Rotate 90 page.
    {"senate", "tables-columns/pdfplumber-senate-expenditures.pdf", Turn::AsStored, false, true, false},
    {"senate_cropped", "tables-columns/pdfplumber-senate-expenditures.pdf", Turn::AsStored, true, true, false},
};

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

class PageGeometry : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
    const Variant& v = GetParam();
    file_ = testsupport::plain_corpus_copy(v.file, dir_.path());
    if (v.turn == Turn::Upright) {
      // The content turned the other way and drawn so, for the /Rotate below to undo.
      const fs::path flat = dir_.path() / "flat.pdf";
      ASSERT_EQ(run_command({"qpdf", file_.string(), "--rotate=+270:1", "--rotate=+180:2", "--rotate=+90:3",
                             "--flatten-rotation", "--", flat.string()})
                    .exit_code,
                0);
      file_ = flat;
    }
    if (v.turn != Turn::AsStored) {
      const fs::path turned = dir_.path() / "turned.pdf";
      ASSERT_EQ(run_command({"qpdf", file_.string(), "--rotate=+90:1", "--rotate=+180:2", "--rotate=+270:3", "--",
                             turned.string()})
                    .exit_code,
                0);
      file_ = turned;
    }
    if (v.cropped) {
      auto model = doc::doc_load(testsupport::read_bytes(file_));
      ASSERT_TRUE(model);
      const auto frames = doc::page_frames(*model);
      for (std::uint32_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i]);
        const Rect box = frames[i]->box;
        ASSERT_TRUE(doc::doc_set_crop_box(*model, i, {box.x0 + 15, box.y0 + 25, box.x1 - 35, box.y1 - 45}));
      }
      auto saved = doc::doc_save_incremental(*model);
      ASSERT_TRUE(saved);
      file_ = dir_.path() / "cropped.pdf";
      testsupport::write_bytes(file_, *saved);
    }
    auto model = doc::doc_load(testsupport::read_bytes(file_));
    ASSERT_TRUE(model);
    model_ = std::move(*model);
    auto opened = session::session_open(state_, file_);
    ASSERT_TRUE(opened) << opened.error().message();
    info_ = *opened;
    ASSERT_GT(info_.page_count, 0u);
  }

  const engine::PdfEngine& engine() const { return *state_.engine; }

  TempDir dir_;
  session::SessionState state_{session::testing::real_engine(), std::make_unique<session::DiskFileStore>(),
                               dir_.path()};
  fs::path file_;
  std::optional<doc::DocModel> model_;  // of file_
  session::DocInfo info_;
};

// pdfinfo's rotation and CropBox of each page, in page order.
std::vector<PageFrame> pdfinfo_frames(const fs::path& file, int pages) {
  const auto result = run_command({"pdfinfo", "-box", "-f", "1", "-l", std::to_string(pages), file.string()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<PageFrame> frames(static_cast<std::size_t>(pages));
  const testsupport::Pattern rot(R"(Page +(\d+) rot: +(-?\d+))");
  const testsupport::Pattern crop(R"(Page +(\d+) CropBox: +([-0-9.]+) +([-0-9.]+) +([-0-9.]+) +([-0-9.]+))");
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) {
    std::optional<testsupport::Match> m;
    auto number = [&](int k) { return static_cast<float>(util::parse_f64((*m)[k]).value_or(NAN)); };
    if ((m = rot.search(line)))
      frames.at(static_cast<std::size_t>(number(1)) - 1).rotation = static_cast<std::int32_t>(number(2));
    else if ((m = crop.search(line)))
      frames.at(static_cast<std::size_t>(number(1)) - 1).box = Rect{number(2), number(3), number(4), number(5)};
  }
  return frames;
}

TEST_P(PageGeometry, EveryLayerGivesThePageTheFramePopplerReads) {
  const auto model_frames = doc::page_frames(*model_);
  const auto poppler_frames = pdfinfo_frames(file_, static_cast<int>(info_.page_count));
  ASSERT_EQ(info_.page_sizes.size(), info_.page_count);
  std::map<std::int32_t, int> rotations;
  for (std::uint32_t page = 0; page < info_.page_count; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    auto frame = engine().page_frame(info_.handle, page);
    ASSERT_TRUE(frame) << frame.error().message();
    ++rotations[frame->rotation];
    EXPECT_EQ(info_.page_sizes[page].frame(), *frame);
    EXPECT_EQ(model_frames.at(page), *frame);
    EXPECT_FLOAT_EQ(info_.page_sizes[page].width, frame->width());
    EXPECT_FLOAT_EQ(info_.page_sizes[page].height, frame->height());
    const PageFrame& theirs = poppler_frames.at(page);
    EXPECT_EQ(theirs.rotation, frame->rotation);
    for (auto [a, b] : {std::pair{theirs.box.x0, frame->box.x0},
                        {theirs.box.y0, frame->box.y0},
                        {theirs.box.x1, frame->box.x1},
                        {theirs.box.y1, frame->box.y1}})
      EXPECT_NEAR(a, b, 0.006);  // pdfinfo writes two decimals
  }
  if (GetParam().turn != Turn::AsStored || std::string(GetParam().file).find("habibi") != std::string::npos) {
    EXPECT_EQ(rotations.size(), 4u) << "every turn is tried";
  }
  if (GetParam().cropped) {
    EXPECT_NE(info_.page_sizes[0].box.x0, 0) << "the box is off the origin";
  }
}

TEST_P(PageGeometry, WordsShowWherePdftotextPutsThem) {
  for (std::uint32_t page = 0; page < info_.page_count; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const PageFrame frame = info_.page_sizes[page].frame();
    auto chars = engine().page_chars(info_.handle, page);
    auto boxes = engine().char_boxes(info_.handle, page);
    ASSERT_TRUE(chars && boxes);
    const std::vector<PopplerText> words = poppler_words(file_, static_cast<int>(page));
    ASSERT_FALSE(words.empty());

    // All the ink: every character box against every word box.
    std::optional<Rect> ours;
    for (const engine::CharBox& box : *boxes) {
      if (box.char_index >= chars->size() || pagetext::is_white_space((*chars)[box.char_index])) continue;
      const Rect r = user_rect_of(box);
      if (r.width() <= 0 || r.height() <= 0) continue;
      ours = ours ? cover(*ours, r) : r;
    }
    ASSERT_TRUE(ours);
    ShownBox theirs = words[0].box;
    for (const PopplerText& word : words) {
      theirs = {std::min(theirs.left, word.box.left), std::min(theirs.top, word.box.top),
                std::max(theirs.right, word.box.right), std::max(theirs.bottom, word.box.bottom)};
    }
    EXPECT_TRUE(near_box(shown(frame, *ours), theirs));
    if (!GetParam().latin) continue;

    // Word by word: each word both tools find once on the page.
    const std::string text = pagetext::to_utf8(*chars);
    if (text.size() != chars->size()) continue;  // the page has more than ASCII; offsets differ
    std::map<std::string, int> poppler_count;
    for (const PopplerText& word : words) ++poppler_count[word.text];
    int compared = 0;
    for (const PopplerText& word : words) {
      if (!plain_word(word.text) || poppler_count[word.text] != 1) continue;
      const testsupport::Pattern whole("(^|[^A-Za-z0-9])" + word.text + "([^A-Za-z0-9]|$)");
      std::vector<std::size_t> at;
      for (const testsupport::Match& found : whole.all(text)) at.push_back(found.position(0) + found.length(1));
      if (at.size() != 1) continue;
      std::optional<Rect> box;
      for (const engine::CharBox& b : *boxes)
        if (b.char_index >= at[0] && b.char_index < at[0] + word.text.size())
          box = box ? cover(*box, user_rect_of(b)) : user_rect_of(b);
      ASSERT_TRUE(box) << word.text;
      EXPECT_TRUE(near_box(shown(frame, *box), word.box)) << word.text;
      ++compared;
    }
    EXPECT_GE(compared, 10);
  }
}

// Drags over one line, and over two lines of a paragraph, from the top left to the bottom right
// of their box as shown: the selection must read what pdftotext reads in that area. Two lines
// tell the corners apart on a turned page (a drag from the wrong corners selects a line's end
// and the next line's start, or nothing); one line checks the ends. Lines that pdftotext cannot
// read alone (rows of a table packed closer than its area's margin) are passed over. Pairs only
// where lines follow each other as shown: the engine orders a page's lines top to bottom as
// shown, which is not their order where a page turns its text sideways.
TEST_P(PageGeometry, LinesDraggedOverSelectWhatPdftotextReadsThere) {
  // A right-to-left line starts at its right end, which a drag from the top left does not name.
  if (!GetParam().latin) GTEST_SKIP() << "right-to-left text";
  int pairs = 0;
  for (std::uint32_t page = 0; page < info_.page_count; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const PageFrame frame = info_.page_sizes[page].frame();
    const PageFrame media = util::page_frame(frame.rotation, doc::doc_page_media_box(*model_, page).value());
    const std::vector<PopplerText> lines = poppler_lines(file_, static_cast<int>(page));
    ASSERT_FALSE(lines.empty());

    // What pdftotext reads in a box as shown: the characters wholly inside its area, here the
    // box a point wider, which it measures on the whole MediaBox turned (its -cropbox moves the
    // boxes it writes, not the area it reads).
    auto pdftotext_reads = [&](const Rect& user) {
      const Rect on_media = media.displayed_rect(user);
      const int x = static_cast<int>(std::floor(on_media.x0)) - 1;
      const int y = static_cast<int>(std::floor(media.height() - on_media.y1)) - 1;
      const int w = static_cast<int>(std::ceil(on_media.x1)) + 1 - x;
      const int h = static_cast<int>(std::ceil(media.height() - on_media.y0)) + 1 - y;
      std::string area;
      for (const std::string& l :
           poppler({"-x", std::to_string(x), "-y", std::to_string(y), "-W", std::to_string(w), "-H", std::to_string(h)},
                   file_, static_cast<int>(page)))
        area += l + "\n";
      return collapsed(area);
    };
    auto user_box = [&](const ShownBox& box) {
      const Point a = frame.to_user({static_cast<float>(box.left), frame.height() - static_cast<float>(box.top)});
      const Point b = frame.to_user({static_cast<float>(box.right), frame.height() - static_cast<float>(box.bottom)});
      return std::pair{a, b};  // the top left and the bottom right as shown
    };
    // One drag: true when it was compared.
    auto drag = [&](const ShownBox& box, const std::string& text) {
      const auto [from, to] = user_box(box);
      const std::string theirs = pdftotext_reads(Rect{from.x, from.y, to.x, to.y});
      if (theirs != collapsed(text)) return false;
      auto selection = select_text(engine(), {info_.handle, page, from.x, from.y, to.x, to.y});
      EXPECT_TRUE(selection) << selection.error().message();
      if (!selection) return true;
      EXPECT_EQ(collapsed(selection->text), theirs);
      EXPECT_FALSE(selection->quads.empty());
      return true;
    };

    int singles = 0;
    for (std::size_t k = 0; k < lines.size() && singles < 3; k += std::max<std::size_t>(1, lines.size() / 5))
      if (drag(lines[k].box, lines[k].text)) ++singles;
    EXPECT_GE(singles, 2);
    int page_pairs = 0;
    for (std::size_t k = 0; GetParam().paragraphs && k + 1 < lines.size() && page_pairs < 2; ++k) {
      const PopplerText& a = lines[k];
      const PopplerText& b = lines[k + 1];
      if (a.block != b.block || a.text.find(' ') == std::string::npos || b.text.find(' ') == std::string::npos)
        continue;
      const ShownBox both{std::min(a.box.left, b.box.left), std::min(a.box.top, b.box.top),
                          std::max(a.box.right, b.box.right), std::max(a.box.bottom, b.box.bottom)};
      if (drag(both, a.text + " " + b.text)) ++page_pairs;
    }
    pairs += page_pairs;
  }
  if (GetParam().paragraphs) {
    EXPECT_GE(pairs, 2 * static_cast<int>(info_.page_count));
  }
}

// Where the document layer reads a page otherwise than the engine shows it (a /Rotate written
// as a real, a CropBox that leaves less than a point), the document reply gives the engine's
// frame, so the page's boxes land where its bitmap shows them.
TEST(PageGeometryReply, PagesTheModelReadsOtherwiseTakeTheEnginesFrame) {
  TempDir dir;
  session::SessionState state{session::testing::real_engine(), std::make_unique<session::DiskFileStore>(), dir.path()};
  const fs::path file = dir.path() / "odd.pdf";
  testsupport::write_bytes(
      file, testsupport::build_pdf({
                {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
                {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 500] /Rotate 90.0 >>"},
                {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 500] /CropBox [10 20 10.5 400] >>"},
                {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 500] /CropBox [10 20 110 220] /Rotate 270 >>"},
            }));
  auto model = doc::doc_load(testsupport::read_bytes(file));
  ASSERT_TRUE(model);
  ASSERT_EQ(doc::page_frames(*model),
            (std::vector<std::optional<PageFrame>>{PageFrame{0, {0, 0, 300, 500}}, PageFrame{0, {0, 0, 300, 500}},
                                                   PageFrame{270, {10, 20, 110, 220}}}));
  auto info = session::session_open(state, file);
  ASSERT_TRUE(info) << info.error().message();
  ASSERT_EQ(info->page_sizes.size(), 3u);
  for (std::uint32_t page = 0; page < 3; ++page) {
    auto shown = state.engine->page_frame(info->handle, page);
    ASSERT_TRUE(shown);
    EXPECT_EQ(info->page_sizes[page].frame(), *shown) << page;
  }
  EXPECT_EQ(info->page_sizes[0], (session::PageSizeDto{500, 300, 90, {0, 0, 300, 500}}));
  EXPECT_EQ(info->page_sizes[1], (session::PageSizeDto{0.5f, 380, 0, {10, 20, 10.5f, 400}}));
  EXPECT_EQ(info->page_sizes[2], (session::PageSizeDto{200, 100, 270, {10, 20, 110, 220}}));
}

INSTANTIATE_TEST_SUITE_P(Corpus, PageGeometry, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellum::services
