// Loading a large PDF and saving it in full, beside qpdf and mutool doing the same rewrite of
// the same file, and an incremental save of a one-object change beside the full save.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/doc/model.hpp"

namespace {

namespace fs = std::filesystem;
using vellum::bench::read_file;
using vellum::bench::write_file;

// The largest file of the corpus that opens without a password.
fs::path largest_corpus_file() {
  // The comparison is strict, so the first of several files of equal size is kept and a file of
  // zero bytes is never chosen.
  fs::path best;
  std::uintmax_t best_size = 0;
  for (const fs::path& path : vellum::bench::plain_corpus_pdfs()) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // The error code has to be tested first: on failure file_size returns the largest possible
    // value, which would beat every real size.
    if (!ec && size > best_size) {
      best_size = size;
      best = path;
    }
  }
  // Still an empty path when the list is empty or no file had a readable size above zero; main
  // tests for that before adding the file.
  return best;
}

// The label ends up in the benchmark names and in the ratio lines, so it should tell the inputs
// apart.
struct Input {
  std::string label;
  fs::path path;
};

// Filled by main before any benchmark is registered. Benchmarks keep an index into this list, so
// the order must not change afterwards.
std::vector<Input> inputs;
fs::path work_dir;

// What qpdf and mutool do: read the file, parse it, write it whole.
void load_and_save_full(const fs::path& in, const fs::path& out) {
  // Reading and writing belong to the measured work, because the commands it is compared with also
  // start from a file and end with one.
  auto model = vellum::doc::doc_load(read_file(in));
  if (!model) std::abort();
  auto saved = vellum::doc::doc_save_full(*model);
  if (!saved) std::abort();
  write_file(out, *saved);
}

// Each iteration writes over the same ours.pdf, so the scratch folder does not grow with the
// iteration count.
void BM_LoadAndFullSave(benchmark::State& state, std::size_t index) {
  for (auto _ : state) load_and_save_full(inputs[index].path, work_dir / "ours.pdf");
}

// A one-object change saved as an update, the model loaded once (each save appends again).
void BM_IncrementalOneChange(benchmark::State& state, std::size_t index) {
  auto model = vellum::doc::doc_load(read_file(inputs[index].path));
  if (!model) std::abort();
  auto page = vellum::doc::doc_page_list(*model).at(0);
  // Counts up so that every save carries a new value (1, 2, 3 and so on) and not a repeat of the
  // last one.
  int n = 0;
  for (auto _ : state) {
    (*vellum::doc::doc_dict_mut(*model, page))->set("VellumEdit", vellum::pdf::Object(++n));
    // The save stays in memory; DoNotOptimize keeps the compiler from dropping a result that
    // nothing reads.
    auto saved = vellum::doc::doc_save_incremental(*model);
    benchmark::DoNotOptimize(saved);
  }
}

// Loading happens once before the loop, so the time covers the full save alone, without reading,
// parsing or writing to disk.
void BM_FullSaveOnly(benchmark::State& state, std::size_t index) {
  auto model = vellum::doc::doc_load(read_file(inputs[index].path));
  if (!model) std::abort();
  for (auto _ : state) {
    auto saved = vellum::doc::doc_save_full(*model);
    benchmark::DoNotOptimize(saved);
  }
}

void report_ratios(int runs) {
  for (const Input& input : inputs) {
    const std::string in = input.path.string();
    double ours = vellum::bench::best_seconds(runs, [&] { load_and_save_full(input.path, work_dir / "ours.pdf"); });
    // The two options keep qpdf from compressing or decoding streams, so its time is spent on the
    // file's structure.
    double qpdf = vellum::bench::best_command(runs, {"qpdf", "--compress-streams=n", "--decode-level=none", in,
                                      (work_dir / "qpdf.pdf").string()});
    double mutool = vellum::bench::best_command(runs, {"mutool", "clean", in, (work_dir / "mutool.pdf").string()});
    vellum::bench::report_ratio("load+full save, " + input.label, ours, "qpdf rewrite", qpdf);
    vellum::bench::report_ratio("load+full save, " + input.label, ours, "mutool clean", mutool);

    auto model = vellum::doc::doc_load(read_file(input.path));
    if (!model) continue;
    auto page = vellum::doc::doc_page_list(*model).at(0);
    int n = 0;
    // The counter is captured by reference and goes on rising from run to run, so no two runs save
    // the same value.
    double update = vellum::bench::best_seconds(runs, [&] {
      (*vellum::doc::doc_dict_mut(*model, page))->set("VellumEdit", vellum::pdf::Object(++n));
      if (!vellum::doc::doc_save_incremental(*model)) std::abort();
    });
    // Loaded again because the first model now carries the edits and appended updates of the runs
    // above; the full save should start from the file as it is on disk.
    auto fresh = vellum::doc::doc_load(read_file(input.path));
    double full = vellum::bench::best_seconds(runs, [&] {
      if (!vellum::doc::doc_save_full(*fresh)) std::abort();
    });
    vellum::bench::report_ratio("one-object update, " + input.label, update, "full save", full);
    // Here the update is set against the time that includes reading and writing, which is the cost
    // of making the change by a full rewrite from disk.
    vellum::bench::report_ratio("one-object update, " + input.label, update, "load+full save", ours);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_run = vellum::bench::short_mode();
  work_dir = vellum::bench::scratch();
  // The page count also goes into the label, so results of a short run cannot be mistaken for
  // those of a long one.
  const int pages = short_run ? 100 : 2000;
  write_file(work_dir / "generated.pdf", vellum::bench::generate_pdf(pages));
  inputs.push_back({std::to_string(pages) + " generated pages", work_dir / "generated.pdf"});
  if (fs::path corpus = largest_corpus_file(); !corpus.empty()) inputs.push_back({corpus.filename().string(), corpus});

  // The index is passed by value to all three benchmarks of an input, which look the path up when
  // they run.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    benchmark::RegisterBenchmark(("LoadAndFullSave/" + inputs[i].label).c_str(), BM_LoadAndFullSave, i)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("FullSaveOnly/" + inputs[i].label).c_str(), BM_FullSaveOnly, i)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("IncrementalOneChange/" + inputs[i].label).c_str(), BM_IncrementalOneChange, i)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs before the scratch folder is removed, since it reads the generated file again and writes
  // three outputs there.
  report_ratios(vellum::bench::repetitions(7));
  vellum::bench::remove_scratch();
  return 0;
}
