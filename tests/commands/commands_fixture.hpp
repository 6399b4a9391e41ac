#pragma once
// One driver process and one temporary folder per test; corpus files are copied in first.

#include <cstdint>
#include <filesystem>
#include <string>

#include "dispatch_process.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::testsupport {

// Corpus files many command tests work on.
inline constexpr const char* kFourPages = "plain/samplefiles-pdflatex-4-pages.pdf";
inline constexpr const char* kScan = "scanned/pikepdf-congress.pdf";

// The handle a DocInfo answer names.
inline std::uint64_t handle_of(const nlohmann::json& info) { return info.at("handle").get<std::uint64_t>(); }

class CommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!corpus_available()) GTEST_SKIP() << "the corpus is not available";
  }

  // A writable copy of a corpus file, under its own name.
  std::filesystem::path copy(const std::string& relative) {
    const auto target = folder / std::filesystem::path(relative).filename().string();
    std::filesystem::copy_file(corpus_dir() / relative, target, std::filesystem::copy_options::overwrite_existing);
    return target;
  }

  nlohmann::json open(const std::filesystem::path& path) {
    return driver.ok("open_document", {{"path", path.string()}});
  }

  TempDir folder;
  DispatchProcess driver;
};

}  // namespace vellum::testsupport
