// Redacting a word wherever it shows in a 200-page text file, whole process against whole
// process: open_document, redact_areas_cmd with the scan's quads of the word on every page (the
// areas redacted with redact_area, a full rewrite, then the still-readable check) and
// save_document_as in one run of vellumcraft-dispatch, beside mutool run adding a Redact
// annotation per area, applying them and saving, on the same input in the same run.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/session/redaction.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum::bench;

constexpr const char* kWord = "meaning";

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "redact bench: %s\n", why.c_str());
  std::exit(1);
}

// The scan's quads of the word, through a session over the run's engine.
std::vector<vellum::session::RedactArea> scan_areas(const fs::path& file) {
  const vellum::engine::PdfEngine& engine = shared_engine();
  std::shared_ptr<const vellum::engine::PdfEngine> shared(&engine, [](const vellum::engine::PdfEngine*) {});
  fs::create_directories(scratch() / "session");
  vellum::session::SessionState state(shared, std::make_unique<vellum::session::DiskFileStore>(), scratch() / "session");
  auto opened = vellum::session::session_open(state, file);
  if (!opened) stop(opened.error().message());
  auto scan = vellum::session::session_scan_for_redaction(engine, engine, {opened->handle, {}, {kWord}, true, true});
  if (!scan) stop(scan.error().message());
  std::vector<vellum::session::RedactArea> found;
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

void BM_RedactWordAndSaveAs(benchmark::State& state, int pages) {
  const fs::path file = grown_file(Growth::Separate, pages);
  const auto areas = scan_areas(file);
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
  const nlohmann::json request = {{"request", {{"handle", kFirstHandle}, {"areas", request_areas}, {"color", {1, 1, 1}}}}};
  const std::string lines =
      call_line("open_document", "{\"path\":" + json_path(file) + ",\"password\":null}") +
      call_line("redact_areas_cmd", request.dump()) +
      call_line("save_document_as", "{\"handle\":" + std::to_string(kFirstHandle + 1) + ",\"path\":" + json_path(out) + "}");
  const fs::path script = peer_script();
  const int runs = repetitions(3);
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
  report("redact a word on every page (" + std::to_string(areas.size()) + " areas) and save as, " +
             std::to_string(pages) + " pages",
         ours, "mutool run applyRedactions", mutool, "time <= 1.0x");
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = short_mode() ? 20 : 200;
  benchmark::RegisterBenchmark(("RedactWordAndSaveAs/" + std::to_string(pages)).c_str(), BM_RedactWordAndSaveAs, pages)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_scratch();
  return 0;
}
