#pragma once
// A flow host over memory: inputs given by the test, every write and event recorded, the cancel
// request answered after a number of checks, writes failing on request.

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "vellum/flows/host.hpp"

namespace vellum::session::testing {

class MemoryHost final : public flows::FlowHost {
 public:
  struct Input {
    std::string name;
    std::expected<std::vector<std::uint8_t>, std::string> bytes;
  };
  std::vector<Input> inputs;
  // is_cancelled answers true from the check after this many; negative: never.
  int cancel_after_checks = -1;
  std::optional<std::string> write_failure;  // every write fails with it

  std::vector<std::string> calls;  // "input_count", "input_name 0", ...
  std::vector<flows::FlowProgress> events;
  std::map<std::string, std::vector<std::uint8_t>> files;  // by the path answered

  std::size_t input_count() override {
    calls.emplace_back("input_count");
    return inputs.size();
  }
  std::string input_name(std::size_t index) override {
    calls.push_back("input_name " + std::to_string(index));
    return inputs.at(index).name;
  }
  std::expected<std::vector<std::uint8_t>, std::string> read_input(std::size_t index) override {
    calls.push_back("read_input " + std::to_string(index));
    return inputs.at(index).bytes;
  }
  std::expected<std::string, std::string> write_output(const std::string& name,
                                                       std::span<const std::uint8_t> bytes) override {
    calls.push_back("write_output " + name);
    if (write_failure) return std::unexpected(*write_failure);
    const std::string path = "/out/" + name;
    files[path].assign(bytes.begin(), bytes.end());
    return path;
  }
  void report_progress(const flows::FlowProgress& event) override {
    calls.emplace_back("report_progress");
    events.push_back(event);
  }
  bool is_cancelled() override {
    calls.emplace_back("is_cancelled");
    return cancel_after_checks >= 0 && checks_++ >= cancel_after_checks;
  }

  // "started 0", "finished 0", "merging 2", ... in order.
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const flows::FlowProgress& event : events) {
      if (const auto* started = std::get_if<flows::progress::FileStarted>(&event)) {
        out.push_back("started " + std::to_string(started->index) + "/" + std::to_string(started->total));
      } else if (const auto* finished = std::get_if<flows::progress::FileFinished>(&event)) {
        out.push_back("finished " + std::to_string(finished->index) + "/" + std::to_string(finished->total));
      } else {
        out.push_back("merging " + std::to_string(std::get<flows::progress::Merging>(event).files));
      }
    }
    return out;
  }

 private:
  int checks_ = 0;
};

}  // namespace vellum::session::testing
