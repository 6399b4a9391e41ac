#include "bench_support.hpp"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace vellum::bench {

namespace fs = std::filesystem;

bool short_mode() {
  const char* v = std::getenv("VELLUM_BENCH_SHORT");
  return v && *v && std::string(v) != "0";
}

int repetitions(int full_runs) { return short_mode() ? 1 : full_runs; }

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "vellum-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

void remove_scratch() {
  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
}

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

fs::path corpus_dir() {
  if (const char* env = std::getenv("VELLUM_CORPUS_DIR"); env && *env) return env;
  return VELLUM_DEFAULT_CORPUS_DIR;
}

std::vector<fs::path> plain_corpus_pdfs() {
  std::vector<fs::path> all;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(corpus_dir(), ec); !ec && it != fs::recursive_directory_iterator();
       ++it) {
    const std::string folder = it->path().parent_path().filename().string();
    if (it->is_regular_file() && it->path().extension() == ".pdf" && folder != "encrypted" && folder != "malformed")
      all.push_back(it->path());
  }
  std::sort(all.begin(), all.end());
  return all;
}

fs::path pages_file(int page_count) {
  constexpr const char* kSource = "tables-columns/pdfjs-tracemonkey.pdf";
  constexpr int kSourcePages = 14;
  fs::path out = scratch() / ("pages-" + std::to_string(page_count) + ".pdf");
  if (fs::exists(out)) return out;
  std::string source = (corpus_dir() / kSource).string();
  std::vector<std::string> argv{"qpdf", "--empty", "--pages"};
  for (int left = page_count; left > 0; left -= kSourcePages) {
    argv.push_back(source);
    argv.push_back("1-" + std::to_string(std::min(left, kSourcePages)));
  }
  argv.push_back("--");
  argv.push_back(out.string());
  if (time_command(argv) < 0) std::fprintf(stderr, "qpdf could not make %s\n", out.c_str());
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double time_command(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0x1 /*O_WRONLY*/, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0x1, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  auto seconds = seconds_since(start);
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) return -1;
  return seconds;
}

double best_command(int runs, const std::vector<std::string>& argv) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const double t = time_command(argv);
    if (t >= 0 && (best < 0 || t < best)) best = t;
  }
  return best;
}

void report_ratio(const std::string& label, double ours, const std::string& peer, double theirs) {
  if (theirs <= 0) {
    std::printf("ratio %s: ours %.4f s, %s did not run\n", label.c_str(), ours, peer.c_str());
  } else {
    std::printf("ratio %s: ours %.4f s, %s %.4f s, ratio %.2f\n", label.c_str(), ours, peer.c_str(), theirs,
                ours / theirs);
  }
  std::fflush(stdout);
}

}  // namespace vellum::bench
