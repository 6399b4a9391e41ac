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

// A corpus file (decrypted when it is protected) opened in the engine; released at the end.
class OpenCorpusFile {
 public:
  OpenCorpusFile(const std::string& relative, const std::filesystem::path& scratch);
  ~OpenCorpusFile();
  OpenCorpusFile(const OpenCorpusFile&) = delete;
  OpenCorpusFile& operator=(const OpenCorpusFile&) = delete;
  engine::DocumentHandle handle() const { return handle_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  engine::DocumentHandle handle_ = 0;
};

}  // namespace vellum::exports_testing
