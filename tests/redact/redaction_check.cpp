/*
 * Runs a redaction case end to end on the real engine and turns whatever goes wrong into test
 * failures. The case's bytes go to a temporary folder and are opened in a session; the areas come
 * from the case or, if it has none, from a scan for the marker. The redaction is read back, undone
 * and redone, and then described in a JSON spec for a Python script, whose findings are reported
 * one by one. The redacted bytes stay in one file-wide variable, so a test must fetch them before
 * the next case runs.
 */
#include "redaction_check.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <memory>

#include "vellum/session/detail/locks.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/util/page_frame.hpp"

namespace vellum::redact_tests {

namespace ts = vellum::testsupport;

namespace {
std::vector<std::uint8_t> g_last;
}  // namespace

// The engine is started once, on the first call, and shared by all later ones. A start that throws
// leaves the static unset, so the next call tries again. An empty VELLUM_PDFIUM_DIR counts as
// unset.
std::shared_ptr<const engine::PdfEngine> real_engine() {
  static const std::shared_ptr<const engine::PdfEngine> shared = [] {
    std::optional<fs::path> folder;
    if (const char* env = std::getenv("VELLUM_PDFIUM_DIR"); env && *env) {
      folder = fs::path(env);
    } else {
      folder = engine::locate_pdfium_folder();
    }
    auto spawned = engine::spawn_engine_thread(folder);
    if (!spawned) throw std::runtime_error("the engine did not start: " + spawned.error().message());
    auto* handle = new engine::EngineHandle(std::move(*spawned));
    // The deleter does nothing: the handle lives until the process ends, so no static destroyed
    // late can find the engine gone.
    return std::shared_ptr<const engine::PdfEngine>(handle, [](const engine::PdfEngine*) {});
  }();
  return shared;
}

namespace {

// The path is copied out while the documents are locked. An unknown handle gives an empty path.
fs::path working_path(session::SessionState& state, session::Handle handle) {
  auto docs = session::detail::docs_lock(state).lock();
  auto it = docs->find(handle);
  return it == docs->end() ? fs::path() : it->second.working_path;
}

// A rectangle as the renderers see the page: displayed points from the top left.
nlohmann::json shown(const session::PageSizeDto& page, const util::Rect& user) {
  const util::Rect d = page.frame().displayed_rect(user);
  // User space counts y upwards, so the top edge comes from y1: on a page 792 high, a displayed
  // rectangle from y 690 to 715 becomes 77 to 102.
  return {d.x0, page.height - d.y1, d.x1, page.height - d.y0};
}

std::string hex_of(const std::string& text, bool upper) {
  static constexpr char kUpper[] = "0123456789ABCDEF", kLower[] = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned, since a negative char would index outside the digit tables.
  // "K" (0x4B) gives "4B" or "4b".
  for (unsigned char c : text) {
    out += (upper ? kUpper : kLower)[c >> 4];
    out += (upper ? kUpper : kLower)[c & 15];
  }
  return out;
}

std::size_t count_of(const std::vector<std::uint8_t>& bytes, std::string_view what) {
  std::size_t n = 0;
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The search moves on by one byte, so overlapping matches count too: "aa" is found twice in
  // "aaa".
  for (std::size_t at = all.find(what); at != std::string_view::npos; at = all.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

std::vector<std::uint8_t> last_redacted() { return g_last; }

// The samples an area touches, as left, top, right, bottom, with rows counted from the top and the
// last two exclusive. Rounding goes outwards, so a sample touched in part is included. With 10 by
// 10 samples on a 50-point square at (100, 200), the area 112 to 121 by 203 to 214 gives {2, 7, 5,
// 10}.
std::array<int, 4> covered_samples(const util::Rect& a, const Placement& p) {
  const util::Rect r = a.normalised();
  auto clamp = [](double v, int limit) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit))); };
  return {clamp(std::floor((r.x0 - p.x) / p.width * p.samples_wide), p.samples_wide),
          clamp(std::floor((p.y + p.height - r.y1) / p.height * p.samples_high), p.samples_high),
          clamp(std::ceil((r.x1 - p.x) / p.width * p.samples_wide), p.samples_wide),
          clamp(std::ceil((p.y + p.height - r.y0) / p.height * p.samples_high), p.samples_high)};
}

// The way back from sample indices to user space, with rows flipped again: {2, 7, 5, 10} in the
// same placement gives 110 to 125 by 200 to 215, a little more than the area it came from.
util::Rect sample_block(const std::array<int, 4>& b, const Placement& p) {
  const double sw = p.width / p.samples_wide, sh = p.height / p.samples_high;
  return {static_cast<float>(p.x + b[0] * sw), static_cast<float>(p.y + p.height - b[3] * sh),
          static_cast<float>(p.x + b[2] * sw), static_cast<float>(p.y + p.height - b[1] * sh)};
}

// A failed open or scan gives an empty list, just as no match does, so callers must check the
// size. A match with several quads gives one area for each.
std::vector<services::RedactArea> marker_areas(const fs::path& file, const std::string& marker) {
  ts::TempDir dir;
  session::SessionState state(real_engine(), std::make_unique<session::DiskFileStore>(), dir.path());
  auto opened = session::session_open(state, file);
  if (!opened) return {};
  std::vector<services::RedactArea> areas;
  auto scan = services::scan_for_redaction(*state.engine, *state.engine, {opened->handle, {}, {marker}, true, false});
  if (scan) {
    for (const auto& candidate : scan->candidates)
      for (const util::Rect& quad : candidate.quads) areas.push_back({candidate.page_index, quad});
  }
  session::session_close(state, opened->handle);
  return areas;
}

void check_redaction(const RedactionCase& c) {
  // Cleared first, because a failed ASSERT only leaves this function: the caller runs on and must
  // not take an earlier case's bytes for this one's.
  g_last.clear();
  ts::TempDir dir;
  const fs::path before = dir / "before.pdf";
  ts::write_bytes(before, c.pdf);
  session::SessionState state(real_engine(), std::make_unique<session::DiskFileStore>(), dir / "run");
  fs::create_directories(dir / "run");
  auto opened = session::session_open(state, before);
  ASSERT_TRUE(opened) << c.name << ": " << opened.error().message();

  std::vector<services::RedactArea> areas = c.areas;
  if (areas.empty()) {
    areas = marker_areas(before, kMarker);
    ASSERT_FALSE(areas.empty()) << c.name << ": the scan finds no " << kMarker;
  } else if (c.text_found) {
    EXPECT_FALSE(marker_areas(before, kMarker).empty()) << c.name << ": the engine should read the marker first";
  }

  const fs::path working = working_path(state, opened->handle);
  // Read before the redaction, which changes the file at this same path; undo is compared with
  // these bytes.
  const auto unredacted = ts::read_bytes(working);
  // The redaction read back against the document as it was: both halves, nothing under the
  // areas and everything beside them as it was.
  auto checked = services::redact_and_check(state, opened->handle, areas, c.fill);
  ASSERT_TRUE(checked) << c.name << ": " << checked.error().message();
  const session::DocInfo* redacted = &checked->document;
  EXPECT_TRUE(checked->still_readable.empty())
      << c.name << ": " << checked->still_readable.size() << " areas still readable";
  // A case that sets neither flag makes no claim about what lies outside its areas.
  if (c.changes_outside) {
    EXPECT_FALSE(checked->changed_outside.empty()) << c.name << ": the check misses what changed outside the areas";
  } else if (c.text_kept_outside) {
    EXPECT_TRUE(checked->changed_outside.empty())
        << c.name << ": something outside the areas changed on " << checked->changed_outside.size() << " pages";
  }
  std::vector<redact::WholeRemoval> whole;
  for (const services::RemovedWhole& removed : checked->removed_whole)
    if (std::find(whole.begin(), whole.end(), removed.kind) == whole.end()) whole.push_back(removed.kind);
  // The kinds are compared as a sorted list without repeats, so a case must list its own that way.
  std::sort(whole.begin(), whole.end());
  EXPECT_EQ(whole, c.removed_whole) << c.name << ": what the reply says went whole beside the areas";

  const auto after_bytes = ts::read_bytes(working);
  g_last = after_bytes;
  const fs::path after = dir / "after.pdf";
  ts::write_bytes(after, after_bytes);
  EXPECT_TRUE(ts::passes_qpdf_check(before, after)) << c.name;
  EXPECT_EQ(count_of(after_bytes, "%%EOF"), 1u) << c.name << ": a full rewrite has one revision";

  // Undo gives the file before the redaction back byte for byte; redo the redacted one.
  auto undone = session::session_undo(state, redacted->handle);
  ASSERT_TRUE(undone) << c.name;
  EXPECT_EQ(ts::read_bytes(working), unredacted) << c.name << ": undo";
  auto redone = session::session_redo(state, undone->handle);
  ASSERT_TRUE(redone) << c.name;
  EXPECT_EQ(ts::read_bytes(working), after_bytes) << c.name << ": redo";

  nlohmann::json spec;
  spec["before"] = before.string();
  spec["after"] = after.string();
  spec["workdir"] = dir.path().string();
  spec["fill"] = {c.fill[0], c.fill[1], c.fill[2]};
  spec["pixels"] = c.pixels;
  spec["grep_expected"] = c.grep_expected;
  spec["text_markers"] = {kMarker};
  for (const std::string& text : c.text_markers) spec["text_markers"].push_back(text);
  const std::string marker = kMarker;
  std::string two_byte;
  // Each character after a zero byte, as in two-byte strings: "AB" becomes 00 41 00 42. The zero
  // is built by count because the literal "\0" would be an empty string.
  for (char ch : marker) two_byte += std::string(1, '\0') + ch;
  spec["grep_markers"] = {marker,   hex_of(marker, true),   hex_of(marker, false),
                          two_byte, hex_of(two_byte, true), hex_of(two_byte, false)};
  // These must be valid UTF-8, or the dump of the spec throws.
  for (const std::string& bytes : c.grep_markers) spec["grep_markers"].push_back(bytes);
  spec["areas"] = nlohmann::json::array();
  for (const auto& area : areas) {
    const auto& page = opened->page_sizes.at(area.page_index);
    const util::Rect user = area.rect.normalised();
    spec["areas"].push_back(
        {{"page", area.page_index}, {"rect", shown(page, area.rect)}, {"user", {user.x0, user.y0, user.x1, user.y1}}});
  }
  spec["exceptions"] = nlohmann::json::array();
  std::vector<Exception> exceptions = c.exceptions;
  spec["images"] = nlohmann::json::array();
  for (const auto& i : c.images) {
    const auto block = covered_samples(i.area, i.placement);
    spec["images"].push_back({{"page", i.page},
                              {"before_index", i.before_index},
                              {"after_index", i.after_index},
                              {"covered", block},
                              {"fill", i.fill},
                              {"lossy", i.lossy}});
    // The block of whole samples reaches past the area, so the pixels there may change and are
    // listed as an exception.
    exceptions.push_back({i.page, sample_block(block, i.placement), "a touched sample is filled whole"});
  }
  for (const auto& e : exceptions) {
    spec["exceptions"].push_back(
        {{"page", e.page}, {"rect", shown(opened->page_sizes.at(e.page), e.rect)}, {"why", e.why}});
  }
  spec["gone_fields"] = c.gone_fields;
  spec["kept_annotations"] = c.kept_annotations;
  const fs::path spec_path = dir / "spec.json";
  ts::write_bytes(spec_path, [&] {
    const std::string text = spec.dump();
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }());
  const auto run = ts::run_command({"/usr/bin/python3", VELLUM_REDACTION_CHECKS, spec_path.string()});
  // The exit code tells only whether the script ran through; what it found comes as a JSON array
  // on its output.
  ASSERT_EQ(run.exit_code, 0) << c.name << ": " << run.err;
  // VELLUM_KEEP_REDACTION_FILES=<folder> keeps each case's files there, for a look at a failure.
  if (const char* keep = std::getenv("VELLUM_KEEP_REDACTION_FILES"); keep && *keep) {
    std::string folder = c.name;
    // "a filled field" becomes "a_filled_field". Names that differ only in punctuation share a
    // folder, where the later case overwrites files of the same name.
    for (char& ch : folder) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    fs::create_directories(fs::path(keep) / folder);
    // Only the top level is copied, so the session's own "run" folder stays out.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.is_regular_file())
        fs::copy_file(entry.path(), fs::path(keep) / folder / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
    }
  }
  const auto found = nlohmann::json::parse(run.out);
  for (const auto& problem : found) ADD_FAILURE() << c.name << ": " << problem.get<std::string>();
}

}  // namespace vellum::redact_tests
