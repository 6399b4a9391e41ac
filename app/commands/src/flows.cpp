// Batch flows from the application: run_flow over the request's files with the page's progress
// channel, the host it runs with, the saved flows' file, and the four commands.

#include "flows.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "table.hpp"
#include "vellum/flows/naming.hpp"
#include "vellum/flows/runner.hpp"
#include "vellum/flows/validation.hpp"
#include "vellum/records/flows.hpp"
#include "vellum/session/file_store.hpp"
#include "vellum/util/text.hpp"

namespace vellum::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFlowsFile = "flows.json";
constexpr std::string_view kFlowsBackup = "flows.json.bak";

// Path text as the page shows it: bytes that are not UTF-8 become U+FFFD.
std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) util::append_utf8(out, util::next_code_point(text, pos));
  return out;
}

std::string os_text(std::error_code error) { return session::os_error_text(error); }

// The same file when both exist (links resolved), else the same components as given.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ea;
  std::error_code eb;
  const fs::path ca = fs::canonical(a, ea);
  const fs::path cb = fs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return a == b;
}

bool is_json_text(std::span<const std::uint8_t> bytes) { return nlohmann::json::accept(bytes.begin(), bytes.end()); }

bool backup_is_good(const fs::path& backup) {
  auto bytes = session::read_whole_file(backup);
  return bytes && is_json_text(*bytes);
}

}  // namespace

std::string AppFlowHost::input_name(std::size_t index) {
  const std::string& text = inputs_.at(index);
  const fs::path path(text);
  const fs::path last = path.filename();
  if (last.empty() || last == ".." || last == ".") return shown(text);
  return shown(last.native());
}

std::expected<std::vector<std::uint8_t>, std::string> AppFlowHost::read_input(std::size_t index) {
  auto bytes = session::read_whole_file(inputs_.at(index));
  if (!bytes) return std::unexpected(bytes.error().message());
  return std::move(*bytes);
}

std::optional<std::string> AppFlowHost::refuse_input_target(const fs::path& target, const std::string& name) const {
  for (const std::string& input : inputs_) {
    if (same_file(target, input))
      return name + " is one of the files being processed; choose another folder or name pattern";
  }
  return std::nullopt;
}

// The first free numbered name, created exclusively: a name taken between the look and the
// creation moves on to the next number.
std::expected<fs::path, std::string> AppFlowHost::create_numbered(const std::string& name,
                                                                  std::span<const std::uint8_t> bytes) {
  for (;;) {
    const std::string free_name = flows::unique_output_name(name, [this](const std::string& candidate) {
      const fs::path path = folder_ / candidate;
      std::error_code error;
      return written_.contains(path) || fs::exists(fs::symlink_status(path, error));
    });
    const fs::path target = folder_ / free_name;
    auto created = session::create_new_user_file(target, bytes, faults_, keep_folder_);
    if (created) return target;
    if (created.error() != std::errc::file_exists) return std::unexpected(os_text(created.error()));
    written_.insert(target);  // taken meanwhile: never looked at again in this run
  }
}

std::expected<std::string, std::string> AppFlowHost::write_output(const std::string& name,
                                                                  std::span<const std::uint8_t> bytes) {
  fs::path target = folder_ / name;
  if (on_conflict_ == flows::OnConflict::Overwrite && !written_.contains(target)) {
    if (auto refused = refuse_input_target(target, name)) return std::unexpected(*refused);
    if (auto replaced = session::replace_user_file(target, bytes, keep_folder_, faults_); !replaced)
      return std::unexpected(os_text(replaced.error()));
  } else {
    auto created = create_numbered(name, bytes);
    if (!created) return std::unexpected(created.error());
    target = std::move(*created);
  }
  written_.insert(target);
  return shown(target.native());
}

void AppFlowHost::report_progress(const flows::FlowProgress& event) {
  if (!progress_) return;
  try {
    progress_->send(records::to_json_text(event));
  } catch (const std::exception&) {
    // An event that cannot be delivered is dropped; the run goes on.
  }
}

std::expected<flows::FlowRunSummary, records::CommandError> run_flow(session::SessionState& state,
                                                                     FlowRunControl& control,
                                                                     const records::RunFlowRequest& request,
                                                                     std::shared_ptr<ChannelSink> progress) {
  const FlowRunControl::RunScope running(control);
  std::error_code error;
  if (!fs::is_directory(request.output_dir, error))
    return std::unexpected(records::CommandError::io(request.output_dir + " is not a folder"));
  // The private folder keeps the record of a replacement written in place, and the note of a new
  // output's temporary sibling, for the sweep of the next start.
  auto keep_folder = state.working_copies.folder();
  if (!keep_folder) return std::unexpected(records::CommandError::io(keep_folder.error().message()));
  AppFlowHost host(request.inputs, request.output_dir, std::move(progress), control, request.flow.output.on_conflict,
                   std::move(*keep_folder));
  auto summary = flows::execute_flow(*state.engine, request.flow, request.password, host);
  if (!summary) {
    std::string text;
    for (const flows::FlowIssue& issue : summary.error()) {
      if (!text.empty()) text += ' ';
      text += issue.message;
    }
    return std::unexpected(records::CommandError::doc(std::move(text)));
  }
  return std::move(*summary);
}

std::expected<fs::path, records::CommandError> flows_file_path(const AppContext& app) {
  if (!app.data_folder) return std::unexpected(records::CommandError::io(app.data_folder.error()));
  return *app.data_folder / kFlowsFile;
}

std::expected<std::optional<std::string>, records::CommandError> load_flows(const AppContext& app) {
  auto path = flows_file_path(app);
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  const fs::file_status status = fs::status(*path, error);
  if (status.type() == fs::file_type::not_found) return std::optional<std::string>();
  if (error) return std::unexpected(records::CommandError::io(os_text(error)));
  auto bytes = session::read_whole_file(*path);
  if (!bytes) return std::unexpected(records::CommandError::io(bytes.error().message()));
  std::string text(bytes->begin(), bytes->end());
  if (!util::is_valid_utf8(text))
    return std::unexpected(records::CommandError::io("stream did not contain valid UTF-8"));
  return std::optional<std::string>(std::move(text));
}

std::expected<void, records::CommandError> save_flows(const AppContext& app, const std::string& text,
                                                      const session::WriteFaults& faults) {
  auto path = flows_file_path(app);
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  fs::create_directories(path->parent_path(), error);
  if (error) return std::unexpected(records::CommandError::io(os_text(error)));
  // Both files are written as the user's files are: beside and renamed over, or in place with a
  // record in the session's private folder where the folder takes no new file, so a kill leaves
  // neither torn and the next start sweeps what it left.
  fs::path keep_folder;
  if (app.state)
    if (auto folder = app.state->working_copies.folder()) keep_folder = std::move(*folder);
  const fs::path backup = path->parent_path() / kFlowsBackup;
  if (fs::exists(*path, error)) {
    auto old = session::read_whole_file(*path);
    if (!old) return std::unexpected(records::CommandError::io(old.error().message()));
    // A good backup is never replaced by a file that does not parse (one an older version left
    // torn, or one edited by hand); an unreadable one is kept while there is no good one.
    if (is_json_text(*old) || !backup_is_good(backup)) {
      if (auto kept = session::replace_user_file(backup, *old, keep_folder, faults); !kept)
        return std::unexpected(records::CommandError::io(os_text(kept.error())));
    }
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (auto written = session::replace_user_file(*path, {bytes, text.size()}, keep_folder, faults); !written)
    return std::unexpected(records::CommandError::io(os_text(written.error())));
  return {};
}

std::expected<fs::path, std::string> user_data_folder(std::string_view identifier) {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && fs::path(data).is_absolute())
    return fs::path(data) / identifier;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return fs::path(home) / ".local" / "share" / identifier;
  return std::unexpected(std::string("the data folder is not known: neither XDG_DATA_HOME nor HOME is set"));
}

namespace {

// Runs on its own background task; the cancel flag is the only state it shares with the
// command thread, where cancel_flow_cmd is served meanwhile.
auto run_flow_cmd(const Invocation& in, records::RunFlowRequest request, records::ChannelArgument on_progress)
    -> std::expected<flows::FlowRunSummary, records::CommandError> {
  std::shared_ptr<ChannelSink> channel = in.call.open_channel ? in.call.open_channel(on_progress.id) : nullptr;
  return run_flow(in.state(), *in.app.flows, request, std::move(channel));
}

// Served on the main loop the moment it arrives: behind the command thread it would wait for
// whatever command holds that thread (one waiting on the render thread, busy with the flow's own
// pages), and the run would go on through the files after the one the user stopped at.
void cancel_flow_cmd(const Invocation& in) { in.app.flows->request_cancel(); }

// The check a run makes first, asked by the page as the flow is edited: the one check of a flow.
std::vector<flows::FlowIssue> check_flow_cmd(const Invocation&, flows::Flow flow) { return flows::validate_flow(flow); }

auto load_flows_cmd(const Invocation& in) { return load_flows(in.app); }

auto save_flows_cmd(const Invocation& in, std::string json) { return save_flows(in.app, json); }

constexpr CommandEntry kFlowCommands[] = {
    command<&run_flow_cmd>("run_flow_cmd", {"request", "onProgress"}).in_background(),
    command<&cancel_flow_cmd>("cancel_flow_cmd").without_state().on_main_loop(),
    command<&check_flow_cmd>("check_flow_cmd", {"flow"}).without_state(),
    command<&load_flows_cmd>("load_flows_cmd").without_state(),
    command<&save_flows_cmd>("save_flows_cmd", {"json"}).without_state(),
};

}  // namespace

std::span<const CommandEntry> flow_commands() { return kFlowCommands; }

}  // namespace vellum::commands
