#pragma once
// Driving vellumcraft-dispatch from a test: one process per test, calls written one line at a
// time, each answered by the lines the driver prints for it. Plus the independent checks the
// command tests compare replies with (pdfinfo's pages).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellum::testsupport {

class DispatchProcess {
 public:
  DispatchProcess() : DispatchProcess(std::nullopt) {}
  // The driver with its address space limited to that many bytes (through prlimit), for the
  // tests of memory bounds: a request past its bound is answered, the driver staying alive.
  explicit DispatchProcess(std::optional<std::uint64_t> address_space);
  ~DispatchProcess();
  DispatchProcess(const DispatchProcess&) = delete;
  DispatchProcess& operator=(const DispatchProcess&) = delete;

  struct Reply {
    std::vector<nlohmann::json> events;
    bool ok = false;
    nlohmann::json value;  // the reply, or the rejection value
    std::string line;      // the call's own line as printed
  };

  // Writes one line (a newline is added) and reads until the call's own line.
  Reply send_line(const std::string& line);
  Reply call(const std::string& command, const nlohmann::json& args = nlohmann::json::object());

  // The reply of a call that must succeed / the rejection of one that must fail; a test
  // failure is recorded otherwise.
  nlohmann::json ok(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  nlohmann::json err(const std::string& command, const nlohmann::json& args = nlohmann::json::object());

  // For calls with an "id", answered while later lines are served: writes one line, and reads
  // the next line printed (an event or an answer of any call), parsed.
  void write_line(const std::string& line);
  nlohmann::json next_line();

  // The driver's process, for what the system tells of it (its memory).
  int pid() const { return pid_; }

 private:
  std::string read_line();

  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
};

struct PdfinfoPage {
  double width = 0;
  double height = 0;
  int rotation = 0;
};
// Every page's size and rotation as pdfinfo reports them.
std::vector<PdfinfoPage> pdfinfo_pages(const std::filesystem::path& file);

// pdfinfo agrees with a DocInfo reply: the page count, and each page's size (swapped where
// pdfinfo reports 90 or 270 degrees) within 0.01 pt.
testing::AssertionResult pdfinfo_matches(const std::filesystem::path& file, const nlohmann::json& doc_info);

}  // namespace vellum::testsupport
