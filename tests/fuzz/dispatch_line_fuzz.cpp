// Fuzz harness: one line of vellumcraft-dispatch. Each input is served as a call line through
// the real dispatcher, session and engine, over a document opened at start-up, and must get
// exactly one answer line, {"ok": ...} or {"err": ...}, that is JSON; every event line before it
// must be JSON too. Anything else, a crash or an exception that escapes, is a finding.
//
// The process works in a private folder of its own: a line that could name a file outside it
// (a '/', "..", or a \u escape other than \u0000) is not served, so the fuzzer can write,
// split and save only there, while NUL characters in paths stay within its reach.

#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "serve.hpp"
#include "vellum/commands/app_context.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/state.hpp"
#include "vellum/util/numbers.hpp"

namespace {

using namespace vellum;
namespace fs = std::filesystem;

struct NoWindows final : commands::WindowHost {
  void destroy_calling_window() override {}
  void destroy_window(const std::string&) override {}
};

// Background commands run at once, so every input ends with its own work.
struct InlineRunner final : commands::BackgroundRunner {
  void run(std::function<void()> work) override { work(); }
};

// A two-page document with a valid cross-reference table.
std::string seed_document() {
  const char* objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Rotate 90 >>",
      "<< /Length 36 >>\nstream\nBT /F1 24 Tf 72 700 Td (Hello) Tj ET\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string text = "%PDF-1.7\n";
  std::string xref = "xref\n0 7\n0000000000 65535 f \n";
  std::uint64_t number = 1;
  for (const char* body : objects) {
    std::string offset = util::format_uint(text.size());
    xref += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
    text += util::format_uint(number++) + " 0 obj\n" + body + "\nendobj\n";
  }
  const std::size_t start = text.size();
  text += xref + "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + util::format_uint(start) + "\n%%EOF\n";
  return text;
}

struct Harness {
  std::shared_ptr<session::SessionState> state;
  NoWindows windows;
  InlineRunner background;
  std::unique_ptr<commands::CommandHandler> handler;
  fs::path folder;

  Harness() {
    std::string pattern = (fs::temp_directory_path() / "vellum-fuzz-dispatch-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    fs::current_path(folder);
    auto engine = engine::spawn_engine_thread(engine::locate_pdfium_folder());
    if (!engine) {
      std::fprintf(stderr, "dispatch_line_fuzz: %s\n", engine.error().message().c_str());
      std::abort();
    }
    state = std::make_shared<session::SessionState>(std::make_shared<engine::EngineHandle>(std::move(*engine)),
                                                    std::make_unique<session::DiskFileStore>(), folder);
    handler = commands::make_command_handler(commands::AppContext{state, windows, background});
    std::FILE* seed = std::fopen("seed.pdf", "wb");
    const std::string bytes = seed_document();
    if (!seed || std::fwrite(bytes.data(), 1, bytes.size(), seed) != bytes.size() || std::fclose(seed) != 0)
      std::abort();
    // Handle 1: the seed, which most fuzzed calls name.
    serve(R"({"cmd": "open_document", "args": {"path": "seed.pdf"}})");
  }
  void remove_folder() const {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  static void check_line(const std::string& line, bool answer) {
    if (line.find('\n') != std::string::npos) std::abort();
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_object() || parsed.size() != 1) std::abort();
    const std::string& key = parsed.begin().key();
    if (answer ? key != "ok" && key != "err" : key != "event") std::abort();
  }

  void serve(const std::string& line) {
    const std::string answer =
        driver::serve_line(*handler, line, [](const std::string& event) { check_line(event, false); });
    check_line(answer, true);
  }
};

// Whether the line could name a file outside the private folder.
bool may_leave_folder(std::string_view line) {
  if (line.find('/') != std::string_view::npos || line.find("..") != std::string_view::npos) return true;
  for (std::size_t at = line.find("\\u"); at != std::string_view::npos; at = line.find("\\u", at + 2))
    if (line.substr(at + 2, 4) != "0000") return true;
  return false;
}

Harness* harness = nullptr;

// The harness works in its own folder, so the folders and files named on the command line are
// made absolute first, and findings are written where the run started.
void absolute_arguments(int* argc, char*** argv) {
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  const fs::path started = fs::current_path();
  bool has_prefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    has_prefix = has_prefix || arg.starts_with("-artifact_prefix=");
    if (i > 0 && !arg.starts_with("-")) arg = fs::absolute(arg).string();
    texts.push_back(std::move(arg));
  }
  if (!has_prefix) texts.push_back("-artifact_prefix=" + started.string() + "/");
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(texts.size());
  *argv = pointers.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (argc != nullptr && argv != nullptr) absolute_arguments(argc, argv);
  // Never destroyed: the documents it holds end in qpdf's destructors, which reach qpdf's own
  // statics, and exit handlers may already have run those. Only its folder goes at exit.
  if (harness == nullptr) {
    harness = new Harness;
    std::atexit([] { harness->remove_folder(); });
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (harness == nullptr) LLVMFuzzerInitialize(nullptr, nullptr);
  const std::string line(reinterpret_cast<const char*>(data), size);
  // The driver reads lines: no input line holds a newline, and a blank one gets no answer.
  if (line.find('\n') != std::string::npos || line.find_first_not_of(" \t\r") == std::string::npos) return 0;
  if (may_leave_folder(line)) return 0;
  harness->serve(line);
  return 0;
}
