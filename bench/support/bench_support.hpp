#pragma once
// Shared helpers for the benchmarks: the short mode used by scripts/test, the inputs (real corpus
// files made large with qpdf, scans), whole processes timed with their peak memory (ours through
// vellumcraft-dispatch, the peers as they ship), and the report lines that compare the two.
//
// Every comparison is like with like: a whole process of ours against a whole process of the
// peer, on the same input, in the same run, the median of several runs each.

#include <benchmark/benchmark.h>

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

// True when VELLUM_BENCH_SHORT is set: benchmarks then use small inputs and one run each.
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
// Makes folder an empty folder: whatever it held is removed first.
void empty_folder(const std::filesystem::path& folder);

// VELLUM_CORPUS_DIR when set, else the corpus folder the build was configured with.
std::filesystem::path corpus_dir();

// Every .pdf file of the corpus outside its "encrypted" and "malformed" folders, sorted.
std::vector<std::filesystem::path> plain_corpus_pdfs();

// The folder the made inputs are kept in across runs (they take a while at 10,000 pages):
// VELLUM_BENCH_INPUTS when set, else bench/inputs in the build folder.
std::filesystem::path inputs_dir();

// How a real file is made large with qpdf.
enum class Growth {
  Shared,    // its pages over and over from one source: the copies share content, fonts, images
  Separate,  // each repetition from a source of its own: every page has its own objects
  Office,    // a one-page LibreOffice Writer file, each repetition from a source of its own
};
const char* growth_name(Growth growth);

// A file of `pages` pages made with qpdf from a real corpus file: Shared repeats the 14 text
// pages with figures of tables-columns/pdfjs-tracemonkey.pdf, Separate the 4 pages of
// plain/samplefiles-pdflatex-4-pages.pdf (so 10,000 pages make 2.5 MB and 64 MB), Office the
// page of plain/samplefiles-libreoffice-writer.pdf. Made once.
std::filesystem::path grown_file(Growth growth, int pages);

// Scanned pages: a JBIG2 page repeated so that every page shows the one shared image
// (scanned/ocrmypdf-jbig2.pdf), the same page with an image of its own each time, or JPEG pages
// each with its own image (scanned/pikepdf-congress.pdf).
enum class Scan { Jbig2Shared, JpegSeparate, Jbig2Separate };
const char* scan_name(Scan scan);
std::filesystem::path scan_file(Scan scan, int pages);

// The first `count` files of plain_corpus_pdfs() that qpdf merges without trouble.
std::vector<std::filesystem::path> merge_sources(std::size_t count);

// --- whole processes -------------------------------------------------------------------------

struct ProcessRun {
  bool ok = false;
  double seconds = 0;
  double peak_mib = 0;  // the largest resident set of the process and the children it waited for
  std::string output;   // what it wrote on standard output
  // When its last line of output came, counted from the start like seconds (the whole run for a
  // program that writes no line): for the driver, when the window would have the last answer,
  // before the process winds down and exits.
  double answered_seconds = 0;
  // When each line of output was complete, counted from the start, in the order they came.
  std::vector<double> line_seconds;
};

// Runs a program (no shell), writing `input` on its standard input; its standard error goes
// nowhere. ok when it exits 0 (or 3, qpdf's "succeeded with warnings").
ProcessRun run_process(const std::vector<std::string>& argv, const std::string& input = {});

// The run of median time of `runs` runs (make is called before each: it prepares the run and
// answers its arguments and input); its memory is the median of the runs' peaks.
struct Command {
  std::vector<std::string> argv;
  std::string input;
};
template <typename Make>
ProcessRun median_run(int runs, Make&& make);
ProcessRun median_of(std::vector<ProcessRun> runs);

// Ours and a peer's median runs, `runs` of each taken in turn (ours, the peer's, the peer's,
// ours, ...), so that a machine that slows down or speeds up meanwhile weighs on both alike.
struct PairedRuns {
  ProcessRun ours;
  ProcessRun peer;
};
template <typename MakeOurs, typename MakePeer>
PairedRuns paired_median_runs(int runs, MakeOurs&& make_ours, MakePeer&& make_peer);

// The driver of our whole application without a window (VELLUM_DISPATCH when set, for measuring
// another build, else the one built beside the benchmarks).
std::string dispatch_program();

// One line for vellumcraft-dispatch: a command call, or the tile render the window asks for.
std::string call_line(const std::string& command, const std::string& args_json);
std::string tile_line(std::uint64_t handle, std::uint32_t page, std::uint32_t width);
// The call that opens a file without a password (the document kFirstHandle of a fresh driver).
std::string open_line(const std::filesystem::path& file);

// Handles are 1, 2, 3, ... in a fresh driver: the first document opened is 1, and each edit
// commits under the next.
inline constexpr std::uint64_t kFirstHandle = 1;

// True when every line of a driver's output is an answer that succeeded.
bool all_answers_ok(const std::string& output);
// all_answers_ok for a driver's run; a run with a failed answer no longer counts as ok (the
// first such line goes to standard error).
bool check_answers(ProcessRun& run);

// A JSON string of a path.
std::string json_path(const std::filesystem::path& path);

// merge_documents_cmd of sources into out through the driver beside `qpdf <qpdf_options> --empty
// --pages sources -- out`, each the median of runs runs taken in turn, out removed before every
// run; the driver's answers checked and both sides' counters set on state.
struct MergeRuns {
  ProcessRun ours;
  ProcessRun qpdf;
};
MergeRuns merge_beside_qpdf(benchmark::State& state, const std::vector<std::filesystem::path>& sources,
                            const std::filesystem::path& out, int runs,
                            const std::vector<std::string>& qpdf_options = {});
// The runs alone, for a benchmark that compares more than one way inside its own loop.
MergeRuns paired_merge_runs(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& out,
                            int runs, const std::vector<std::string>& qpdf_options = {});

// --- the engine (in process) ------------------------------------------------------------------

// One render thread for the whole run, with Pdfium from VELLUM_PDFIUM_DIR when set, else where
// the engine finds it; never destroyed. The program stops with the engine's message when it
// does not start.
const engine::EngineHandle& shared_engine();

// --- timing and reports ----------------------------------------------------------------------

double seconds_since(std::chrono::steady_clock::time_point start);

// The shortest wall-clock time of `runs` calls of run (in-process measurements).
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

// The four counters every whole-process comparison shows: ours_s, ours_MiB, peer_s, peer_MiB.
void set_counters(benchmark::State& state, const ProcessRun& ours, const ProcessRun& peer);

// Prints "ratio <label>: ours <t> s <m> MiB, <peer> <t> s <m> MiB, time <r>x, memory <r>x" (or
// which side did not run), then the goal when one is given ("goal: time <= 1.0x").
void report(const std::string& label, const ProcessRun& ours, const std::string& peer, const ProcessRun& theirs,
            const std::string& goal = {});

// The older, time-only helpers some benchmarks still use: wall-clock seconds of one run of a
// program (negative when it failed to run), the shortest of `runs` runs, and the line
// "ratio <label>: ours <a> s, <peer> <b> s, ratio <a/b>". A comparison the goals are judged by
// uses whole processes on both sides and report() instead.
double time_command(const std::vector<std::string>& argv);
double best_command(int runs, const std::vector<std::string>& argv);
void report_ratio(const std::string& label, double ours_seconds, const std::string& peer, double peer_seconds);

template <typename Make>
ProcessRun median_run(int runs, Make&& make) {
  std::vector<ProcessRun> all;
  for (int i = 0; i < runs; ++i) {
    Command command = make();
    all.push_back(run_process(command.argv, command.input));
  }
  return median_of(std::move(all));
}

template <typename MakeOurs, typename MakePeer>
PairedRuns paired_median_runs(int runs, MakeOurs&& make_ours, MakePeer&& make_peer) {
  std::vector<ProcessRun> ours;
  std::vector<ProcessRun> peer;
  auto run = [](auto& make, std::vector<ProcessRun>& into) {
    Command command = make();
    into.push_back(run_process(command.argv, command.input));
  };
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      run(make_ours, ours);
      run(make_peer, peer);
    } else {
      run(make_peer, peer);
      run(make_ours, ours);
    }
  }
  return {median_of(std::move(ours)), median_of(std::move(peer))};
}

}  // namespace vellum::bench
