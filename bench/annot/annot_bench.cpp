// The annotation-list reload the page runs after every change, whole process against whole
// process: open_document and one list_page_annotations per page in one run of
// vellumcraft-dispatch, on a 2,000-page file with 10 annotations a page of every kind, beside a
// `mutool run` script that opens the same file and lists every page's annotations (type, rect,
// contents). Then the same on LaTeX pages without annotations at 1,000 and 10,000 pages, both ways
// the window can ask (a call per page, or list_annotations_cmd once for all pages), the runs of
// the two taken in turn; and how long the back end stays busy after the first page of a
// 10,000-page file is painted, with the lists the window loads for a document it shows.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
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
  bench::PairedRuns both;
  for (auto _ : state) {
    both = bench::paired_median_runs(
        runs,
        [&] {
          return bench::Command{{bench::dispatch_program()}, lines};
        },
        [&] {
          return bench::Command{{"mutool", "run", mutool_script().string(), file.string()}};
        });
  }
  bench::ProcessRun& ours = both.ours;
  const bench::ProcessRun& mutool = both.peer;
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

enum class Asking { EveryPage, OneCall };

// The window's call (or calls) that list the annotations of every page.
std::string annotation_lines(Asking asking, int pages) {
  const std::string handle = std::to_string(bench::kFirstHandle);
  if (asking == Asking::OneCall)
    return bench::call_line("list_annotations_cmd",
                            "{\"handle\":" + handle + ",\"firstPage\":0,\"pageCount\":" + std::to_string(pages) + "}");
  std::string lines;
  for (int page = 0; page < pages; ++page)
    lines += bench::call_line("list_page_annotations",
                              "{\"handle\":" + handle + ",\"pageIndex\":" + std::to_string(page) + "}");
  return lines;
}

const char* asking_name(Asking asking) { return asking == Asking::OneCall ? "in one call" : "a call per page"; }

void BM_ListPagesWithoutAnnotations(benchmark::State& state, int pages, Asking asking) {
  const fs::path file = bench::grown_file(bench::Growth::Separate, pages);
  const std::string lines = bench::open_line(file) + annotation_lines(asking, pages);
  bench::PairedRuns both;
  for (auto _ : state) {
    both = bench::paired_median_runs(
        bench::repetitions(5),
        [&] {
          return bench::Command{{bench::dispatch_program()}, lines};
        },
        [&] {
          return bench::Command{{"mutool", "run", mutool_script().string(), file.string()}};
        });
  }
  if (!bench::check_answers(both.ours)) state.SkipWithError(both.ours.output.substr(0, 300).c_str());
  bench::set_counters(state, both.ours, both.peer);
  bench::report("open and list every page's annotations " + std::string(asking_name(asking)) + ", " +
                    std::to_string(pages) + " LaTeX pages without any",
                both.ours, "mutool run (open and list)", both.peer, "time <= 1.0x");
}

// Open, paint page 1, then what the window asks once a document is shown (its annotations, form
// fields, signatures and outline): the time from page 1's answer to the last answer is the time
// the back end stays busy after the first paint, every other command waiting meanwhile.
void BM_BusyAfterFirstPaint(benchmark::State& state, int pages, Asking asking) {
  const fs::path file = bench::grown_file(bench::Growth::Separate, pages);
  const std::string handle = "{\"handle\":" + std::to_string(bench::kFirstHandle) + "}";
  const std::string lines = bench::open_line(file) + bench::tile_line(bench::kFirstHandle, 0, 1000) +
                            annotation_lines(asking, pages) + bench::call_line("list_form_fields_cmd", handle) +
                            bench::call_line("list_signatures_cmd", handle) +
                            bench::call_line("document_outline_cmd", handle);
  std::vector<double> busy;
  bench::ProcessRun last;
  for (auto _ : state) {
    for (int i = 0; i < bench::repetitions(5); ++i) {
      last = bench::run_process({bench::dispatch_program()}, lines);
      if (!bench::check_answers(last) || last.line_seconds.size() < 2) break;
      busy.push_back(last.answered_seconds - last.line_seconds[1]);
    }
  }
  if (busy.empty()) {
    state.SkipWithError(last.output.substr(0, 300).c_str());
    return;
  }
  std::sort(busy.begin(), busy.end());
  const double median = busy[busy.size() / 2];
  state.counters["busy_s"] = median;
  std::printf(
      "busy after the first paint, %d LaTeX pages, annotations asked %s: %.4f s after page 1's answer "
      "(goal: <= 1 s)\n",
      pages, asking_name(asking), median);
  std::fflush(stdout);
}

void register_listing() {
  const std::vector<int> sizes = bench::short_mode() ? std::vector<int>{100} : std::vector<int>{1000, 10000};
  for (Asking asking : {Asking::EveryPage, Asking::OneCall}) {
    const std::string way = asking == Asking::OneCall ? "OneCall/" : "EveryPage/";
    for (int pages : sizes)
      benchmark::RegisterBenchmark(("ListPagesWithoutAnnotations/" + way + std::to_string(pages)).c_str(),
                                   BM_ListPagesWithoutAnnotations, pages, asking)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BusyAfterFirstPaint/" + way + std::to_string(sizes.back())).c_str(),
                                 BM_BusyAfterFirstPaint, sizes.back(), asking)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_listing();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::remove_scratch();
  return 0;
}
