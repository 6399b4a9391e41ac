// The files the commands write over a user's existing file, where the folder refuses new files
// and the file is written in place: each keeps the record of its old bytes in the session's
// private folder, as a save does, so that the next start's sweep settles a write that died.
// The store here refuses the temporary file beside the target (as such a folder does) and then
// fails every step from the reservation of the new length on, so the write can neither finish
// nor put the old bytes back: the record is what is left.

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "fake_engine.hpp"
#include "quiet_hosts.hpp"
#include "flows.hpp"
#include "table.hpp"
#include "vellum/session/file_store.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/session/state.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace {

using namespace vellum;
namespace fs = std::filesystem;
namespace ts = vellum::testsupport;
using nlohmann::json;

using commands::testing::NoBackground;
using commands::testing::NoWindows;

// A folder that refuses new files, and a disk that fails from the reservation on, while armed.
struct Refusals {
  bool armed = false;
  bool refused_create = false;
  bool failing = false;
  std::error_code operator()(session::WriteStep step) {
    if (!armed) return {};
    if (step == session::WriteStep::Create && !refused_create) {
      refused_create = true;
      return std::make_error_code(std::errc::permission_denied);
    }
    if (step == session::WriteStep::Reserve) failing = true;
    return failing ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
  }
  void arm() { *this = Refusals{true}; }
};

class CommandOutputs : public testing::Test {
 protected:
  CommandOutputs()
      : engine(std::make_shared<ts::FakeEngine>()),
        state(std::make_shared<session::SessionState>(
            engine,
            std::make_unique<session::DiskFileStore>([this](session::WriteStep step) { return refusals(step); }),
            folder / "run")) {
    fs::create_directories(folder / "run");
    for (auto family : {commands::document_commands(), commands::export_commands(), commands::signature_commands()})
      table.insert(table.end(), family.begin(), family.end());
    std::sort(table.begin(), table.end(), [](auto& a, auto& b) { return a.name < b.name; });
    handler = commands::make_dispatcher(commands::AppContext{state, windows, background}, table);
    engine->on_page_chars = [](std::uint64_t, std::uint32_t) -> decltype(engine->page_chars(0, 0)) {
      return std::vector<char32_t>{U'O', U'K'};
    };
    engine->on_render_page = [](std::uint64_t, std::uint32_t, std::uint32_t width) {
      return engine::EngineResult<engine::RenderedPage>(
          engine::RenderedPage{std::vector<std::uint8_t>(std::size_t{width} * 4 * 2, 200), width, 2});
    };
  }

  json call(const std::string& command, const json& args) {
    std::optional<commands::Answer> answer;
    commands::Call c;
    c.command = command;
    c.args_json = args.dump();
    handler->handle(std::move(c), [&](commands::Answer a) { answer = std::move(a); });
    EXPECT_TRUE(answer) << command;
    if (!answer) return nullptr;
    return json{{answer->ok ? "ok" : "err", json::parse(answer->json)}};
  }

  // The records in the private folder that name target.
  std::vector<fs::path> records_of(const fs::path& target) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(*state->working_copies.folder())) {
      if (entry.path().extension() != ".record") continue;
      const std::string text = ts::read_text(entry.path());
      if (text.find("\n" + fs::canonical(target).native() + "\n") != std::string::npos) found.push_back(entry.path());
    }
    return found;
  }

  ts::TempDir folder;
  Refusals refusals;
  std::shared_ptr<ts::FakeEngine> engine;
  std::shared_ptr<session::SessionState> state;
  NoWindows windows;
  NoBackground background;
  std::vector<commands::CommandEntry> table;
  std::unique_ptr<commands::CommandHandler> handler;
};

TEST_F(CommandOutputs, EveryOutputWrittenInPlaceKeepsARecordThatTheSweepSettles) {
  ts::write_bytes(folder / "doc.pdf", ts::simple_pdf(2));
  const auto opened = call("open_document", {{"path", (folder / "doc.pdf").string()}});
  ASSERT_TRUE(opened.contains("ok")) << opened;
  const auto handle = opened["ok"]["handle"].get<std::uint64_t>();
  fs::create_directories(folder / "images");

  struct Output {
    const char* command;
    json args;
    fs::path target;
  };
  // The text and Markdown exports replace a file only when asked (else they take a free name).
  std::vector<Output> outputs = {
      {"export_text_cmd",
       {{"request", {{"handle", handle}, {"outputPath", (folder / "out.txt").string()}, {"onConflict", "overwrite"}}}},
       folder / "out.txt"},
      {"export_markdown_cmd",
       {{"request", {{"handle", handle}, {"outputPath", (folder / "out.md").string()}, {"onConflict", "overwrite"}}}},
       folder / "out.md"},
      {"export_docx_cmd",
       {{"request", {{"handle", handle}, {"outputPath", (folder / "out.docx").string()}}}},
       folder / "out.docx"},
      {"export_page_images_cmd",
       {{"request",
         {{"handle", handle},
          {"folder", (folder / "images").string()},
          {"stem", "p"},
          {"options", {{"format", "png"}, {"dpi", 72}}}}}},
       folder / "images" / "p-page-01.png"},
      {"export_xfdf_cmd",
       {{"request", {{"handle", handle}, {"outputPath", (folder / "notes.xfdf").string()}}}},
       folder / "notes.xfdf"},
  };
  if (ts::corpus_available()) {
    const fs::path picture = ts::corpus_dir() / "images" / "pikepdf-28fish.jpg";
    outputs.push_back({"create_pdf_from_images_cmd",
                       {{"request",
                         {{"imagePaths", {picture.string()}},
                          {"outputPath", (folder / "pictures.pdf").string()},
                          {"pageSize", "a4"}}}},
                       folder / "pictures.pdf"});
  }
  const std::vector<std::uint8_t> old_bytes = ts::simple_pdf(1);
  for (const Output& output : outputs) {
    ts::write_bytes(output.target, old_bytes);
    refusals.arm();
    const json answer = call(output.command, output.args);
    refusals = Refusals{};
    EXPECT_TRUE(answer.contains("err")) << output.command << ": " << answer;
    EXPECT_EQ(ts::read_bytes(output.target), old_bytes) << output.command;
    EXPECT_EQ(records_of(output.target).size(), 1u) << output.command << ": no record of the write in place";
    // What the next start does with the folder.
    EXPECT_TRUE(session::recover_interrupted_saves(*state->working_copies.folder())) << output.command;
    EXPECT_TRUE(records_of(output.target).empty()) << output.command;
    EXPECT_EQ(ts::read_bytes(output.target), old_bytes) << output.command;
  }
}

TEST_F(CommandOutputs, AFlowOutputOverwrittenInPlaceKeepsARecord) {
  const fs::path input = folder / "in" / "r.pdf";
  fs::create_directories(input.parent_path());
  ts::write_bytes(input, ts::simple_pdf(2));
  fs::create_directories(folder / "out");
  const fs::path target = folder / "out" / "r-processed.pdf";
  const std::vector<std::uint8_t> old_bytes = ts::simple_pdf(1);
  ts::write_bytes(target, old_bytes);
  commands::FlowRunControl control;
  Refusals flow_refusals;
  flow_refusals.arm();
  commands::AppFlowHost host({input.string()}, folder / "out", nullptr, control, flows::OnConflict::Overwrite,
                             *state->working_copies.folder(),
                             [&flow_refusals](session::WriteStep step) { return flow_refusals(step); });
  EXPECT_FALSE(host.write_output("r-processed.pdf", ts::simple_pdf(3)));
  EXPECT_EQ(ts::read_bytes(target), old_bytes);
  EXPECT_EQ(records_of(target).size(), 1u);
  EXPECT_TRUE(session::recover_interrupted_saves(*state->working_copies.folder()));
  EXPECT_TRUE(records_of(target).empty());
  EXPECT_EQ(ts::read_bytes(target), old_bytes);
}

}  // namespace
