// Redacting a word wherever it shows in a 200-page text file: the scan's quads of the word on
// every page, each redacted with redact_area, then a full save; beside mutool run adding a
// Redact annotation per area, applying them and saving, on the same input in the same run.
// Reports the time ratio (ours over mutool's).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/redact/page.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/session/redaction.hpp"

namespace {

namespace fs = std::filesystem;
using vellum::bench::Bytes;

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "redact bench: %s\n", why.c_str());
  std::exit(1);
}

constexpr const char* kWord = "brown";

fs::path input_file;
std::vector<vellum::session::RedactArea> areas;

// The scan's quads of the word, through a session over the run's engine.
std::vector<vellum::session::RedactArea> scan_areas(const fs::path& file) {
  const vellum::engine::PdfEngine& engine = vellum::bench::shared_engine();
  std::shared_ptr<const vellum::engine::PdfEngine> shared(&engine, [](const vellum::engine::PdfEngine*) {});
  fs::create_directories(vellum::bench::scratch() / "session");
  vellum::session::SessionState state(shared, std::make_unique<vellum::session::DiskFileStore>(),
                                      vellum::bench::scratch() / "session");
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

Bytes redact_ours(const Bytes& file) {
  auto model = vellum::doc::doc_load(file);
  if (!model) stop(model.error().message());
  for (const auto& a : areas) {
    auto done = vellum::redact::redact_area(*model, a.page_index, vellum::session::normalize_rect(a.rect), {1, 1, 1});
    if (!done) stop(done.error().message());
  }
  auto saved = vellum::doc::doc_save_full(*model);
  if (!saved) stop(saved.error().message());
  return std::move(*saved);
}

void BM_RedactWord(benchmark::State& state) {
  const Bytes file = vellum::bench::read_file(input_file);
  for (auto _ : state) benchmark::DoNotOptimize(redact_ours(file));
}

// The peer: mupdf's own redaction through its scripting, the same rectangles (mupdf's page
// space has its origin at the top left, y down).
fs::path peer_script() {
  const fs::path script = vellum::bench::scratch() / "redact.js";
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
  vellum::bench::write_file(script, Bytes(text.begin(), text.end()));
  return script;
}

void report(int runs) {
  const Bytes file = vellum::bench::read_file(input_file);
  const double ours = vellum::bench::best_seconds(runs, [&] { benchmark::DoNotOptimize(redact_ours(file)); });
  nlohmann::json list = nlohmann::json::array();
  for (const auto& a : areas) list.push_back({a.page_index, a.rect.x0, a.rect.y0, a.rect.x1, a.rect.y1});
  const fs::path areas_json = vellum::bench::scratch() / "areas.json";
  const std::string text = list.dump();
  vellum::bench::write_file(areas_json, Bytes(text.begin(), text.end()));
  const fs::path out = vellum::bench::scratch() / "mutool-out.pdf";
  const double peer = vellum::bench::best_command(
      runs, {"mutool", "run", peer_script().string(), input_file.string(), out.string(), areas_json.string()});
  std::printf("areas: %zu over the pages of %s\n", areas.size(), input_file.filename().c_str());
  vellum::bench::report_ratio("redacting a word on every page and saving", ours, "mutool run applyRedactions", peer);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = vellum::bench::short_mode() ? 10 : 200;
  input_file = vellum::bench::scratch() / "text.pdf";
  vellum::bench::write_file(input_file, vellum::bench::generate_pdf(pages));
  areas = scan_areas(input_file);
  benchmark::RegisterBenchmark(("RedactWord/" + std::to_string(pages) + " pages").c_str(), BM_RedactWord)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report(vellum::bench::repetitions(3));
  vellum::bench::remove_scratch();
  return 0;
}
