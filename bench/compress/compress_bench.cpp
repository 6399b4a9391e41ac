// Balanced compression (150 dpi, JPEG quality 75) of a scanned document and of a file of 300-dpi
// photos, whole process against whole process: open_document and compress_document_cmd in one
// run of vellumcraft-dispatch beside Ghostscript's pdfwrite with /ebook on the same input in
// the same run, with both times and peak memories; then the size ratio, and the PSNR of 100-dpi
// renders of each output against the input's (ImageMagick's compare over the first pages;
// pages left as they were are counted apart, since their PSNR is infinite).

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vellum::bench::Bytes;

struct Input {
  std::string label;
  fs::path path;
};

std::vector<Input> inputs;

std::vector<std::string> ghostscript(const fs::path& in, const fs::path& out) {
  return {"gs",
          "-q",
          "-dNOPAUSE",
          "-dBATCH",
          "-dSAFER",
          "-sDEVICE=pdfwrite",
          "-dPDFSETTINGS=/ebook",
          "-sOutputFile=" + out.string(),
          in.string()};
}

// open_document, then compress_document_cmd with "balanced" into out.
std::string compress_lines(const fs::path& in, const fs::path& out) {
  using vellum::bench::call_line;
  using vellum::bench::json_path;
  using vellum::bench::open_line;
  return open_line(in) +
         call_line("compress_document_cmd", "{\"request\":{\"handle\":" + std::to_string(vellum::bench::kFirstHandle) +
                                                ",\"outputPath\":" + json_path(out) + ",\"preset\":\"balanced\"}}");
}

fs::path ours_output(std::size_t index) {
  return vellum::bench::scratch() / ("ours-" + std::to_string(index) + ".pdf");
}
fs::path gs_output(std::size_t index) { return vellum::bench::scratch() / ("gs-" + std::to_string(index) + ".pdf"); }

void BM_Balanced(benchmark::State& state, std::size_t index) {
  using namespace vellum::bench;
  const Input& input = inputs[index];
  const int runs = repetitions(3);
  const std::string lines = compress_lines(input.path, ours_output(index));
  ProcessRun ours;
  ProcessRun gs;
  for (auto _ : state) {
    ours = median_run(runs, [&] { return Command{{dispatch_program()}, lines}; });
    gs = median_run(runs, [&] { return Command{ghostscript(input.path, gs_output(index))}; });
  }
  if (!check_answers(ours)) state.SkipWithError(ours.output.substr(0, 300).c_str());
  set_counters(state, ours, gs);
  report("balanced compression, " + input.label, ours, "gs /ebook", gs, index == 0 ? "memory <= 2.0x" : "");
}

// A program's standard error, read back from a file.
std::string error_output(std::vector<std::string> argv) {
  const fs::path err = vellum::bench::scratch() / "stderr.txt";
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  const Bytes bytes = vellum::bench::read_file(err);
  return std::string(bytes.begin(), bytes.end());
}

struct Psnr {
  double mean = 0;  // over the pages that differ from the input's
  double worst = 0;
  int differing = 0;
  int pages = 0;
};

// PSNR (dB) of the first `pages` pages rendered at 100 dpi, each against the input's render.
Psnr page_psnr(const fs::path& input, const fs::path& output, int pages, const std::string& tag) {
  const fs::path dir = vellum::bench::scratch();
  const std::string last = std::to_string(pages);
  const std::string ref = (dir / ("ref-" + tag)).string();
  const std::string got = (dir / ("got-" + tag)).string();
  vellum::bench::time_command({"pdftoppm", "-r", "100", "-f", "1", "-l", last, "-png", input.string(), ref});
  vellum::bench::time_command({"pdftoppm", "-r", "100", "-f", "1", "-l", last, "-png", output.string(), got});
  Psnr result;
  double sum = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("ref-" + tag + "-")) continue;
    const fs::path other = dir / ("got-" + tag + name.substr(4 + tag.size()));
    if (!fs::exists(other)) continue;
    const std::string text =
        error_output({"compare", "-metric", "PSNR", entry.path().string(), other.string(), "null:"});
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) continue;
    ++result.pages;
    if (std::isinf(value)) continue;  // the page is the input's, pixel for pixel
    sum += value;
    result.worst = result.differing == 0 ? value : std::min(result.worst, value);
    ++result.differing;
  }
  result.mean = result.differing == 0 ? 0 : sum / result.differing;
  return result;
}

// Sizes and picture quality of the outputs the benchmark runs left.
void report_outputs() {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    const fs::path ours_file = ours_output(i);
    const fs::path gs_file = gs_output(i);
    std::error_code ec;
    if (!fs::exists(ours_file, ec) || !fs::exists(gs_file, ec)) continue;
    const double ours_size = static_cast<double>(fs::file_size(ours_file));
    const double gs_size = static_cast<double>(fs::file_size(gs_file));
    std::printf("size %s: input %ju B, ours %.0f B, gs /ebook %.0f B, ratio %.2f\n", input.label.c_str(),
                static_cast<std::uintmax_t>(fs::file_size(input.path)), ours_size, gs_size, ours_size / gs_size);
    const int pages = vellum::bench::short_mode() ? 2 : 6;
    const Psnr ours_psnr = page_psnr(input.path, ours_file, pages, "ours" + std::to_string(i));
    const Psnr gs_psnr = page_psnr(input.path, gs_file, pages, "gs" + std::to_string(i));
    std::printf(
        "psnr %s (100 dpi, first %d pages): ours mean %.2f dB (worst %.2f) over %d changed pages, "
        "gs /ebook mean %.2f dB (worst %.2f) over %d changed pages\n",
        input.label.c_str(), ours_psnr.pages, ours_psnr.mean, ours_psnr.worst, ours_psnr.differing, gs_psnr.mean,
        gs_psnr.worst, gs_psnr.differing);
    std::fflush(stdout);
  }
}

// A file of `pages` pages of 300-dpi photographs (img2pdf), each a different picture: the
// corpus's colour photographs with their hue turned a little further page by page and their
// embedded profiles stripped (ImageMagick), so no two pages share an image for a writer to
// store once.
fs::path photo_pages(int pages) {
  const fs::path images = vellum::bench::corpus_dir() / "images";
  const std::vector<std::string> photos = {"ocrmypdf-baiona_color.jpg", "pikepdf-28fish.jpg",
                                           "pikepdf-congress_im0.jpg"};
  const fs::path dir = vellum::bench::scratch();
  std::vector<std::string> argv = {"img2pdf", "--imgsize", "300dpi"};
  for (int i = 0; i < pages; ++i) {
    const fs::path source = images / photos[static_cast<std::size_t>(i) % photos.size()];
    const fs::path variant = dir / ("photo-" + std::to_string(i) + ".jpg");
    const std::string hue = std::to_string(100 + (i * 7) % 90);
    if (vellum::bench::time_command({"convert", source.string(), "-strip", "-modulate", "100,100," + hue, "-quality",
                                     "92", variant.string()}) < 0)
      return {};
    argv.push_back(variant.string());
  }
  const fs::path out = dir / "photos.pdf";
  argv.push_back("-o");
  argv.push_back(out.string());
  if (vellum::bench::time_command(argv) < 0 || !fs::exists(out)) return {};
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_run = vellum::bench::short_mode();
  const fs::path scanned = vellum::bench::corpus_dir() / "scanned" / "ocrmypdf-multipage.pdf";
  if (fs::exists(scanned)) inputs.push_back({"scanned/ocrmypdf-multipage.pdf", scanned});
  const int photos = short_run ? 5 : 50;
  if (fs::path made = photo_pages(photos); !made.empty())
    inputs.push_back({std::to_string(photos) + " pages of 300-dpi photos", made});
  for (std::size_t i = 0; i < inputs.size(); ++i)
    benchmark::RegisterBenchmark(("Balanced/" + inputs[i].label).c_str(), BM_Balanced, i)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report_outputs();
  vellum::bench::remove_scratch();
  return 0;
}
