#pragma once
// The flow runner's only way to the world: its inputs, the output folder, whoever watches the
// run, and the user's request to stop. The application implements it over files and the
// page's channel; tests over memory.
//
// The runner calls every operation from its one task, one call at a time and in its order; a
// host needs a lock only for the cancel state another thread sets.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vellum/flows/flow.hpp"

namespace vellum::flows {

class FlowHost {
 public:
  virtual ~FlowHost() = default;
  // The same number for the whole run; inputs are processed in index order.
  virtual std::size_t input_count() = 0;
  // The name of an input in events, results and the summary; the output's stem comes from it.
  virtual std::string input_name(std::size_t index) = 0;
  // The whole file, or the text that follows "Could not read the file: ".
  virtual std::expected<std::vector<std::uint8_t>, std::string> read_input(std::size_t index) = 0;
  // Writes the bytes under the name in the output folder by the flow's conflict rule and answers
  // where they went (possibly under another name), or the text that follows "Could not write
  // <name>: ".
  virtual std::expected<std::string, std::string> write_output(const std::string& name,
                                                               std::span<const std::uint8_t> bytes) = 0;
  // Delivers one event; a failure to deliver is the host's affair, the run goes on.
  virtual void report_progress(const FlowProgress& event) = 0;
  // Asked before each input and once more before the merge; a running step is never interrupted.
  virtual bool is_cancelled() = 0;
};

}  // namespace vellum::flows
