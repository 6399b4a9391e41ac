#pragma once
// The real engine for the export tests, and corpus files opened in it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vellum/engine/engine.hpp"

namespace vellum::exports_testing {

// One render thread for the whole run (Pdfium from VELLUM_PDFIUM_DIR when set).
const engine::EngineHandle& shared_engine();

// A PDF file opened in the engine; released at the end.
class OpenFile {
 public:
  explicit OpenFile(std::filesystem::path path);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  engine::DocumentHandle handle() const { return handle_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  engine::DocumentHandle handle_ = 0;
};

// What text_checks.py answers for these arguments (its problems, one a line; the DOCX's lines):
// a failed run of the script fails the test.
std::string run_export_checks(const std::vector<std::string>& args);

// A corpus file copied into scratch (decrypted when it is protected) and opened.
class OpenCorpusFile : public OpenFile {
 public:
  OpenCorpusFile(const std::string& relative, const std::filesystem::path& scratch);
};

}  // namespace vellum::exports_testing
