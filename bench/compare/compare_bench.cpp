// Comparing two documents by their words, whole process against whole process, at 100, 1,000
// and 10,000 pages of the separate kind of large file (every page with objects of its own):
// compare_documents_cmd without a pixel width in one run of vellumcraft-dispatch, beside
// pdftotext of both files and diff of the two texts. Two second files:
// - the same words in another file (qpdf's rewrite with object streams): each page pair agrees;
// - one page put in front (qpdf's pages 1,1-z): every page pair differs, so every page is
//   aligned and answered.
// The time should grow with the pages, as the peer's does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum::bench;

enum class Second { SameWords, PageInFront };

const char* second_name(Second second) { return second == Second::SameWords ? "same words" : "a page in front"; }

// The second file, made once beside the first with qpdf.
fs::path second_file(const fs::path& first, Second second) {
  const std::string suffix = second == Second::SameWords ? "-objstm.pdf" : "-page-in-front.pdf";
  const fs::path out = inputs_dir() / (first.stem().string() + suffix);
  std::error_code ec;
  if (fs::exists(out, ec) && fs::file_size(out, ec) > 0) return out;
  const fs::path partial = out.string() + ".partial";
  const std::vector<std::string> argv =
      second == Second::SameWords
          ? std::vector<std::string>{"qpdf", "--object-streams=generate", first.string(), partial.string()}
          : std::vector<std::string>{"qpdf", "--empty", "--pages", first.string(), "1,1-z", "--", partial.string()};
  if (run_process(argv).ok) fs::rename(partial, out, ec);
  return out;
}

void BM_CompareText(benchmark::State& state, int pages, Second second) {
  const fs::path a = grown_file(Growth::Separate, pages);
  const fs::path b = second_file(a, second);
  const int runs = repetitions(3);
  const std::string line =
      call_line("compare_documents_cmd", "{\"request\":{\"pathA\":" + json_path(a) + ",\"pathB\":" + json_path(b) +
                                             ",\"pixelTargetWidth\":null}}");
  const fs::path texts = scratch();
  ProcessRun ours;
  ProcessRun peer;
  for (auto _ : state) {
    ours = median_run(runs, [&] { return Command{{dispatch_program()}, line}; });
    // diff exits 1 when the texts differ, which is its answer here, not a failure.
    peer = median_run(runs, [&] {
      return Command{{"sh", "-c",
                      "pdftotext -q \"$1\" \"$3/a.txt\" && pdftotext -q \"$2\" \"$3/b.txt\" && "
                      "{ diff \"$3/a.txt\" \"$3/b.txt\" > \"$3/diff.txt\"; [ $? -le 1 ]; }",
                      "sh", a.string(), b.string(), texts.string()}};
    });
  }
  if (!check_answers(ours)) state.SkipWithError(ours.output.substr(0, 300).c_str());
  set_counters(state, ours, peer);
  report("compare words " + std::to_string(pages) + " pages, " + second_name(second), ours, "pdftotext x2 + diff", peer,
         "time linear in pages");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = short_mode() ? std::vector<int>{20} : std::vector<int>{100, 1000, 10000};
  for (int pages : sizes) {
    for (Second second : {Second::SameWords, Second::PageInFront}) {
      const std::string name = std::string("CompareText/") +
                               (second == Second::SameWords ? "SameWords/" : "PageInFront/") + std::to_string(pages);
      benchmark::RegisterBenchmark(name.c_str(), BM_CompareText, pages, second)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_scratch();
  return 0;
}
