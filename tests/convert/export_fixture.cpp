/*
 * Gives the export tests one PDF engine for the whole process, opens documents on it for the
 * lifetime of an object, and runs the Python checks on exported output.
 */
#include "export_fixture.hpp"

#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::exports_testing {

const engine::EngineHandle& shared_engine() {
  // Never destroyed: the render thread then serves until the process ends.
  static const engine::EngineHandle* handle = [] {
    // A non-empty VELLUM_PDFIUM_DIR wins over the located folder; an empty one counts as unset.
    std::optional<std::filesystem::path> folder = engine::locate_pdfium_folder();
    if (const char* env = std::getenv("VELLUM_PDFIUM_DIR"); env && *env) folder = std::filesystem::path(env);
    auto spawned = engine::spawn_engine_thread(folder);
    // A throw here leaves the static uninitialised, so the next call tries to start the engine
    // again.
    if (!spawned) throw std::runtime_error("the engine did not start: " + spawned.error().message());
    return new engine::EngineHandle(std::move(*spawned));
  }();
  return *handle;
}

OpenFile::OpenFile(std::filesystem::path path) : path_(std::move(path)) {
  auto opened = shared_engine().open_path(path_);
  EXPECT_TRUE(opened) << path_ << ": " << (opened ? "" : opened.error().message());
  // A failed open is recorded without stopping the test; handle 0 then tells the destructor there
  // is nothing to release.
  handle_ = opened.value_or(0);
}

OpenFile::~OpenFile() {
  if (handle_ != 0) shared_engine().release_document(handle_);
}

std::string run_export_checks(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/python3", VELLUM_EXPORT_CHECKS};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = testsupport::run_command(argv);
  // A non-zero exit fails the test with the script's error text, yet the output is still returned.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.out;
}

OpenCorpusFile::OpenCorpusFile(const std::string& relative, const std::filesystem::path& scratch)
    : OpenFile(testsupport::plain_corpus_copy(relative, scratch)) {}

}  // namespace vellum::exports_testing
