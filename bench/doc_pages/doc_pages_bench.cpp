// Merging real files and splitting a long generated file, beside qpdf doing the same page
// work on the same inputs (streams neither compressed nor decoded, as ours are carried over).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/doc/page_ranges.hpp"
#include "vellum/doc/split_merge.hpp"
#include "vellum/pdf/reader.hpp"

namespace {

namespace fs = std::filesystem;
using vellum::pdf::Bytes;

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file of `pages` pages, each with its own deflated content stream of 40 text lines and a
// shared font, in the classic layout most producers write.
Bytes generate_pdf(int pages) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const int page = static_cast<int>(objects.size()) + 1;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(page + 1) + " 0 R >>");
    std::string content;
    for (int line = 0; line < 40; ++line)
      content += "BT /F1 11 Tf 72 " + std::to_string(740 - line * 16) + " Td (Line " + std::to_string(line) +
                 " of page " + std::to_string(i + 1) + ": the quick brown fox jumps over the lazy dog) Tj ET\n";
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
              static_cast<uLong>(content.size()), 6);
    packed.resize(size);
    objects.push_back("<< /Length " + std::to_string(size) + " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    std::string digits = std::to_string(offset);
    out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return Bytes(out.begin(), out.end());
}

// Corpus files that open without a password and parse, sorted, at most `count`.
std::vector<fs::path> corpus_files(std::size_t count) {
  const char* env = std::getenv("VELLUM_CORPUS_DIR");
  const fs::path dir = env && *env ? fs::path(env) : fs::path(VELLUM_DEFAULT_CORPUS_DIR);
  std::vector<fs::path> all;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    const std::string folder = it->path().parent_path().filename().string();
    if (it->is_regular_file() && it->path().extension() == ".pdf" && folder != "encrypted" && folder != "malformed")
      all.push_back(it->path());
  }
  std::sort(all.begin(), all.end());
  std::vector<fs::path> chosen;
  for (const fs::path& path : all) {
    if (chosen.size() == count) break;
    auto doc = vellum::pdf::read_document(read_file(path));
    if (doc && !vellum::pdf::is_encrypted(*doc)) chosen.push_back(path);
  }
  return chosen;
}

fs::path work_dir;
std::vector<fs::path> merge_inputs;
fs::path split_input;
std::uint32_t split_pages = 0;
constexpr std::uint32_t kPartPages = 100;

void merge_ours() {
  std::vector<Bytes> sources;
  for (const fs::path& path : merge_inputs) sources.push_back(read_file(path));
  auto merged = vellum::doc::merge_documents(sources);
  if (!merged) std::abort();
  write_file(work_dir / "merged-ours.pdf", *merged);
}

void split_ours() {
  auto plan = vellum::doc::split_every_n(split_pages, kPartPages);
  auto parts = vellum::doc::split_into_parts(read_file(split_input), *plan);
  if (!parts) std::abort();
  for (std::size_t i = 0; i < parts->size(); ++i)
    write_file(work_dir / ("ours-part-" + std::to_string(i + 1) + ".pdf"), (*parts)[i]);
}

std::vector<std::string> qpdf_merge_command() {
  std::vector<std::string> argv{"qpdf", "--compress-streams=n", "--decode-level=none", "--empty", "--pages"};
  for (const fs::path& path : merge_inputs) argv.push_back(path.string());
  argv.push_back("--");
  argv.push_back((work_dir / "merged-qpdf.pdf").string());
  return argv;
}

std::vector<std::string> qpdf_split_command() {
  return {"qpdf", "--compress-streams=n", "--decode-level=none", "--split-pages=" + std::to_string(kPartPages),
          split_input.string(), (work_dir / "qpdf-part.pdf").string()};
}

void BM_Merge(benchmark::State& state) {
  for (auto _ : state) merge_ours();
}

void BM_Split(benchmark::State& state) {
  for (auto _ : state) split_ours();
}

template <typename F>
double best_seconds(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

double best_command(int runs, const std::vector<std::string>& argv) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    double t = vellum::bench::time_command(argv);
    if (t < 0) return -1;
    best = best < 0 ? t : std::min(best, t);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_run = vellum::bench::short_mode();
  char pattern[] = "/tmp/vellum-bench-pages-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  work_dir = pattern;
  merge_inputs = corpus_files(short_run ? 5 : 20);
  split_pages = short_run ? 200 : 2000;
  split_input = work_dir / "generated.pdf";
  write_file(split_input, generate_pdf(static_cast<int>(split_pages)));

  const std::string merge_label = "merge of " + std::to_string(merge_inputs.size()) + " corpus files";
  const std::string split_label = "split of " + std::to_string(split_pages) + " pages into parts of " +
                                  std::to_string(kPartPages);
  if (!merge_inputs.empty()) benchmark::RegisterBenchmark(merge_label.c_str(), BM_Merge)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(split_label.c_str(), BM_Split)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const int runs = short_run ? 1 : 5;
  if (!merge_inputs.empty())
    vellum::bench::report_ratio(merge_label, best_seconds(runs, merge_ours), "qpdf --empty --pages",
                                best_command(runs, qpdf_merge_command()));
  vellum::bench::report_ratio(split_label, best_seconds(runs, split_ours), "qpdf --split-pages",
                              best_command(runs, qpdf_split_command()));
  std::error_code ec;
  fs::remove_all(work_dir, ec);
  return 0;
}
