// The annotation-list reload the page runs after every change: one list_page_annotations per
// page through the application's dispatcher (a real SessionState over the real engine), on a
// 2,000-page file with 10 annotations a page of every kind, beside a `mutool run` script that
// lists every page's annotations (type, rect, contents) of the same file in the same run.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_dispatch.hpp"
#include "bench_support.hpp"
#include "vellum/annot/annotation.hpp"
#include "vellum/doc/model.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum;

constexpr int kAnnotationsPerPage = 10;

// The ten annotations of a page: the seven kinds, three of them twice, with contents.
annot::NewAnnotation annotation(int i) {
  const float x = 40.0f + 50.0f * static_cast<float>(i);
  const util::Rect rect{x, 40, x + 40, 80};
  annot::NewAnnotation a{rect, {0.2f, 0.4f, 0.9f}, 0.5f, "note " + std::to_string(i), "D:20240101000000Z", {}};
  switch (i % 7) {
    case 0: a.kind = annot::Highlight{{rect}}; break;
    case 1: a.kind = annot::Underline{{rect}}; break;
    case 2: a.kind = annot::StrikeOut{{rect}}; break;
    case 3: a.kind = annot::FreeText{"Comment " + std::to_string(i), 10}; break;
    case 4: a.kind = annot::Ink{{{{x, 50}, {x + 20, 70}, {x + 40, 50}}}}; break;
    case 5: a.kind = annot::Square{1, std::nullopt}; break;
    default: a.kind = annot::Circle{1, annot::Color{1, 1, 0}}; break;
  }
  return a;
}

fs::path annotated_file(int pages) {
  const fs::path file = bench::scratch() / ("annotated-" + std::to_string(pages) + ".pdf");
  if (fs::exists(file)) return file;
  auto model = doc::doc_load(bench::read_file(bench::grown_file(bench::Growth::Shared, pages)));
  if (!model) throw std::runtime_error(model.error().message());
  for (int page = 0; page < pages; ++page) {
    for (int i = 0; i < kAnnotationsPerPage; ++i) {
      auto built = annot::build_annotation(*model, static_cast<std::uint32_t>(page), annotation(i));
      if (!built) throw std::runtime_error(built.error().message());
    }
  }
  auto bytes = doc::doc_save_full(*model);
  if (!bytes) throw std::runtime_error(bytes.error().message());
  bench::write_file(file, *bytes);
  return file;
}

fs::path mutool_script() {
  const fs::path script = bench::scratch() / "list-annotations.js";
  std::ofstream(script) << "var doc = new Document(scriptArgs[0]);\n"
                           "var lines = [];\n"
                           "for (var i = 0, n = doc.countPages(); i < n; i++) {\n"
                           "  var annots = doc.loadPage(i).getAnnotations();\n"
                           "  for (var j = 0; j < annots.length; j++) {\n"
                           "    var a = annots[j];\n"
                           "    lines.push(a.getType() + ' ' + a.getObject().get('Rect') + ' ' + a.getContents());\n"
                           "  }\n"
                           "}\n"
                           "print(lines.length);\n";
  return script;
}

void BM_ReloadEveryPageAnnotationList(benchmark::State& state) {
  const int pages = bench::short_mode() ? 100 : 2000;
  const fs::path file = annotated_file(pages);
  bench::Dispatcher backend;
  auto opened = backend.call("open_document", {{"path", file.string()}, {"password", nullptr}});
  if (!opened.ok) {
    state.SkipWithError(opened.json.c_str());
    return;
  }
  const auto handle = nlohmann::json::parse(opened.json).at("handle").get<std::uint64_t>();
  std::size_t listed = 0;
  double ours = -1;
  for (auto _ : state) {
    ours = bench::best_seconds(bench::repetitions(5), [&] {
      listed = 0;
      for (int page = 0; page < pages; ++page) {
        auto answer = backend.call("list_page_annotations", {{"handle", handle}, {"pageIndex", page}});
        if (!answer.ok) throw std::runtime_error(answer.json);
        listed += nlohmann::json::parse(answer.json).size();
      }
    });
  }
  if (listed != static_cast<std::size_t>(pages * kAnnotationsPerPage)) {
    state.SkipWithError("the listing missed annotations");
    return;
  }
  const double mutool = bench::best_command(bench::repetitions(3), {"mutool", "run", mutool_script().string(), file.string()});
  bench::report_ratio("list every page's annotations, " + std::to_string(pages) + " pages x " +
                          std::to_string(kAnnotationsPerPage) + ", one list_page_annotations a page",
                      ours, "mutool run (open and list)", mutool);
  state.SetLabel(std::to_string(pages) + " pages, " + std::to_string(listed) + " annotations");
  backend.call("close_document", {{"handle", handle}});
}
BENCHMARK(BM_ReloadEveryPageAnnotationList)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::remove_scratch();
  return 0;
}
