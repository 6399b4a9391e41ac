// Binding named arguments, and the texts of calls that cannot be bound.

#include "vellum/records/arguments.hpp"
#include "vellum/records/pages.hpp"
#include "vellum/records/search.hpp"
#include "vellum/services/pages.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace {

using namespace vellum::records;
using vellum::services::MoveDirection;
using vellum::services::SplitMode;

// One object is bound under several command names, so a bind looks up just the key it is asked
// for. `extra` and the keys meant for other commands cause no error, unlike surplus elements in an
// array.
TEST(Arguments, BindsByKeyAndIgnoresOtherMembers) {
  const auto args = nlohmann::json::parse(
      R"({"handle": 3, "pageIndices": [0, 2], "deltaDegrees": -90, "rect": [0, 0, 612, 792], "after": true,)"
      R"( "direction": "Up", "mode": ["everyN", 2], "path": "a.pdf", "extra": {"x": 1}})");
  // The result holds either a value or an error. Comparing it with a bare value fails when it
  // holds an error, so these lines need no separate success check.
  EXPECT_EQ(bind_argument<std::uint64_t>(args, "rotate_pages_cmd", "handle"), 3u);
  EXPECT_EQ(bind_argument<std::vector<std::uint32_t>>(args, "rotate_pages_cmd", "pageIndices"),
            (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(bind_argument<std::int32_t>(args, "rotate_pages_cmd", "deltaDegrees"), -90);
  EXPECT_EQ(bind_argument<Rect>(args, "crop_pages_cmd", "rect"), (Rect{0, 0, 612, 792}));
  EXPECT_EQ(bind_argument<bool>(args, "insert_blank_page_cmd", "after"), true);
  EXPECT_EQ(bind_argument<MoveDirection>(args, "move_page_cmd", "direction"), MoveDirection::Up);
  // This is the array form of a tagged value, with the tag first and its payload after it. Success
  // is checked here, not the 2 that was read.
  EXPECT_TRUE(bind_argument<SplitMode>(args, "plan_split_cmd", "mode").has_value());
  EXPECT_EQ(bind_argument<std::string>(args, "open_document", "path"), "a.pdf");
}

// A text has two parts: a frame naming the key and the command, then after the colon the reason
// the value was refused. Both parts are compared in full, so rewording either one breaks these
// lines.
TEST(Arguments, RejectionTexts) {
  const auto args = nlohmann::json::parse(
      R"({"handle": 1.5, "pageIndex": -1, "password": 5, "rect": [0, 0, 1, 1, 1], "direction": "up",)"
      R"( "request": {"handle": 2, "query": "x"}})");
  // A number with a fraction is of the wrong type for an integer, hence "invalid type". The -1 in
  // the next check is an integer outside the range of u32, hence "invalid value".
  EXPECT_EQ(bind_argument<std::uint64_t>(args, "save_document", "handle").error(),
            "invalid args `handle` for command `save_document`: invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(bind_argument<std::uint32_t>(args, "delete_page_cmd", "pageIndex").error(),
            "invalid args `pageIndex` for command `delete_page_cmd`: invalid value: integer `-1`, expected u32");
  // An optional argument may be absent or null, but a value that is present must still have the
  // right type. The text names the inner type, a string, and does not mention that the argument is
  // optional.
  EXPECT_EQ(bind_argument<std::optional<std::string>>(args, "open_document", "password").error(),
            "invalid args `password` for command `open_document`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(bind_argument<Rect>(args, "set_crop_box_cmd", "rect").error(),
            "invalid args `rect` for command `set_crop_box_cmd`: invalid length 5, expected fewer elements in array");
  // Variant names are matched by case: `up` is refused although `Up` exists.
  EXPECT_EQ(bind_argument<MoveDirection>(args, "move_page_cmd", "direction").error(),
            "invalid args `direction` for command `move_page_cmd`: unknown variant `up`, expected `Up` or `Down`");
  // The frame names the outer argument `request`, while the reason names the field missing inside
  // it. `handle` and `query` are present, so `matchCase` is the first one found lacking.
  EXPECT_EQ(bind_argument<SearchRequest>(args, "search_document_cmd", "request").error(),
            "invalid args `request` for command `search_document_cmd`: missing field `matchCase`");
  // An absent key gets a reason of its own, which repeats the command and the key without
  // backticks.
  EXPECT_EQ(bind_argument<std::string>(args, "save_document_as", "path").error(),
            "invalid args `path` for command `save_document_as`: command save_document_as missing required key path");

  // These two texts are built from names alone, with no arguments to bind. The unknown command is
  // echoed as it was given, capital letter included.
  EXPECT_EQ(unknown_command_text("Undo_cmd"), "command Undo_cmd not found");
  EXPECT_EQ(state_not_managed_text("undo_cmd", "state"), "state not managed for field `state` on command `undo_cmd`");
}

TEST(Arguments, OptionalArgumentsMayBeAbsentOrNull) {
  const auto args = nlohmann::json::parse(R"({"path": "a.pdf", "password": null})");
  // The bind succeeds and holds an empty optional. A bind that failed would not compare equal to
  // nullopt, so the check tells "no password" from an error.
  EXPECT_EQ(bind_argument<std::optional<std::string>>(args, "open_document", "password"), std::nullopt);
  EXPECT_EQ(bind_argument<std::optional<std::string>>(nlohmann::json::parse(R"({"path": "a.pdf"})"), "open_document",
                                                      "password"),
            std::nullopt);
  EXPECT_EQ(bind_argument<std::optional<std::string>>(nlohmann::json::parse(R"({"password": "pw"})"), "open_document",
                                                      "password"),
            "pw");
  // Arguments that are no object hold no key at all.
  EXPECT_EQ(bind_argument<std::uint64_t>(nlohmann::json::parse("[1]"), "undo_cmd", "handle").error(),
            "invalid args `handle` for command `undo_cmd`: command undo_cmd missing required key handle");
}

}  // namespace

namespace {

// Wraps `inner` in the given number of arrays: nested(2) gives "[[0]]", which is two levels deep,
// as the number itself adds none.
std::string nested(std::size_t levels, const std::string& inner = "0") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// The checks work on the raw text and return a problem or nullopt. They can name the command and
// the key only if the scan has already passed them when it meets the fault, which is why the order
// of `cmd` and `args` changes the text.
TEST(CallText, DeepNestingAndHugeNumbersAreRefusedBeforeParsing) {
  // An expected nullopt means the text goes on to the parser, even when its syntax is broken. The
  // numbers are refused because a double ends near 1.8e308, so 1e400 does not fit. In the nesting
  // rows the outer object and `args` count as two levels: 510 arrays make 512 and pass, 511 make
  // 513 and are refused.
  const struct {
    std::string text;
    std::optional<std::string> problem;
  } cases[] = {
      {R"({"cmd": "save_document", "args": {"handle": 1}})", std::nullopt},
      // Syntax errors are the parser's to report.
      {R"({"cmd": "save_document", "args": {"handle": )", std::nullopt},
      {R"({"cmd": "save_document", "args": {"handle": 1e400}})",
       "invalid args `handle` for command `save_document`: number `1e400` is out of range"},
      {R"({"cmd": "crop_pages_cmd", "args": {"handle": 1, "rect": [0, 0, -1e400, 1]}})",
       "invalid args `rect` for command `crop_pages_cmd`: number `-1e400` is out of range"},
      // The command named after its arguments, or a number outside them: no key to name.
      {R"({"args": {"handle": 1e400}, "cmd": "save_document"})", "invalid JSON: number `1e400` is out of range"},
      {R"({"cmd": "save_document", "extra": 1e999, "args": {}})", "invalid JSON: number `1e999` is out of range"},
      {"1e400", "invalid JSON: number `1e400` is out of range"},
      // 512 levels in all are fine, one more is refused.
      {R"({"cmd": "x", "args": {"a": )" + nested(510) + "}}", std::nullopt},
      {R"({"cmd": "x", "args": {"a": )" + nested(511) + "}}",
       "invalid args `a` for command `x`: the JSON nests deeper than 512 levels"},
      {nested(100'000), "invalid JSON: the JSON nests deeper than 512 levels"},
      {R"({"cmd": "x", "args": {"a": )" + nested(100'000) + "}}",
       "invalid args `a` for command `x`: the JSON nests deeper than 512 levels"},
  };
  // The label is cut to 80 characters because the deepest inputs are more than 200,000 characters
  // long.
  for (const auto& c : cases) EXPECT_EQ(call_text_problem(c.text), c.problem) << c.text.substr(0, 80);

  // Here the text is the arguments object alone and the command comes as a parameter. The object
  // adds one level to the 600 arrays, and the key being read, `mode`, can be named.
  EXPECT_EQ(arguments_text_problem("plan_split_cmd", R"({"pageCount": 3, "mode": )" + nested(600) + "}"),
            "invalid args `mode` for command `plan_split_cmd`: the JSON nests deeper than 512 levels");
  // With an array at the top there is no key to name, so the text goes straight from "invalid
  // args" to the command.
  EXPECT_EQ(arguments_text_problem("plan_split_cmd", nested(600)),
            "invalid args for command `plan_split_cmd`: the JSON nests deeper than 512 levels");
  EXPECT_EQ(arguments_text_problem("plan_split_cmd", R"({"pageCount": 3})"), std::nullopt);
}

TEST(Arguments, PathsWithoutNul) {
  const auto args = nlohmann::json::parse(R"({"path": "/tmp/a.pdf", "cut": "/tmp/a\u0000.pdf"})");
  EXPECT_EQ(bind_argument<FilePath>(args, "open_document", "path")->text, "/tmp/a.pdf");
  // Handed on as a C string, such a path would end at "/tmp/a" and name another file. The text
  // shows the NUL as the two characters `\0`, so the message itself contains no NUL.
  EXPECT_EQ(
      bind_argument<FilePath>(args, "save_document_as", "cut").error(),
      R"(invalid args `cut` for command `save_document_as`: invalid value: string "/tmp/a\0.pdf", expected a path without NUL characters)");
}

}  // namespace
