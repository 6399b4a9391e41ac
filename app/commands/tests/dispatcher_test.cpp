// The dispatcher over a stand-in engine: name matching, argument binding and its rejection
// texts, the error forms, the threads the commands ask for, and the boundary that stops every
// exception.

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "fake_engine.hpp"
#include "table.hpp"
#include "vellum/session/state.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "vellum/util/fatal.hpp"

namespace {

using namespace vellum;
using commands::Answer;

// Counts and records the requests instead of closing anything, so a test can tell whether a window
// command reached the host and with which label.
struct RecordingWindows final : commands::WindowHost {
  int calling_destroyed = 0;
  std::vector<std::string> labels;
  void destroy_calling_window() override { ++calling_destroyed; }
  void destroy_window(const std::string& label) override { labels.push_back(label); }
};

// Keeps the work until the test runs it.
struct QueuedRunner final : commands::BackgroundRunner {
  // Tasks stay here in the order they were handed over. Running one does not remove it, so a
  // second pass over the queue would answer its calls again.
  std::deque<std::function<void()>> work;
  void run(std::function<void()> task) override { work.push_back(std::move(task)); }
};

// Each test gets its own engine, session, window recorder and task queue. call() is for commands
// that answer before handle() returns; background commands need their own handler and a callback
// target that outlives the call.
class DispatcherTest : public testing::Test {
 protected:
  DispatcherTest()
      : engine(std::make_shared<testsupport::FakeEngine>()),
        state(std::make_shared<session::SessionState>(engine, std::make_unique<session::DiskFileStore>(),
                                                      folder.path())) {}

  // Every command of the families under test (the page edits need a real session).
  std::unique_ptr<commands::CommandHandler> handler(std::span<const commands::CommandEntry> table) {
    // The table arrives as a span, which owns nothing, so callers keep the entries in storage that
    // lasts as long as the handler: table_ here, a static array in the background test.
    return commands::make_dispatcher(commands::AppContext{state, windows, runner}, table);
  }
  commands::CommandHandler& dispatcher() {
    // Built on the first call and then reused, so several calls in one test go through the same
    // dispatcher.
    if (!handler_) {
      for (auto family : {commands::document_commands(), commands::reading_commands()}) {
        table_.insert(table_.end(), family.begin(), family.end());
      }
      // Two families appended one after the other need not be in name order as a whole, so the
      // combined table is sorted before a handler is made over it.
      std::sort(table_.begin(), table_.end(), [](auto& a, auto& b) { return a.name < b.name; });
      handler_ = handler(table_);
    }
    return *handler_;
  }

  // The answer of one call, or nothing when the command is unknown.
  std::optional<Answer> call(const std::string& command, const std::string& args) {
    std::optional<Answer> answer;
    commands::Call c;
    c.command = command;
    c.args_json = args;
    // The callback writes to a local by reference, so the answer has to come before handle()
    // returns. A command that answered later would write to a dead variable.
    const bool handled = dispatcher().handle(std::move(c), [&](Answer a) {
      EXPECT_FALSE(answer.has_value()) << "answered twice";
      answer = std::move(a);
    });
    // Ties the two signals together: true means the callback has run, and false means the name is
    // unknown and the callback was not called.
    EXPECT_EQ(handled, answer.has_value());
    return answer;
  }
  // Returns the rejection as raw JSON text, so a string rejection keeps its outer quotes. The text
  // for an unknown command is not valid JSON and cannot match an expected rejection by accident.
  std::string rejection(const std::string& command, const std::string& args) {
    auto answer = call(command, args);
    if (!answer) return "<not handled>";
    EXPECT_FALSE(answer->ok) << answer->json;
    return answer->json;
  }

  // Members are initialised in declaration order, and the constructor builds state from engine and
  // folder.path(), so folder and engine must stay above state.
  testsupport::TempDir folder;
  std::shared_ptr<testsupport::FakeEngine> engine;
  std::shared_ptr<session::SessionState> state;
  RecordingWindows windows;
  QueuedRunner runner;
  std::vector<commands::CommandEntry> table_;
  std::unique_ptr<commands::CommandHandler> handler_;
};

TEST_F(DispatcherTest, NamesMatchExactly) {
  // Near misses of real names: other case, a trailing space, a missing or extra ending and the
  // empty name. None may be trimmed, folded or matched by prefix.
  for (const char* name : {"Undo_cmd", "undo_cmd ", "undo", "UNDO_CMD", "undo_cmdx", "", "close_window_by_label_"}) {
    EXPECT_FALSE(call(name, "{}").has_value()) << name;
  }
  // The exact name does reach the body: no document was opened, so handle 3 is reported as
  // unknown.
  EXPECT_EQ(rejection("undo_cmd", "{\"handle\": 3}"), R"({"UnknownHandle":3})");
  // Every name of the application's table is found, and is 8 to 27 bytes long.
  for (const auto& entry : commands::command_table()) {
    // Comparing addresses requires the very entry back. If two entries shared a name, a lookup
    // could return just one of them and the other would fail here.
    EXPECT_EQ(commands::find_command(commands::command_table(), entry.name), &entry);
    // The lower bound is tight: undo_cmd is exactly 8 bytes.
    EXPECT_GE(entry.name.size(), 8u);
    EXPECT_LE(entry.name.size(), 27u);
  }
}

// Expected rejections are compared byte for byte, including the outer quotes of the JSON string
// and the escaped quotes inside it.
struct BindingCase {
  const char* command;
  const char* args;
  const char* rejection;  // the JSON string the call is rejected with
};

TEST_F(DispatcherTest, ArgumentsThatCannotBeBoundAreRejectedBeforeTheBody) {
  // No document is open, so a call that got as far as its body would report an unknown handle
  // instead of these texts. Some values sit just past a limit: 4294967296 is 2^32, one more than a
  // u32 holds, and 18446744073709551616 is 2^64, which the JSON parser can keep only as a floating
  // point number, hence the type named in that text. A request may also be an array of its fields
  // in order, and then the length must match: 3 values for 4 fields are refused.
  const BindingCase cases[] = {
      {"save_document", "{}",
       R"("invalid args `handle` for command `save_document`: command save_document missing required key handle")"},
      {"save_document", R"({"handle": 1.5})",
       R"("invalid args `handle` for command `save_document`: invalid type: floating point `1.5`, expected u64")"},
      {"save_document", R"({"handle": -1})",
       R"("invalid args `handle` for command `save_document`: invalid value: integer `-1`, expected u64")"},
      {"save_document", R"({"handle": "1"})",
       R"("invalid args `handle` for command `save_document`: invalid type: string \"1\", expected u64")"},
      {"save_document", R"({"handle": null})",
       R"("invalid args `handle` for command `save_document`: invalid type: null, expected u64")"},
      // The second argument is read after the first.
      {"save_document_as", R"({"handle": 1})",
       R"("invalid args `path` for command `save_document_as`: command save_document_as missing required key path")"},
      {"save_document_as", R"({"path": 3})",
       R"("invalid args `handle` for command `save_document_as`: command save_document_as missing required key handle")"},
      {"open_document", R"({"path": "a.pdf", "password": 5})",
       R"("invalid args `password` for command `open_document`: invalid type: integer `5`, expected a string")"},
      {"close_window_by_label", R"({"label": ["main"]})",
       R"("invalid args `label` for command `close_window_by_label`: invalid type: sequence, expected a string")"},
      {"search_document_cmd", R"({"request": [1, "x", false]})",
       R"("invalid args `request` for command `search_document_cmd`: invalid length 3, expected struct SearchRequest with 4 elements")"},
      {"search_document_cmd", R"({"request": {"handle": 1, "query": "x"}})",
       R"("invalid args `request` for command `search_document_cmd`: missing field `matchCase`")"},
      {"select_text_cmd", R"({"request": {"handle": 1, "pageIndex": 4294967296, "x0": 0, "y0": 0, "x1": 1, "y1": 1}})",
       R"("invalid args `request` for command `select_text_cmd`: invalid value: integer `4294967296`, expected u32")"},
      {"text_selection_quads_cmd", R"({"request": "all"})",
       R"("invalid args `request` for command `text_selection_quads_cmd`: invalid type: string \"all\", expected struct TextSelectionQuadsRequest")"},
      {"list_form_fields_cmd", R"({"handle": 18446744073709551616})",
       R"("invalid args `handle` for command `list_form_fields_cmd`: invalid type: floating point `18446744073709552000.0`, expected u64")"},
      // Arguments that are no JSON object at all.
      {"undo_cmd", "[1]",
       R"("invalid args `handle` for command `undo_cmd`: the arguments are not a JSON object of named values")"},
      {"undo_cmd", "{\"handle\": ",
       R"("invalid args `handle` for command `undo_cmd`: the arguments are not a JSON object of named values")"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists each case
  // that differs.
  for (const auto& c : cases) EXPECT_EQ(rejection(c.command, c.args), c.rejection) << c.command << " " << c.args;
}

TEST_F(DispatcherTest, ExtraMembersAndMissingArgumentObjectsAreFine) {
  // Unknown members are ignored, however deep. Handle 12 was never opened either, and closing it
  // still succeeds with null.
  auto closed = call("close_document", R"({"handle": 12, "extra": {"deep": [1, 2]}})");
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->ok);
  EXPECT_EQ(closed->json, "null");
  // close_window takes nothing, so any arguments (or none) do.
  for (const char* args : {"", "{}", "[1]", "not json"}) {
    auto answer = call("close_window", args);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->json, "null");
  }
  // One for each of the four argument texts, so even the text that is not JSON reached the body.
  EXPECT_EQ(windows.calling_destroyed, 4);
  // The label goes to the host as given. The command answers null without telling the caller
  // whether such a window exists.
  EXPECT_EQ(call("close_window_by_label", R"({"label": "nowhere"})")->json, "null");
  EXPECT_EQ(windows.labels, std::vector<std::string>{"nowhere"});
}

TEST_F(DispatcherTest, WithoutASessionOnlyTheWindowCommandsServe) {
  // A null session stands for an application whose state was not set up. The handler can still be
  // built; the lack shows only when a command needs the session.
  auto stateless = commands::make_command_handler(commands::AppContext{nullptr, windows, runner});
  std::vector<Answer> answers;
  for (const char* command : {"undo_cmd", "close_window"}) {
    commands::Call c;
    c.command = command;
    c.args_json = R"({"handle": 1})";
    // Both calls count as handled. A missing session is a rejection sent through the callback, not
    // an unknown name.
    EXPECT_TRUE(stateless->handle(std::move(c), [&](Answer a) { answers.push_back(std::move(a)); }));
  }
  ASSERT_EQ(answers.size(), 2u);
  // The handle passed is well formed, so this rejection is about the session and not about
  // binding.
  EXPECT_EQ(answers[0].json, R"("state not managed for field `state` on command `undo_cmd`")");
  EXPECT_TRUE(answers[1].ok);
}

// The window commands, and the flow's stop, which must not wait behind a command holding the
// command thread.
TEST_F(DispatcherTest, OnlyTheWindowCommandsAndTheStopsNeedTheMainLoop) {
  auto& d = dispatcher();
  EXPECT_TRUE(d.needs_main_loop("close_window"));
  EXPECT_TRUE(d.needs_main_loop("close_window_by_label"));
  EXPECT_FALSE(d.needs_main_loop("open_document"));
  EXPECT_FALSE(d.needs_main_loop("search_document_cmd"));
  // Asking about an unknown name is allowed and gives false.
  EXPECT_FALSE(d.needs_main_loop("no_such_command"));
  auto full = commands::make_command_handler(commands::AppContext{state, windows, runner});
  for (const auto& entry : commands::command_table()) {
    // The comparison works both ways: a command outside these four that asks for the main loop
    // fails, and so does one of the four that stops asking. A new main-loop command has to be
    // added here.
    const bool window = entry.name == "close_window" || entry.name == "close_window_by_label" ||
                        entry.name == "cancel_flow_cmd" || entry.name == "cancel_page_images_cmd";
    EXPECT_EQ(full->needs_main_loop(std::string(entry.name)), window) << entry.name;
  }
}

TEST_F(DispatcherTest, ErrorForms) {
  // Through the document table: the handle itself.
  EXPECT_EQ(rejection("save_document", R"({"handle": 7})"), R"({"UnknownHandle":7})");
  // This family also has commands that look the handle up in the document table first, so the form
  // of the error depends on the path a command takes and not on its family.
  EXPECT_EQ(rejection("document_outline_cmd", R"({"handle": 7})"), R"({"UnknownHandle":7})");
  // Straight to the engine: the engine's sentence.
  EXPECT_EQ(rejection("search_document_cmd", R"({"request": [7, "x", false, false]})"),
            R"({"Engine":"unknown document handle 7"})");
  // No hook is set on the fake engine here, so its default reply for an unknown handle is what
  // comes through.
  EXPECT_EQ(rejection("list_form_fields_cmd", R"({"handle": 7})"), R"({"Engine":"unknown document handle 7"})");
  EXPECT_EQ(rejection("select_text_cmd", R"({"request": [7, 0, 0, 0, 1, 1]})"),
            R"({"Engine":"unknown document handle 7"})");
  // A file that is not there: the system's text alone, without the session's "I/O error: ".
  const std::string missing = rejection("open_document", R"({"path": "/nonexistent/x.pdf"})");
  // The raw string needs the delimiter x because the text itself contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  EXPECT_EQ(missing, R"x({"Io":"No such file or directory (os error 2)"})x");
}

TEST_F(DispatcherTest, PasswordRequiredIsTheBareString) {
  // The encrypted sample comes from the test corpus, so without it the test is skipped rather than
  // failed.
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  const auto path = folder / "protected.pdf";
  std::filesystem::copy_file(testsupport::corpus_dir() / "encrypted/pdfminer-aes-256-r6.pdf", path);
  nlohmann::json args = {{"path", path.string()}};
  // This error carries no data, so it is a JSON string by itself and not an object with one member
  // like the Io and Engine forms.
  EXPECT_EQ(rejection("open_document", args.dump()), R"("PasswordRequired")");
  // An explicit null binds like an absent password. A number in the same place is refused while
  // binding, as the case with 5 above shows.
  args["password"] = nullptr;
  EXPECT_EQ(rejection("open_document", args.dump()), R"("PasswordRequired")");
}

TEST_F(DispatcherTest, SearchAsksForFiveHundredHitsAndSaysWhenItGotThem) {
  std::size_t available = 0;
  std::size_t asked = 0;
  // The decltype operand is not evaluated: it gives the hook the engine method's return type
  // without calling the engine.
  engine->on_search_text = [&](std::uint64_t, const std::string& query, bool match_case, bool whole_word,
                               std::size_t limit) -> decltype(engine->search_text(0, "", false, false, 0)) {
    EXPECT_EQ(query, "total");
    EXPECT_TRUE(match_case);
    EXPECT_FALSE(whole_word);
    asked = limit;
    std::vector<engine::SearchHit> hits;
    // The fake obeys the limit as an engine would: with 600 available and a limit of 500 it
    // returns 500 hits.
    for (std::size_t i = 0; i < std::min(available, limit); ++i) {
      // Ten hits share a page, so hits 0 to 9 lie on page 0 and hit 10 starts page 1.
      hits.push_back({static_cast<std::uint32_t>(i / 10), 3, 7, {{1, 2, 3.5f, 612}}, "a b", "total", ""});
    }
    return hits;
  };
  const std::string request = R"({"request": {"handle": 1, "query": "total", "matchCase": true, "wholeWord": false}})";
  for (std::size_t count : {0u, 1u, 499u, 500u, 600u}) {
    available = count;
    auto answer = call("search_document_cmd", request);
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(asked, 500u);
    const auto reply = nlohmann::json::parse(answer->json);
    EXPECT_EQ(reply["hits"].size(), std::min<std::size_t>(count, 500));
    // Truncation is judged from the number received. At 499 the list is complete, while 500 and
    // 600 both yield 500 hits and look alike, so exactly 500 is also reported as truncated.
    EXPECT_EQ(reply["truncated"], count >= 500) << count;
    // One full reply is compared as text to fix the member names, their order and the printing of
    // whole coordinates as 1.0.
    if (count == 1) {
      EXPECT_EQ(answer->json, R"({"hits":[{"pageIndex":0,"charStart":3,"charEnd":7,"quads":[[1.0,2.0,3.5,612.0]],)"
                              R"("contextBefore":"a b","contextMatch":"total","contextAfter":""}],"truncated":false})");
    }
  }
}

TEST_F(DispatcherTest, FormFieldsAndSelectionReplies) {
  engine->on_list_form_fields = [](std::uint64_t) -> decltype(engine->list_form_fields(0)) {
    // The two fields cover both sides of each optional value: the checkbox has a value and a
    // checked state, the combo box has neither.
    engine::FormFieldInfo check{2, "agree", engine::FormFieldKind::Checkbox, {10, 20, 30, 40}, "Yes", true, false, {}};
    engine::FormFieldInfo combo{0,
                                "fruit",
                                engine::FormFieldKind::ComboBox,
                                {0, 0, 0, 0},
                                std::nullopt,
                                std::nullopt,
                                true,
                                {{"Apple", false}, {std::nullopt, true}}};
    return std::vector{check, combo};
  };
  // Missing values are written as null and their members stay in place. The fields keep the
  // engine's order, page 2 before page 0.
  EXPECT_EQ(call("list_form_fields_cmd", R"({"handle": 1})")->json,
            R"([{"pageIndex":2,"name":"agree","kind":"checkbox","rect":[10.0,20.0,30.0,40.0],"value":"Yes",)"
            R"("isChecked":true,"isReadOnly":false,"options":[]},)"
            R"({"pageIndex":0,"name":"fruit","kind":"comboBox","rect":[0.0,0.0,0.0,0.0],"value":null,)"
            R"("isChecked":null,"isReadOnly":true,"options":[{"label":"Apple","isSelected":false},)"
            R"({"label":null,"isSelected":true}]}])");

  // Two boxes that touch at x = 110, each listed with its upper y (700) before its lower y (690).
  engine->on_char_boxes = [](std::uint64_t, std::uint32_t) -> decltype(engine->char_boxes(0, 0)) {
    return std::vector<engine::CharBox>{{0, {100, 700, 110, 690}}, {1, {110, 700, 120.5f, 690}}};
  };
  engine->on_page_chars = [](std::uint64_t, std::uint32_t) -> decltype(engine->page_chars(0, 0)) {
    return std::vector<char32_t>{U'O', U'K'};
  };
  engine->on_page_frame = [](std::uint64_t, std::uint32_t) -> decltype(engine->page_frame(0, 0)) {
    return engine::PageFrame{0, {0, 0, 612, 792}};
  };
  // The drag from (99, 701) to (121, 689) encloses both boxes. They merge into one quad from 100
  // to 120.5, and the reply puts the lower y first.
  EXPECT_EQ(call("select_text_cmd", R"({"request": [1, 0, 99, 701, 121, 689]})")->json,
            R"({"quads":[[100.0,690.0,120.5,700.0]],"text":"OK"})");
  // The same drag with its corners swapped and its fields named gives the same quad, so direction
  // does not matter. This command answers with the bare list, without text.
  EXPECT_EQ(call("text_selection_quads_cmd", R"({"request": {"handle": 1, "pageIndex": 0, "x0": 121, "y0": 689,)"
                                             R"( "x1": 99, "y1": 701}})")
                ->json,
            R"([[100.0,690.0,120.5,700.0]])");
  // A drag that touches no character is a success with an empty list, not an error or null.
  EXPECT_EQ(call("text_selection_quads_cmd", R"({"request": [1, 0, 500, 500, 600, 600]})")->json, "[]");
}

TEST_F(DispatcherTest, ABrokenInvariantRejectsThatCallOnly) {
  bool broken = true;
  engine->on_list_form_fields = [&](std::uint64_t) -> decltype(engine->list_form_fields(0)) {
    // Thrown from inside the engine call, so it has to pass through the command's body before the
    // dispatcher turns it into an answer.
    if (broken) throw util::FatalInternalError("render thread dropped the reply sender without responding");
    return std::vector<engine::FormFieldInfo>{};
  };
  // The exception's text becomes a plain JSON string, unlike an ordinary engine error, which is
  // wrapped in an Engine object.
  EXPECT_EQ(rejection("list_form_fields_cmd", R"({"handle": 1})"),
            R"("render thread dropped the reply sender without responding")");
  // The next call goes through the same dispatcher, which shows that the failure left nothing
  // behind that blocks later calls.
  broken = false;
  auto answer = call("list_form_fields_cmd", R"({"handle": 1})");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->json, "[]");
}

// A background command is taken at once; it binds and answers from its task.
std::uint64_t echo_handle(const commands::Invocation&, std::uint64_t handle) { return handle; }

TEST_F(DispatcherTest, BackgroundCommandsAnswerFromTheirTask) {
  // The entry pairs the function with the names of its JSON arguments. The Invocation parameter is
  // supplied by the dispatcher and so has no name in the list.
  static constexpr commands::CommandEntry kTable[] = {
      commands::command<&echo_handle>("echo_in_background", {"handle"}).in_background()};
  auto background = handler(kTable);
  std::vector<Answer> answers;
  for (const char* args : {R"({"handle": 5})", R"({"handle": -5})"}) {
    commands::Call c;
    c.command = "echo_in_background";
    c.args_json = args;
    // Even the call with -5 is accepted: its argument is not bound until the task runs, so
    // handle() cannot report the error yet. The callback refers to answers, which outlives the
    // tasks run below.
    EXPECT_TRUE(background->handle(std::move(c), [&](Answer a) { answers.push_back(std::move(a)); }));
  }
  EXPECT_TRUE(answers.empty());
  ASSERT_EQ(runner.work.size(), 2u);
  // The tasks run on the test's own thread in the order they were queued, so answers[0] belongs to
  // handle 5 and answers[1] to -5.
  for (auto& task : runner.work) task();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].json, "5");
  EXPECT_FALSE(answers[1].ok);
  EXPECT_EQ(answers[1].json,
            R"("invalid args `handle` for command `echo_in_background`: invalid value: integer `-5`, expected u64")");
}

}  // namespace
