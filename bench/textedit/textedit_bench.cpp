// Listing a page's text runs and paragraphs (what list_text_runs_cmd and list_paragraphs_cmd
// do) on page 1 of tables-columns/pdfjs-tracemonkey.pdf and on a generated page of 3,000
// lines, beside pdftotext -bbox-layout reading the same page of the same file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/textedit/paragraph.hpp"
#include "vellum/textedit/runs.hpp"
#include "vellum/util/numbers.hpp"

namespace {

namespace fs = std::filesystem;
using vellum::bench::Bytes;

struct Input {
  std::string label;
  fs::path path;
  Bytes bytes;
};

// Filled by main before any benchmark is registered. The benchmarks keep pointers to its elements,
// so it must not grow after that: a reallocation would leave them dangling.
std::vector<Input> inputs;

// One page 612 by 14,400 points of 3,000 Helvetica lines at a pitch of 4.8, in paragraphs of
// ten lines (nine full ones and a short one).
Bytes three_thousand_lines(int lines) {
  std::string content = "BT /F1 4 Tf\n";
  for (int i = 0; i < lines; ++i) {
    const float y = 14400.0f - 4.8f * static_cast<float>(i + 1);
    // Tm sets the whole text matrix, so each line is placed absolutely and does not depend on the
    // one before.
    content += "1 0 0 1 36 " + vellum::util::format_real(y) + " Tm (";
    content +=
        i % 10 == 9 ? "the paragraph ends here" : "lorem ipsum dolor sit amet consectetur adipiscing elit sed do";
    content += ") Tj\n";
  }
  content += "ET\n";
  // The order matters: the element at index i is written as object i + 1, and references such as
  // "4 0 R" in the dictionaries count on that.
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 14400] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
      ">> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  std::string file = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    // Taken before the object's header is appended, so it points at the "N 0 obj" line. The first
    // is 9, the length of "%PDF-1.7\n".
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = file.size();
  file += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    std::string digits = std::to_string(offset);
    // A cross-reference entry must be exactly 20 bytes, hence the zero padding to ten digits:
    // offset 9 becomes "0000000009 00000 n " and a line feed.
    file += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  file += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return Bytes(file.begin(), file.end());
}

// The two listings of page 1 on a loaded document.
std::size_t list_page(const vellum::doc::DocModel& model) {
  auto runs = vellum::textedit::extract_text_runs(model, 0);
  // A failed listing ends the program, so an error path is never timed as if it were a fast
  // result.
  if (!runs) std::abort();
  const auto fonts = vellum::textedit::page_font_map(model, 0);
  std::vector<vellum::textedit::TextRunInfo> listed;
  for (std::size_t i = 0; i < runs->size(); ++i)
    listed.push_back(vellum::textedit::text_run_info((*runs)[i], i, fonts));
  auto paragraphs = vellum::textedit::detect_paragraphs(model, 0);
  if (!paragraphs) std::abort();
  // Both counts go into the result, which gives the benchmarks a value that depends on both
  // listings to hand to DoNotOptimize.
  return listed.size() + paragraphs->size();
}

vellum::doc::DocModel load(const Bytes& bytes) {
  auto model = vellum::doc::doc_load(bytes);
  if (!model) std::abort();
  // *model is an lvalue, so without the move the document would be copied out of the expected.
  return std::move(*model);
}

// Loads once outside the loop, so the timing covers the listing alone.
void BM_List(benchmark::State& state, const Input* input) {
  const vellum::doc::DocModel model = load(input->bytes);
  for (auto _ : state) benchmark::DoNotOptimize(list_page(model));
}

void BM_LoadAndList(benchmark::State& state, const Input* input) {
  // Reads the file again in each iteration, so file access and parsing count here, as they do for
  // pdftotext.
  for (auto _ : state) benchmark::DoNotOptimize(list_page(load(vellum::bench::read_file(input->path))));
}

std::vector<std::string> pdftotext_command(const Input& input) {
  return {"pdftotext",
          "-q",
          "-bbox-layout",
          "-f",
          "1",
          "-l",
          "1",
          input.path.string(),
          (vellum::bench::scratch() / "peer.html").string()};
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = vellum::bench::scratch();
  const fs::path tracemonkey = vellum::bench::corpus_dir() / "tables-columns/pdfjs-tracemonkey.pdf";
  // Without the corpus file the run goes on with the generated page alone.
  if (fs::exists(tracemonkey))
    inputs.push_back({"page 1 of pdfjs-tracemonkey.pdf", tracemonkey, vellum::bench::read_file(tracemonkey)});
  const int lines = vellum::bench::short_mode() ? 300 : 3000;
  const fs::path generated = work / "lines.pdf";
  vellum::bench::write_file(generated, three_thousand_lines(lines));
  inputs.push_back({"a page of " + std::to_string(lines) + " lines", generated, vellum::bench::read_file(generated)});

  // Iterates by reference because &input must point into the vector, which outlives the benchmark
  // runs.
  for (const Input& input : inputs) {
    benchmark::RegisterBenchmark(("runs and paragraphs of " + input.label).c_str(), BM_List, &input)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("loading and listing " + input.label).c_str(), BM_LoadAndList, &input)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const int runs = vellum::bench::repetitions(5);
  for (const Input& input : inputs) {
    // Measured once per input and used as the peer for both ratios below.
    const double peer = vellum::bench::best_command(runs, pdftotext_command(input));
    const vellum::doc::DocModel model = load(input.bytes);
    vellum::bench::report_ratio("runs and paragraphs of " + input.label,
                                vellum::bench::best_seconds(runs, [&] { list_page(model); }), "pdftotext -bbox-layout",
                                peer);
    vellum::bench::report_ratio(
        "loading and listing " + input.label,
        vellum::bench::best_seconds(runs, [&] { list_page(load(vellum::bench::read_file(input.path))); }),
        "pdftotext -bbox-layout", peer);
  }
  // Comes last, because the timed runs above still read the generated file and pdftotext writes
  // its output there.
  vellum::bench::remove_scratch();
  return 0;
}
