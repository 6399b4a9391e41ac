// Loading a large PDF and saving it in full, beside qpdf and mutool doing the same rewrite of
// the same file, and an incremental save of a one-object change beside the full save.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/doc/model.hpp"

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

fs::path largest_corpus_file() {
  const char* env = std::getenv("VELLUM_CORPUS_DIR");
  fs::path dir = env && *env ? fs::path(env) : fs::path(VELLUM_DEFAULT_CORPUS_DIR);
  fs::path best;
  std::uintmax_t best_size = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file() || it->path().extension() != ".pdf") continue;
    if (it->path().parent_path().filename() == "encrypted" || it->path().parent_path().filename() == "malformed")
      continue;
    if (it->file_size() > best_size) {
      best_size = it->file_size();
      best = it->path();
    }
  }
  return best;
}

struct Input {
  std::string label;
  fs::path path;
};

std::vector<Input> inputs;
fs::path work_dir;

// What qpdf and mutool do: read the file, parse it, write it whole.
void load_and_save_full(const fs::path& in, const fs::path& out) {
  auto model = vellum::doc::doc_load(read_file(in));
  if (!model) std::abort();
  auto saved = vellum::doc::doc_save_full(*model);
  if (!saved) std::abort();
  write_file(out, *saved);
}

void BM_LoadAndFullSave(benchmark::State& state, std::size_t index) {
  for (auto _ : state) load_and_save_full(inputs[index].path, work_dir / "ours.pdf");
}

// A one-object change saved as an update, the model loaded once (each save appends again).
void BM_IncrementalOneChange(benchmark::State& state, std::size_t index) {
  auto model = vellum::doc::doc_load(read_file(inputs[index].path));
  if (!model) std::abort();
  auto page = vellum::doc::doc_page_list(*model).at(0);
  int n = 0;
  for (auto _ : state) {
    (*vellum::doc::doc_dict_mut(*model, page))->set("VellumEdit", vellum::pdf::Object(++n));
    auto saved = vellum::doc::doc_save_incremental(*model);
    benchmark::DoNotOptimize(saved);
  }
}

void BM_FullSaveOnly(benchmark::State& state, std::size_t index) {
  auto model = vellum::doc::doc_load(read_file(inputs[index].path));
  if (!model) std::abort();
  for (auto _ : state) {
    auto saved = vellum::doc::doc_save_full(*model);
    benchmark::DoNotOptimize(saved);
  }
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

void report_ratios(int runs) {
  for (const Input& input : inputs) {
    const std::string in = input.path.string();
    double ours = best_seconds(runs, [&] { load_and_save_full(input.path, work_dir / "ours.pdf"); });
    double qpdf = best_command(runs, {"qpdf", "--compress-streams=n", "--decode-level=none", in,
                                      (work_dir / "qpdf.pdf").string()});
    double mutool = best_command(runs, {"mutool", "clean", in, (work_dir / "mutool.pdf").string()});
    vellum::bench::report_ratio("load+full save, " + input.label, ours, "qpdf rewrite", qpdf);
    vellum::bench::report_ratio("load+full save, " + input.label, ours, "mutool clean", mutool);

    auto model = vellum::doc::doc_load(read_file(input.path));
    if (!model) continue;
    auto page = vellum::doc::doc_page_list(*model).at(0);
    int n = 0;
    double update = best_seconds(runs, [&] {
      (*vellum::doc::doc_dict_mut(*model, page))->set("VellumEdit", vellum::pdf::Object(++n));
      if (!vellum::doc::doc_save_incremental(*model)) std::abort();
    });
    auto fresh = vellum::doc::doc_load(read_file(input.path));
    double full = best_seconds(runs, [&] {
      if (!vellum::doc::doc_save_full(*fresh)) std::abort();
    });
    vellum::bench::report_ratio("one-object update, " + input.label, update, "full save", full);
    vellum::bench::report_ratio("one-object update, " + input.label, update, "load+full save", ours);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_run = vellum::bench::short_mode();
  char pattern[] = "/tmp/vellum-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  work_dir = pattern;
  const int pages = short_run ? 100 : 2000;
  write_file(work_dir / "generated.pdf", generate_pdf(pages));
  inputs.push_back({std::to_string(pages) + " generated pages", work_dir / "generated.pdf"});
  if (fs::path corpus = largest_corpus_file(); !corpus.empty()) inputs.push_back({corpus.filename().string(), corpus});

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
  report_ratios(short_run ? 1 : 7);
  std::error_code ec;
  fs::remove_all(work_dir, ec);
  return 0;
}
