// A flow that turns every page by 90 degrees and merges the files, over 50 files made from the
// plain corpus, beside qpdf doing the same in the same run (--rotate=+90 per file, then
// --empty --pages ... --). Goal: at most 1.0 times qpdf's time.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/flows/runner.hpp"

namespace {

namespace fs = std::filesystem;
using vellum::bench::Bytes;

// The copies made by main. Our host and the qpdf commands both read this list, so they work on the
// same files in the same order.
std::vector<fs::path> inputs;

// Reads the inputs from disk and writes the outputs into the scratch folder, as the
// application's host does, without a channel.
class FileHost final : public vellum::flows::FlowHost {
 public:
  std::size_t input_count() override { return inputs.size(); }
  std::string input_name(std::size_t index) override { return inputs[index].filename().string(); }
  // Read from disk on each call and not kept, so every run pays for its reading as qpdf does.
  std::expected<std::vector<std::uint8_t>, std::string> read_input(std::size_t index) override {
    return vellum::bench::read_file(inputs[index]);
  }
  std::expected<std::string, std::string> write_output(const std::string& name,
                                                       std::span<const std::uint8_t> bytes) override {
    // The folder "ours" is created by main; the path returned below tells the flow where its
    // output went.
    const fs::path target = vellum::bench::scratch() / "ours" / name;
    vellum::bench::write_file(target, Bytes(bytes.begin(), bytes.end()));
    return target.string();
  }
  void report_progress(const vellum::flows::FlowProgress&) override {}
  // The flow is never stopped early, so each timed run covers all of its steps.
  bool is_cancelled() override { return false; }
};

vellum::flows::Flow rotate_and_merge() {
  vellum::flows::Flow flow;
  flow.name = "Turn and join";
  // Turning comes before joining, the same order as in run_qpdf.
  flow.steps = {vellum::flows::RotateStep{vellum::flows::PageSelection::All, 90}, vellum::flows::MergeStep{}};
  return flow;
}

void run_ours() {
  FileHost host;
  auto summary = vellum::flows::execute_flow(vellum::bench::shared_engine(), rotate_and_merge(), std::nullopt, host);
  // A failed flow or a failed last result ends the process, so the time of a broken run is never
  // reported as a good one.
  if (!summary || !summary->results.back().ok) std::abort();
}

// Starts one process per input and one for the merge: 51 for 50 files. Their start-up is part of
// the time.
void run_qpdf() {
  const fs::path folder = vellum::bench::scratch() / "qpdf";
  // With --warning-exit-0 qpdf returns zero after mere warnings, so the exit tests below stop the
  // benchmark only on real errors.
  std::vector<std::string> merge = {"qpdf", "--no-warn", "--warning-exit-0", "--empty", "--pages"};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // The index keeps the names distinct and matches the order in which the files are merged.
    const fs::path turned = folder / ("turned-" + std::to_string(i) + ".pdf");
    if (std::system(
            ("qpdf --no-warn --warning-exit-0 --rotate=+90 '" + inputs[i].string() + "' '" + turned.string() + "'")
                .c_str()) != 0)
      std::abort();
    merge.push_back(turned.string());
  }
  // Closes the list of page sources; what follows is the output name.
  merge.push_back("--");
  merge.push_back((folder / "merged.pdf").string());
  std::string command;
  // Each argument is put in single quotes, so that a space in the scratch path does not split it
  // in two.
  for (const auto& part : merge) command += "'" + part + "' ";
  if (std::system(command.c_str()) != 0) std::abort();
}

void BM_RotateAndMerge(benchmark::State& state) {
  for (auto _ : state) run_ours();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = vellum::bench::scratch() / "inputs";
  // All three folders must exist before the first run: copy_file does not create its target's
  // folder, and neither does qpdf.
  fs::create_directories(folder);
  fs::create_directories(vellum::bench::scratch() / "ours");
  fs::create_directories(vellum::bench::scratch() / "qpdf");
  std::vector<fs::path> sources;
  // Only files lying directly in a folder called "plain" are taken from the list.
  for (const fs::path& file : vellum::bench::plain_corpus_pdfs())
    if (file.parent_path().filename() == "plain") sources.push_back(file);
  const std::size_t count = vellum::bench::short_mode() ? 10 : 50;
  // Sources are reused in turn when there are too few: with 4 sources, input-4 is a second copy of
  // the first. The test for an empty list also prevents a remainder by zero.
  for (std::size_t i = 0; i < count && !sources.empty(); ++i) {
    const fs::path target = folder / ("input-" + std::to_string(i) + ".pdf");
    // Overwriting is allowed so that a file already there under this name does not make the copy
    // throw.
    fs::copy_file(sources[i % sources.size()], target, fs::copy_options::overwrite_existing);
    inputs.push_back(target);
  }
  // Having no corpus is not treated as an error: the program says so and exits with zero before
  // anything is registered.
  if (inputs.empty()) {
    std::fprintf(stderr, "flows bench: no corpus files\n");
    return 0;
  }

  benchmark::RegisterBenchmark(("rotate and merge " + std::to_string(inputs.size()) + " files").c_str(),
                               BM_RotateAndMerge)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const int runs = vellum::bench::repetitions(3);
  // Both sides go through the same timer, as a function here and as a chain of shell commands
  // there.
  vellum::bench::report_ratio("rotate and merge " + std::to_string(inputs.size()) + " files",
                              vellum::bench::best_seconds(runs, run_ours), "qpdf --rotate, then --pages",
                              vellum::bench::best_seconds(runs, run_qpdf));
  vellum::bench::remove_scratch();
  return 0;
}
