#pragma once
// Batch flows on the application's side: the run over real files with the page's progress
// channel (the runner reaches the world only through AppFlowHost), and the saved flows kept as
// one opaque text file in the data folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vellum/commands/app_context.hpp"
#include "vellum/commands/flow_control.hpp"
#include "vellum/commands/handler.hpp"
#include "vellum/flows/host.hpp"
#include "vellum/records/command_error.hpp"
#include "vellum/records/flows.hpp"
#include "vellum/session/file_store.hpp"
#include "vellum/session/state.hpp"

namespace vellum::commands {

// One run's host over the request's files. Outputs go into the output folder by the flow's
// conflict rule: with keepBoth each is written whole and only then named, under the first free
// numbered name (a file that appears meanwhile is never replaced); with overwrite a file from before the run
// is replaced safely (a failed write leaves it whole), while a name this run already wrote takes
// the numbering, so two outputs of one name never replace each other. No output is written
// over one of the run's inputs. keep_folder is the session's private folder, where a replacement
// written in place keeps its record and a new output its note (see session::replace_user_file,
// session::create_new_user_file).
class AppFlowHost final : public flows::FlowHost {
 public:
  AppFlowHost(std::vector<std::string> inputs, std::filesystem::path output_folder,
              std::shared_ptr<ChannelSink> progress, const FlowRunControl& control, flows::OnConflict on_conflict,
              std::filesystem::path keep_folder, session::WriteFaults faults = {})
      : inputs_(std::move(inputs)),
        folder_(std::move(output_folder)),
        progress_(std::move(progress)),
        control_(control),
        on_conflict_(on_conflict),
        keep_folder_(std::move(keep_folder)),
        faults_(std::move(faults)) {}

  std::size_t input_count() override { return inputs_.size(); }
  std::string input_name(std::size_t index) override;
  std::expected<std::vector<std::uint8_t>, std::string> read_input(std::size_t index) override;
  std::expected<std::string, std::string> write_output(const std::string& name,
                                                       std::span<const std::uint8_t> bytes) override;
  void report_progress(const flows::FlowProgress& event) override;
  bool is_cancelled() override { return control_.cancel_requested(); }

 private:
  std::expected<std::filesystem::path, std::string> create_numbered(const std::string& name,
                                                                    std::span<const std::uint8_t> bytes);
  std::optional<std::string> refuse_input_target(const std::filesystem::path& target, const std::string& name) const;

  std::vector<std::string> inputs_;
  std::filesystem::path folder_;
  std::shared_ptr<ChannelSink> progress_;
  const FlowRunControl& control_;
  flows::OnConflict on_conflict_;
  std::filesystem::path keep_folder_;
  session::WriteFaults faults_;              // tests make writes fail through them
  std::set<std::filesystem::path> written_;  // the targets this run wrote, as joined
};

// Clears the cancel flag, checks the output folder and runs the flow: its summary, the Io error
// "<outputDir> is not a folder", or the Doc error of a refused flow (the issues' messages joined
// by one space). The run password goes to the protect steps only.
std::expected<flows::FlowRunSummary, records::CommandError> run_flow(session::SessionState& state,
                                                                     FlowRunControl& control,
                                                                     const records::RunFlowRequest& request,
                                                                     std::shared_ptr<ChannelSink> progress);

// "<data folder>/flows.json".
std::expected<std::filesystem::path, records::CommandError> flows_file_path(const AppContext& app);
// The file's text unchanged; nothing when there is none; Io for any other failure (text that is
// not UTF-8 included).
std::expected<std::optional<std::string>, records::CommandError> load_flows(const AppContext& app);
// Writes the text as the new flows file (the folder made first), each file replaced whole and
// durably (see session::replace_user_file; the session's private folder keeps the records): the
// file it replaces is kept as "flows.json.bak" first, so saved flows the page could not read
// are never lost to the next save, unless it does not parse while the backup does: a good
// backup is never replaced by a torn file. faults: for tests, as the store's.
std::expected<void, records::CommandError> save_flows(const AppContext& app, const std::string& text,
                                                      const session::WriteFaults& faults = {});

}  // namespace vellum::commands
