// Merging real files and splitting a long generated file, beside qpdf doing the same page
// work on the same inputs (streams neither compressed nor decoded, as ours are carried over).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/doc/page_ranges.hpp"
#include "vellum/doc/split_merge.hpp"
#include "vellum/pdf/reader.hpp"

namespace {

namespace fs = std::filesystem;
using vellum::bench::Bytes;
using vellum::bench::read_file;
using vellum::bench::write_file;

// Corpus files that open without a password and parse, sorted, at most `count`.
std::vector<fs::path> corpus_files(std::size_t count) {
  std::vector<fs::path> chosen;
  for (const fs::path& path : vellum::bench::plain_corpus_pdfs()) {
    // Tested before the file is read, so nothing beyond the last chosen file is loaded, and a
    // count of zero gives an empty list.
    if (chosen.size() == count) break;
    auto doc = vellum::pdf::read_document(read_file(path));
    // The whole file is parsed here, outside any timing, so that a file our reader rejects does
    // not abort the merge later.
    if (doc && !vellum::pdf::is_encrypted(*doc)) chosen.push_back(path);
  }
  // Can hold fewer than `count` files, or none at all.
  return chosen;
}

// These are globals because the timing helper is handed merge_ours and split_ours as functions
// without arguments. Main sets them before either one runs.
fs::path work_dir;
std::vector<fs::path> merge_inputs;
fs::path split_input;
std::uint32_t split_pages = 0;
constexpr std::uint32_t kPartPages = 100;

// Every source is read again on each call, so the time includes the disk work that qpdf also does
// on each run.
void merge_ours() {
  std::vector<Bytes> sources;
  for (const fs::path& path : merge_inputs) sources.push_back(read_file(path));
  auto merged = vellum::doc::merge_documents(sources);
  if (!merged) std::abort();
  write_file(work_dir / "merged-ours.pdf", *merged);
}

void split_ours() {
  // With 2,000 pages and 100 per part the plan has 20 parts; a short run with 200 pages has 2.
  auto plan = vellum::doc::split_every_n(split_pages, kPartPages);
  auto parts = vellum::doc::split_into_parts(read_file(split_input), *plan);
  if (!parts) std::abort();
  // File numbers start at 1 while the index starts at 0, so the first part is ours-part-1.pdf.
  for (std::size_t i = 0; i < parts->size(); ++i)
    write_file(work_dir / ("ours-part-" + std::to_string(i + 1) + ".pdf"), (*parts)[i]);
}

std::vector<std::string> qpdf_merge_command() {
  // With --empty qpdf starts from a document without pages, so the result holds just the pages of
  // the files listed after --pages.
  std::vector<std::string> argv{"qpdf", "--compress-streams=n", "--decode-level=none", "--empty", "--pages"};
  for (const fs::path& path : merge_inputs) argv.push_back(path.string());
  // Ends the page list. Without it qpdf would take the output name for one more input.
  argv.push_back("--");
  argv.push_back((work_dir / "merged-qpdf.pdf").string());
  return argv;
}

std::vector<std::string> qpdf_split_command() {
  // One output name is enough: qpdf puts the page numbers of each part into it before the
  // extension.
  return {"qpdf", "--compress-streams=n", "--decode-level=none", "--split-pages=" + std::to_string(kPartPages),
          split_input.string(), (work_dir / "qpdf-part.pdf").string()};
}

void BM_Merge(benchmark::State& state) {
  for (auto _ : state) merge_ours();
}

void BM_Split(benchmark::State& state) {
  for (auto _ : state) split_ours();
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_run = vellum::bench::short_mode();
  work_dir = vellum::bench::scratch();
  // An upper limit; the label below uses the number of files really found.
  merge_inputs = corpus_files(short_run ? 5 : 20);
  split_pages = short_run ? 200 : 2000;
  split_input = work_dir / "generated.pdf";
  // Written before the timing starts, and read by both our split and qpdf's.
  write_file(split_input, vellum::bench::generate_pdf(static_cast<int>(split_pages)));

  const std::string merge_label = "merge of " + std::to_string(merge_inputs.size()) + " corpus files";
  const std::string split_label = "split of " + std::to_string(split_pages) + " pages into parts of " +
                                  std::to_string(kPartPages);
  // With no corpus files there is nothing to merge, so neither the benchmark nor its ratio below
  // is run; the split needs only the generated file.
  if (!merge_inputs.empty()) benchmark::RegisterBenchmark(merge_label.c_str(), BM_Merge)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(split_label.c_str(), BM_Split)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // The ratios come from separate runs after the registered benchmarks, with both sides measured
  // the same number of times.
  const int runs = vellum::bench::repetitions(5);
  if (!merge_inputs.empty())
    vellum::bench::report_ratio(merge_label, vellum::bench::best_seconds(runs, merge_ours), "qpdf --empty --pages",
                                vellum::bench::best_command(runs, qpdf_merge_command()));
  vellum::bench::report_ratio(split_label, vellum::bench::best_seconds(runs, split_ours), "qpdf --split-pages",
                              vellum::bench::best_command(runs, qpdf_split_command()));
  // Comes last because the split input and all outputs are in this folder.
  vellum::bench::remove_scratch();
  return 0;
}
