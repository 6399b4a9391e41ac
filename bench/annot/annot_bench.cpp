// The annotation-list reload the page runs after every change, whole process against whole
// process: open_document and one list_page_annotations per page in one run of
// vellumcraft-dispatch, on a 2,000-page file with 10 annotations a page of every kind, beside a
// `mutool run` script that opens the same file and lists every page's annotations (type, rect,
// contents).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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
  const auto source = bench::read_file(bench::grown_file(bench::Growth::Separate, pages));
  auto model = doc::doc_load(source);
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
  std::string lines = bench::open_line(file);
  for (int page = 0; page < pages; ++page) {
    lines += bench::call_line("list_page_annotations", "{\"handle\":" + std::to_string(bench::kFirstHandle) +
                                                           ",\"pageIndex\":" + std::to_string(page) + "}");
  }
  const int runs = bench::repetitions(5);
  bench::ProcessRun ours;
  bench::ProcessRun mutool;
  for (auto _ : state) {
    ours = bench::median_run(runs, [&] { return bench::Command{{bench::dispatch_program()}, lines}; });
    mutool = bench::median_run(runs, [&] {
      return bench::Command{{"mutool", "run", mutool_script().string(), file.string()}};
    });
  }
  if (!bench::check_answers(ours)) {
    state.SkipWithError(ours.output.substr(0, 300).c_str());
    return;
  }
  bench::set_counters(state, ours, mutool);
  bench::report("open and list every page's annotations, " + std::to_string(pages) + " pages x " +
                    std::to_string(kAnnotationsPerPage),
                ours, "mutool run (open and list)", mutool, "time <= 1.0x");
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
