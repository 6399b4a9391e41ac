// The application's side of batch flows over real files: where outputs go under each conflict
// rule (the same-run overwrite and the failed overwrite mended), the refusals before a run, the
// saved flows with their backup, and stopping a run for quit.

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "fake_engine.hpp"
#include "quiet_hosts.hpp"
#include "flows.hpp"
#include "vellum/session/state.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace {

using namespace vellum;
namespace fs = std::filesystem;
namespace ts = vellum::testsupport;

using commands::testing::NoBackground;
using commands::testing::NoWindows;

// Collects the events; optionally calls a hook on each.
struct RecordingChannel final : commands::ChannelSink {
  // Guards messages, since a run may send from a thread other than the test's. The hook is not
  // covered and has to be set before the run starts.
  std::mutex mutex;
  std::vector<std::string> messages;
  std::function<void(const std::string&)> hook;
  void send(std::string message) override {
    {
      // The inner scope releases the lock before the hook is called. A hook may block for long, as
      // in the quit test, and must not hold the mutex meanwhile.
      std::lock_guard lock(mutex);
      messages.push_back(message);
    }
    if (hook) hook(message);
  }
};

// The smallest useful flow: one step turning every page by 90 degrees. Tests vary just the name
// pattern and the conflict rule.
flows::Flow rotate_flow(std::string pattern = "{name}-processed.pdf",
                        flows::OnConflict rule = flows::OnConflict::KeepBoth) {
  flows::Flow flow;
  flow.name = "Turn";
  flow.steps.push_back(flows::RotateStep{flows::PageSelection::All, 90});
  flow.output = {std::move(pattern), rule};
  return flow;
}

// Inputs, outputs and the session's working copies all live under one temporary folder. The
// control is shared by all runs within a test, so a stop or cancel asked once could affect a later
// run; two tests check that it does not.
class AppFlows : public testing::Test {
 protected:
  AppFlows()
      : state(std::make_shared<session::SessionState>(std::make_shared<ts::FakeEngine>(),
                                                      std::make_unique<session::DiskFileStore>(), folder / "work")) {
    // The output folder must exist even before a run, because outputs() iterates it and would
    // throw if it were missing.
    fs::create_directories(folder / "out");
    fs::create_directories(folder / "work");
  }

  // The relative path may name subfolders, which are made as needed. That lets two inputs share a
  // file name, such as a/r.pdf and b/r.pdf.
  fs::path input(const std::string& relative, int pages = 1) {
    const fs::path path = folder / relative;
    fs::create_directories(path.parent_path());
    ts::write_bytes(path, ts::simple_pdf(pages));
    return path;
  }

  records::RunFlowRequest request(flows::Flow flow, std::vector<fs::path> inputs) {
    records::RunFlowRequest out;
    out.flow = std::move(flow);
    for (const auto& path : inputs) out.inputs.push_back(path.string());
    out.output_dir = (folder / "out").string();
    return out;
  }

  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder / "out")) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted. A space sorts before a dot, which
    // is why "r-processed (2).pdf" comes before "r-processed.pdf" in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before state because state is initialised with a path inside it.
  ts::TempDir folder;
  std::shared_ptr<session::SessionState> state;
  commands::FlowRunControl control;
};

TEST_F(AppFlows, OutputsUnderEachConflictRule) {
  struct Case {
    const char* what;
    std::string pattern;
    flows::OnConflict rule;
    std::vector<std::string> inputs;
    bool before;  // an "r-processed.pdf" already in the folder
    std::vector<std::string> expected;
  };
  // Overwrite applies to files from before the run, not to the run's own outputs: a/r.pdf and
  // b/r.pdf both ask for r-processed.pdf, and the second gets "(2)". With keepBoth an older file
  // also takes up a name, so the same two inputs get "(2)" and "(3)".
  const Case cases[] = {
      {"one stem twice, overwrite",
       "{name}-processed.pdf",
       flows::OnConflict::Overwrite,
       {"a/r.pdf", "b/r.pdf"},
       false,
       {"r-processed (2).pdf", "r-processed.pdf"}},
      {"no {name}, overwrite",
       "joined.pdf",
       flows::OnConflict::Overwrite,
       {"a/r.pdf", "b/s.pdf", "c/t.pdf"},
       false,
       {"joined (2).pdf", "joined (3).pdf", "joined.pdf"}},
      {"a file from before, overwrite",
       "{name}-processed.pdf",
       flows::OnConflict::Overwrite,
       {"a/r.pdf"},
       true,
       {"r-processed.pdf"}},
      {"a file from before, keepBoth",
       "{name}-processed.pdf",
       flows::OnConflict::KeepBoth,
       {"a/r.pdf", "b/r.pdf"},
       true,
       {"r-processed (2).pdf", "r-processed (3).pdf", "r-processed.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty output folder, or the files of the case before it would
    // change the numbering.
    fs::remove_all(folder / "out");
    fs::create_directories(folder / "out");
    // Three bytes that no PDF output can equal, so a later comparison tells the old file from a
    // new one.
    const std::vector<std::uint8_t> old{'o', 'l', 'd'};
    if (c.before) ts::write_bytes(folder / "out" / "r-processed.pdf", old);
    std::vector<fs::path> inputs;
    for (const auto& name : c.inputs) inputs.push_back(input(name));
    auto summary = commands::run_flow(*state, control, request(rotate_flow(c.pattern, c.rule), inputs), nullptr);
    ASSERT_TRUE(summary);
    for (const auto& result : summary->results) EXPECT_TRUE(result.ok) << result.error.value_or("");
    EXPECT_EQ(outputs(), c.expected);
    std::set<std::string> locations;
    for (const auto& result : summary->results) locations.insert(result.location.value_or(""));
    // The set drops repeats, so equal sizes mean that no two results report the same location.
    EXPECT_EQ(locations.size(), summary->results.size());
    for (const auto& name : c.expected) {
      const auto bytes = ts::read_bytes(folder / "out" / name);
      // The old bytes may survive in one situation: keepBoth with a file from before. Under
      // overwrite the same name must hold new content.
      const bool kept_old = c.before && c.rule == flows::OnConflict::KeepBoth && name == "r-processed.pdf";
      EXPECT_EQ(bytes == old, kept_old) << name;
    }
  }
}

TEST_F(AppFlows, NothingIsWrittenOverAnInput) {
  // This input already lies in the output folder, and the pattern "{name}" gives its output the
  // same name, so overwriting would destroy the source.
  const fs::path a = input("out/a.pdf");
  const fs::path b = input("in/b.pdf");
  const auto before = ts::read_bytes(a);
  auto overwrite = commands::run_flow(*state, control,
                                      request(rotate_flow("{name}", flows::OnConflict::Overwrite), {a, b}), nullptr);
  ASSERT_TRUE(overwrite);
  ASSERT_EQ(overwrite->results.size(), 2u);
  // The refusal belongs to this one file. The run itself succeeds and goes on to b.pdf, whose
  // source is in another folder.
  EXPECT_EQ(overwrite->results[0].error,
            "Could not write a.pdf: a.pdf is one of the files being processed; choose another folder or name pattern");
  EXPECT_TRUE(overwrite->results[1].ok);
  EXPECT_EQ(ts::read_bytes(a), before);

  auto keep = commands::run_flow(*state, control, request(rotate_flow("{name}"), {a}), nullptr);
  ASSERT_TRUE(keep);
  EXPECT_TRUE(keep->results[0].ok);
  // With keepBoth the clash is settled by numbering, so the same input and pattern that were
  // refused under overwrite now succeed.
  EXPECT_EQ(keep->results[0].location, (folder / "out" / "a (2).pdf").string());
}

TEST_F(AppFlows, AFailedOverwriteKeepsTheOldFile) {
  const fs::path target = folder / "out" / "r-processed.pdf";
  // Three pages against the one page written below, so the old and new bytes differ and the
  // comparison can notice a replacement.
  const std::vector<std::uint8_t> old = ts::simple_pdf(3);
  ts::write_bytes(target, old);
  const fs::path r = input("a/r.pdf");
  // Fails the write at each stage in turn. Even a failure at the rename, when the new bytes have
  // already been written, must leave the old file as it was.
  for (auto step : {session::WriteStep::Write, session::WriteStep::Sync, session::WriteStep::Rename}) {
    commands::AppFlowHost host({r.string()}, folder / "out", nullptr, control, flows::OnConflict::Overwrite,
                               *state->working_copies.folder(), [step](session::WriteStep at) {
                                 // The hook is asked at each step. An empty error code lets the
                                 // step go on, and the disk-full error makes just the chosen one
                                 // fail.
                                 return at == step ? std::make_error_code(std::errc::no_space_on_device)
                                                   : std::error_code();
                               });
    const std::vector<std::uint8_t> bytes = ts::simple_pdf(1);
    EXPECT_FALSE(host.write_output("r-processed.pdf", bytes));
    EXPECT_EQ(ts::read_bytes(target), old);
    EXPECT_EQ(outputs(), std::vector<std::string>{"r-processed.pdf"}) << "no partial file is left";
  }
  // keepBoth: the partly written new file is removed.
  commands::AppFlowHost host(
      {r.string()}, folder / "out", nullptr, control, flows::OnConflict::KeepBoth, {}, [](session::WriteStep at) {
        return at == session::WriteStep::Write ? std::make_error_code(std::errc::no_space_on_device)
                                               : std::error_code();
      });
  // The name is taken by the old file, so the new output would be a separate, numbered one. The
  // listing below shows that it is gone after the failure.
  EXPECT_FALSE(host.write_output("r-processed.pdf", ts::simple_pdf(1)));
  EXPECT_EQ(outputs(), std::vector<std::string>{"r-processed.pdf"});
}

TEST_F(AppFlows, InputNames) {
  // The names are worked out from the path text alone, as none of these files has to exist. A path
  // ending in ".." and the root have no usable file name and are shown whole. The byte 0xFF is not
  // valid UTF-8 and becomes U+FFFD, the bytes EF BF BD, so the name can go into JSON.
  commands::AppFlowHost host({"/x/y/report.pdf", "/x/y/..", "/", std::string("/x/bad\xff.pdf")}, folder / "out",
                             nullptr, control, flows::OnConflict::KeepBoth, {});
  EXPECT_EQ(host.input_name(0), "report.pdf");
  EXPECT_EQ(host.input_name(1), "/x/y/..");
  EXPECT_EQ(host.input_name(2), "/");
  EXPECT_EQ(host.input_name(3), "bad\xEF\xBF\xBD.pdf");
  // Reading does need the file, and a missing one is reported as a failure.
  EXPECT_FALSE(host.read_input(0));
}

TEST_F(AppFlows, RefusalsBeforeTheRun) {
  RecordingChannel channel;
  // The channel lives on the stack, so the shared pointer gets a deleter that does nothing. The
  // default one would delete a local object.
  auto shared = std::shared_ptr<commands::ChannelSink>(&channel, [](commands::ChannelSink*) {});
  const fs::path a = input("a.pdf");
  auto not_folder = request(rotate_flow(), {a});
  // The path exists but is a regular file, so the check has to look at the kind of the entry and
  // not just its presence.
  not_folder.output_dir = a.string();
  auto refused = commands::run_flow(*state, control, not_folder, shared);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, records::CommandError::Kind::Io);
  EXPECT_EQ(refused.error().text, a.string() + " is not a folder");

  flows::Flow bad;
  // Two faulty steps, an empty watermark and a turn of 45 degrees. Both sentences appear in one
  // error, joined by a space, rather than the first alone.
  bad.steps = {flows::WatermarkStep{}, flows::RotateStep{flows::PageSelection::All, 45}};
  auto invalid = commands::run_flow(*state, control, request(bad, {a}), shared);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind, records::CommandError::Kind::Doc);
  EXPECT_EQ(invalid.error().text, "The watermark has no text. Pages turn by 90, 180 or 270 degrees.");
  // Both refusals come before any event is sent or any output is written.
  EXPECT_TRUE(channel.messages.empty());
  EXPECT_TRUE(outputs().empty());

  // A cancel asked before the run does not stop it.
  control.request_cancel();
  auto ran = commands::run_flow(*state, control, request(rotate_flow(), {a}), shared);
  ASSERT_TRUE(ran);
  EXPECT_FALSE(ran->cancelled);
  EXPECT_EQ(ran->results.size(), 1u);
  // The refused runs sent nothing, so both messages come from this run over one file.
  EXPECT_EQ(channel.messages.size(), 2u);
}

TEST_F(AppFlows, QuitDuringARunLeavesOnlyCompleteOutputs) {
  std::vector<fs::path> inputs;
  for (int i = 0; i < 8; ++i) inputs.push_back(input("in/f" + std::to_string(i) + ".pdf", 30));
  auto channel = std::make_shared<RecordingChannel>();
  std::atomic<bool> first_finished{false};
  // The run waits after its first file until the stop is asked, so on a busy machine it cannot
  // finish every file before the stop comes.
  channel->hook = [&](const std::string& message) {
    // The name is tested before the exchange, so other events do not set the flag. The exchange
    // lets just the first finished file through to the wait; later ones return at once.
    if (message.find("\"fileFinished\"") == std::string::npos || first_finished.exchange(true)) return;
    while (!control.cancel_requested()) std::this_thread::yield();
  };
  std::optional<std::expected<flows::FlowRunSummary, records::CommandError>> summary;
  // The run's thread writes summary, and the test reads it after join(), so it needs no lock.
  std::thread run([&] { summary = commands::run_flow(*state, control, request(rotate_flow(), inputs), channel); });
  while (!first_finished) std::this_thread::yield();
  // By now the first file has finished, so the stop meets a run in progress. This call also sets
  // the cancel request that the hook is waiting for, which frees the run to end.
  control.stop_and_wait();
  // The wait ends only when the run has ended: every output it made is complete now.
  const auto written_at_stop = outputs();
  run.join();
  ASSERT_TRUE(summary.has_value());
  ASSERT_TRUE(*summary);
  EXPECT_TRUE((*summary)->cancelled);
  EXPECT_LT((*summary)->results.size(), inputs.size());
  // Comparing the listing taken when the wait ended with one taken after join() shows that nothing
  // was written in between.
  EXPECT_EQ(outputs(), written_at_stop);
  // One output for each reported result, so no file was left behind without a result.
  EXPECT_EQ(outputs().size(), (*summary)->results.size());
  for (const auto& name : outputs()) EXPECT_TRUE(ts::passes_qpdf_check(folder / "out" / name)) << name;
  // After the wait, runs go on as usual (a reload keeps the application).
  auto later = commands::run_flow(*state, control, request(rotate_flow(), {inputs[0]}), nullptr);
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->cancelled);
}

class SavedFlows : public testing::Test {
 protected:
  // No session is given, because loading and saving flows uses just the data folder. That folder
  // does not exist yet, and neither does its parent.
  commands::AppContext context() {
    commands::AppContext app{nullptr, windows, background};
    app.data_folder = folder / "data" / "com.vellumcraft.desktop";
    return app;
  }
  ts::TempDir folder;
  NoWindows windows;
  NoBackground background;
};

TEST_F(SavedFlows, LoadSaveAndTheBackup) {
  const auto app = context();
  auto none = commands::load_flows(app);
  // No file yet is a success holding an empty value, which is different from the error given for a
  // file that cannot be read as text.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  ASSERT_TRUE(commands::save_flows(app, R"({"version":1,"flows":[]})"));  // the folder is made
  EXPECT_EQ(commands::load_flows(app).value(), R"({"version":1,"flows":[]})");
  // The first save has no earlier file to keep, so it makes no backup.
  EXPECT_FALSE(fs::exists(*app.data_folder / "flows.json.bak"));

  // A file the page cannot read survives the next save as the backup.
  const std::string unreadable = "{\"version\": 1, \"flows\": [ broken";
  ts::write_bytes(*app.data_folder / "flows.json", {unreadable.begin(), unreadable.end()});
  ASSERT_TRUE(commands::save_flows(app, "{}"));
  EXPECT_EQ(commands::load_flows(app).value(), "{}");
  // There was no backup yet, so even a file that does not parse is kept. The test below covers the
  // case where a good backup already exists.
  EXPECT_EQ(ts::read_text(*app.data_folder / "flows.json.bak"), unreadable);

  // The byte 0xFF cannot occur in valid UTF-8, so loading gives an error instead of passing broken
  // text on.
  ts::write_bytes(*app.data_folder / "flows.json", {'{', 0xFF, '}'});
  auto invalid = commands::load_flows(app);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind, records::CommandError::Kind::Io);

  commands::AppContext unknown{nullptr, windows, background};
  // The folder is either a path or the reason there is none. Load and save both hand that reason
  // on as their error text.
  unknown.data_folder = std::unexpected(std::string("no home"));
  EXPECT_EQ(commands::load_flows(unknown).error().text, "no home");
  EXPECT_EQ(commands::save_flows(unknown, "{}").error().text, "no home");
}

// A flows file torn by an older version (a valid start, then zeros) never replaces a good
// backup; a good file does.
TEST_F(SavedFlows, AGoodBackupIsNeverReplacedByAFileThatDoesNotParse) {
  const auto app = context();
  const fs::path file = *app.data_folder / "flows.json";
  const fs::path backup = *app.data_folder / "flows.json.bak";
  const std::string good = R"({"version":1,"flows":[{"name":"Turn"}]})";
  ASSERT_TRUE(commands::save_flows(app, good));
  ASSERT_TRUE(commands::save_flows(app, R"({"version":1,"flows":[]})"));
  // The second save moved the content of the first into the backup.
  EXPECT_EQ(ts::read_text(backup), good);
  // The first 20 bytes are {"version":1,"flows" and stop just before the colon. Zeros then fill
  // the file up to 8192 bytes, so it starts like a good file and still does not parse.
  std::vector<std::uint8_t> torn(good.begin(), good.begin() + 20);
  torn.resize(8192, 0);
  ts::write_bytes(file, torn);
  ASSERT_TRUE(commands::save_flows(app, R"({"version":1,"flows":[{"name":"New"}]})"));
  EXPECT_EQ(ts::read_text(backup), good);
  EXPECT_EQ(commands::load_flows(app).value(), R"({"version":1,"flows":[{"name":"New"}]})");
  ASSERT_TRUE(commands::save_flows(app, "{}"));
  // The file being replaced parses this time, so it takes the place of the older backup.
  EXPECT_EQ(ts::read_text(backup), R"({"version":1,"flows":[{"name":"New"}]})");
}

TEST(UserDataFolder, FromTheEnvironment) {
  const char* old_data = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  // Copied before the variables change, because setenv may invalidate the text behind the pointers
  // getenv returned. The pointers themselves serve later just to tell whether a variable was set.
  const std::string keep_data = old_data ? old_data : "";
  const std::string keep_home = old_home ? old_home : "";
  setenv("XDG_DATA_HOME", "/d", 1);
  EXPECT_EQ(commands::user_data_folder("app").value(), fs::path("/d/app"));
  // A relative XDG_DATA_HOME is ignored, and the folder falls back to .local/share under HOME.
  setenv("XDG_DATA_HOME", "relative", 1);
  setenv("HOME", "/h", 1);
  EXPECT_EQ(commands::user_data_folder("app").value(), fs::path("/h/.local/share/app"));
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(commands::user_data_folder("app"));
  // Both variables are unset at this point, so one that was not set before the test needs no
  // restoring.
  if (old_data) setenv("XDG_DATA_HOME", keep_data.c_str(), 1);
  if (old_home) setenv("HOME", keep_home.c_str(), 1);
}

}  // namespace
