// Redacting a word wherever it shows in a text file of 100, 1,000, 2,000 and 10,000 pages (5.75
// areas a page), whole process against whole process: open_document, redact_areas_cmd with the scan's
// quads of the word on every page (every page's areas in one pass, a full rewrite, then the
// read-back check) and save_document_as in one run of vellumcraft-dispatch, beside mutool run
// adding a Redact annotation per area, applying them and saving, on the same input in the same
// run. Each size prints both times, both peak memories and their ratios. Then 1,000 and 10,000
// areas on one page the same way.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/services/redaction.hpp"
#include "vellum/session/lifecycle.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum::bench;

constexpr const char* kWord = "meaning";
constexpr int kLongestFile = 10000;

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "redact bench: %s\n", why.c_str());
  std::exit(1);
}

// The scan's quads of the word, through a session over the run's engine.
std::vector<vellum::services::RedactArea> scan_areas(const fs::path& file) {
  const vellum::engine::PdfEngine& engine = shared_engine();
  std::shared_ptr<const vellum::engine::PdfEngine> shared(&engine, [](const vellum::engine::PdfEngine*) {});
  fs::create_directories(scratch() / "session");
  vellum::session::SessionState state(shared, std::make_unique<vellum::session::DiskFileStore>(),
                                      scratch() / "session");
  auto opened = vellum::session::session_open(state, file);
  if (!opened) stop(opened.error().message());
  auto scan = vellum::services::scan_for_redaction(engine, engine, {opened->handle, {}, {kWord}, true, true});
  if (!scan) stop(scan.error().message());
  std::vector<vellum::services::RedactArea> found;
  for (const auto& c : scan->candidates)
    for (const auto& q : c.quads) found.push_back({c.page_index, q});
  vellum::session::session_close(state, opened->handle);
  return found;
}

// mupdf's own redaction through its scripting, the same rectangles (mupdf's page space has its
// origin at the top left, y down; these pages are not turned and start at 0 0).
fs::path peer_script() {
  const fs::path script = scratch() / "redact.js";
  const std::string text =
      "var doc = new PDFDocument(scriptArgs[0]);\n"
      "var areas = JSON.parse(read(scriptArgs[2]));\n"
      "var byPage = {};\n"
      "for (var i = 0; i < areas.length; i++) { var a = areas[i]; (byPage[a[0]] = byPage[a[0]] || []).push(a); }\n"
      "for (var p in byPage) {\n"
      "  var page = doc.loadPage(Number(p));\n"
      "  var h = page.bound()[3];\n"
      "  var list = byPage[p];\n"
      "  for (var j = 0; j < list.length; j++) {\n"
      "    var r = list[j];\n"
      "    var annot = page.createAnnotation('Redact');\n"
      "    annot.setRect([r[1], h - r[4], r[3], h - r[2]]);\n"
      "  }\n"
      "  page.applyRedactions();\n"
      "}\n"
      "doc.save(scriptArgs[1], '');\n";
  write_file(script, Bytes(text.begin(), text.end()));
  return script;
}

// Redacts the areas of the file and saves as, ours and mutool's, and reports both.
void redact_and_save_as(benchmark::State& state, const fs::path& file,
                        const std::vector<vellum::services::RedactArea>& areas, const std::string& label,
                        int full_runs = 3) {
  nlohmann::json list = nlohmann::json::array();
  nlohmann::json request_areas = nlohmann::json::array();
  for (const auto& a : areas) {
    list.push_back({a.page_index, a.rect.x0, a.rect.y0, a.rect.x1, a.rect.y1});
    request_areas.push_back({{"pageIndex", a.page_index}, {"rect", {a.rect.x0, a.rect.y0, a.rect.x1, a.rect.y1}}});
  }
  const fs::path areas_json = scratch() / "areas.json";
  const std::string areas_text = list.dump();
  write_file(areas_json, Bytes(areas_text.begin(), areas_text.end()));
  const fs::path out = scratch() / "redacted.pdf";
  const nlohmann::json request = {
      {"request", {{"handle", kFirstHandle}, {"areas", request_areas}, {"color", {1, 1, 1}}}}};
  const std::string lines = open_line(file) + call_line("redact_areas_cmd", request.dump()) +
                            call_line("save_document_as", "{\"handle\":" + std::to_string(kFirstHandle + 1) +
                                                              ",\"path\":" + json_path(out) + "}");
  const fs::path script = peer_script();
  const int runs = repetitions(full_runs);
  ProcessRun ours;
  ProcessRun mutool;
  auto fresh = [&] {
    std::error_code ignored;
    fs::remove(out, ignored);
  };
  for (auto _ : state) {
    ours = median_run(runs, [&] {
      fresh();
      return Command{{dispatch_program()}, lines};
    });
    mutool = median_run(runs, [&] {
      fresh();
      return Command{{"mutool", "run", script.string(), file.string(), out.string(), areas_json.string()}};
    });
  }
  if (!check_answers(ours)) state.SkipWithError(ours.output.substr(0, 300).c_str());
  state.counters["areas"] = static_cast<double>(areas.size());
  set_counters(state, ours, mutool);
  report(label, ours, "mutool run applyRedactions", mutool, "time <= 1.0x");
}

// The grown file's pages are copies of the source's four, so every page's areas are those the
// scan finds on its copy in the four-page file: a scan of the long file itself stops at the
// candidate limit long before its last page.
std::vector<vellum::services::RedactArea> areas_on_every_page(int pages) {
  constexpr std::uint32_t kSourcePages = 4;
  const auto source_areas = scan_areas(grown_file(Growth::Separate, static_cast<int>(kSourcePages)));
  std::vector<vellum::services::RedactArea> areas;
  for (std::uint32_t page = 0; page < static_cast<std::uint32_t>(pages); ++page)
    for (const auto& area : source_areas)
      if (area.page_index == page % kSourcePages) areas.push_back({page, area.rect});
  return areas;
}

void BM_RedactWordAndSaveAs(benchmark::State& state, int pages) {
  const fs::path file = grown_file(Growth::Separate, pages);
  const auto areas = areas_on_every_page(pages);
  // A run of the longest file takes a minute or more each side: one run each.
  redact_and_save_as(state, file, areas,
                     "redact a word on every page (" + std::to_string(areas.size()) + " areas) and save as, " +
                         std::to_string(pages) + " pages",
                     pages >= kLongestFile ? 1 : 3);
}

// Many areas on one page: a grid of small boxes over the first page, so the work per area on a
// page shows (it must stay flat as the areas grow).
void BM_ManyAreasOnOnePage(benchmark::State& state, int count) {
  const fs::path file = grown_file(Growth::Separate, 1);
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  std::vector<vellum::services::RedactArea> areas;
  for (int i = 0; i < count; ++i) {
    const float x = 36.0f + 540.0f * static_cast<float>(i % side) / static_cast<float>(side);
    const float y = 36.0f + 720.0f * static_cast<float>(i / side) / static_cast<float>(side);
    areas.push_back({0, {x, y, x + 2.0f, y + 2.0f}});
  }
  redact_and_save_as(state, file, areas, "redact " + std::to_string(count) + " areas on one page and save as");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = short_mode() ? std::vector<int>{20} : std::vector<int>{100, 1000, 2000, kLongestFile};
  for (int pages : sizes) {
    benchmark::RegisterBenchmark(("RedactWordAndSaveAs/" + std::to_string(pages)).c_str(), BM_RedactWordAndSaveAs,
                                 pages)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  const std::vector<int> counts = short_mode() ? std::vector<int>{100} : std::vector<int>{1000, 10000};
  for (int count : counts) {
    benchmark::RegisterBenchmark(("ManyAreasOnOnePage/" + std::to_string(count)).c_str(), BM_ManyAreasOnOnePage, count)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_scratch();
  return 0;
}
