#pragma once
// Shared helpers for the benchmarks: the short mode used by scripts/test, the inputs (a large
// generated file, the corpus, pages cut from a corpus file), the engine, timing our code and a
// peer program on the same input, and reporting ratios.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vellum::engine {
class EngineHandle;
}

namespace vellum::bench {

using Bytes = std::vector<std::uint8_t>;

// True when VELLUM_BENCH_SHORT is set: benchmarks then use small inputs and one repetition.
bool short_mode();

// How often to repeat a measurement: full_runs, or once in short mode.
int repetitions(int full_runs);

// --- files and inputs ------------------------------------------------------------------------

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

// A private folder for this run's files, made on first use (the program stops when it cannot
// be made); remove_scratch() takes it away at the end.
const std::filesystem::path& scratch();
void remove_scratch();

// A file of `pages` pages, each with its own deflated content stream of 40 text lines and a
// shared font, in the classic layout most producers write.
Bytes generate_pdf(int pages);

// VELLUM_CORPUS_DIR when set, else the corpus folder the build was configured with.
std::filesystem::path corpus_dir();

// Every .pdf file of the corpus outside its "encrypted" and "malformed" folders, sorted.
std::vector<std::filesystem::path> plain_corpus_pdfs();

// A file of page_count pages cut with qpdf from the 14 text pages with figures of
// tables-columns/pdfjs-tracemonkey.pdf, made once in scratch().
std::filesystem::path pages_file(int page_count);

// --- the engine ------------------------------------------------------------------------------

// One render thread for the whole run, with Pdfium from VELLUM_PDFIUM_DIR when set, else where
// the engine finds it; never destroyed. The program stops with the engine's message when it
// does not start.
const engine::EngineHandle& shared_engine();

// --- timing ----------------------------------------------------------------------------------

double seconds_since(std::chrono::steady_clock::time_point start);

// The shortest wall-clock time of `runs` calls of run.
template <typename F>
double best_seconds(int runs, F&& run) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const double t = seconds_since(start);
    if (best < 0 || t < best) best = t;
  }
  return best;
}

// Wall-clock seconds of one run of a program (no shell); negative when it failed to run.
double time_command(const std::vector<std::string>& argv);

// The shortest time of `runs` runs of a program, over the runs that succeeded; negative when
// none did.
double best_command(int runs, const std::vector<std::string>& argv);

// Prints "ratio <label>: ours <a> s, <peer> <b> s, ratio <a/b>" to standard output.
void report_ratio(const std::string& label, double ours_seconds, const std::string& peer, double peer_seconds);

}  // namespace vellum::bench
