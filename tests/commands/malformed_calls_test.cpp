// Calls that cannot be served each get one clear rejection, and the session goes on: the same
// document serves a valid call afterwards, unchanged by the refused ones.

#include <nlohmann/json.hpp>

#include "commands_fixture.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;

// Raw lines go to one driver that holds one open document, and each answer is compared with the
// exact text expected. The order matters: the table and the broken line run first, so the save,
// rotation and search at the end show what those refusals left behind.
TEST_F(CommandsTest, MalformedCallsAreRejectedAndTheSessionGoesOn) {
  // The page count of this file is part of the table: several answers say "document has 4 pages",
  // and index 4 is used as the first one past the end (0 to 3). Another file would need those rows
  // changed.
  const auto path = copy("plain/samplefiles-pdflatex-4-pages.pdf");
  // Read before the driver opens the file, so the comparison after the save covers everything the
  // session did to it.
  const auto original = read_bytes(path);
  json opened = open(path);
  const auto handle = handle_of(opened);
  // The handle as text, spliced into the raw lines below. It has to be the live one: the rows
  // about bad indices and angles expect a complaint about that value, and an unknown handle would
  // be answered with UnknownHandle instead.
  const std::string h = std::to_string(handle);

  // The answers show how far each call got. A plain string means the line, the command name or an
  // argument was refused before the command ran; an object such as {"Doc": ...} comes from the
  // command itself. For example, pageIndex 4294967296 is one more than a u32 holds and fails as an
  // invalid argument, while 4294967295 fits, reaches the document and is out of range there.
  const struct {
    std::string line;
    // Compared character by character, so key order, spacing and escaping count. The x delimiter
    // is needed because answers contain a parenthesis followed by a quote, as in "4 pages)", which
    // would end a plain raw string early. The 1e39 row spells its number out: a 1, 39 zeros and
    // ".0".
    std::string answer;  // the whole line the driver prints
  } cases[] = {
      // Names.
      {R"({"cmd": "frobnicate_cmd", "args": {}})", R"x({"err":"command frobnicate_cmd not found"})x"},
      {R"({"cmd": "Undo_cmd", "args": {"handle": 1}})", R"x({"err":"command Undo_cmd not found"})x"},
      {R"({"cmd": "undo", "args": {"handle": 1}})", R"x({"err":"command undo not found"})x"},
      // Lines that are not calls.
      {R"({"cmd": 5})", R"x({"err":"a call is an object {\"cmd\": NAME, \"args\": {...}}"})x"},
      {R"([1, 2])", R"x({"err":"a call is an object {\"cmd\": NAME, \"args\": {...}}"})x"},
      // Arguments.
      {R"({"cmd": "rotate_pages_cmd", "args": {"handle": )" + h + R"(, "pageIndices": [0]}})",
       R"x({"err":"invalid args `deltaDegrees` for command `rotate_pages_cmd`: command rotate_pages_cmd missing required key deltaDegrees"})x"},
      {R"({"cmd": "rotate_pages_cmd", "args": {"handle": )" + h + R"(, "pageIndices": [0], "deltaDegrees": 90.5}})",
       R"x({"err":"invalid args `deltaDegrees` for command `rotate_pages_cmd`: invalid type: floating point `90.5`, expected i32"})x"},
      {R"({"cmd": "rotate_pages_cmd", "args": {"handle": )" + h + R"(, "pageIndices": "0", "deltaDegrees": 90}})",
       R"x({"err":"invalid args `pageIndices` for command `rotate_pages_cmd`: invalid type: string \"0\", expected a sequence"})x"},
      {R"({"cmd": "crop_pages_cmd", "args": {"handle": )" + h + R"(, "pageIndices": [0], "rect": [0, 0, 612]}})",
       R"x({"err":"invalid args `rect` for command `crop_pages_cmd`: invalid length 3, expected an array of length 4"})x"},
      {R"({"cmd": "move_page_cmd", "args": {"handle": )" + h + R"(, "pageIndex": 0, "direction": "up"}})",
       R"x({"err":"invalid args `direction` for command `move_page_cmd`: unknown variant `up`, expected `Up` or `Down`"})x"},
      {R"({"cmd": "insert_blank_page_cmd", "args": {"handle": )" + h + R"(, "pageIndex": 0, "after": "yes"}})",
       R"x({"err":"invalid args `after` for command `insert_blank_page_cmd`: invalid type: string \"yes\", expected a boolean"})x"},
      {R"({"cmd": "search_document_cmd", "args": {"request": {"handle": )" + h + R"(, "query": "x"}}})",
       R"x({"err":"invalid args `request` for command `search_document_cmd`: missing field `matchCase`"})x"},
      {R"({"cmd": "select_text_cmd", "args": {"request": [)" + h + R"(, 0, 1, 2]}})",
       R"x({"err":"invalid args `request` for command `select_text_cmd`: invalid length 4, expected struct TextSelectionQuadsRequest with 6 elements"})x"},
      {R"({"cmd": "save_document", "args": "handle"})",
       R"x({"err":"invalid args `handle` for command `save_document`: the arguments are not a JSON object of named values"})x"},
      // Handles and indices far out of range.
      {R"({"cmd": "rotate_pages_cmd", "args": {"handle": 999999, "pageIndices": [0], "deltaDegrees": 90}})",
       R"x({"err":{"UnknownHandle":999999}})x"},
      {R"({"cmd": "delete_page_cmd", "args": {"handle": )" + h + R"(, "pageIndex": 4294967296}})",
       R"x({"err":"invalid args `pageIndex` for command `delete_page_cmd`: invalid value: integer `4294967296`, expected u32"})x"},
      {R"({"cmd": "rotate_pages_cmd", "args": {"handle": )" + h +
           R"(, "pageIndices": [4294967295], "deltaDegrees": 90}})",
       R"x({"err":{"Doc":"page index 4294967295 out of range (document has 4 pages)"}})x"},
      {R"({"cmd": "move_page_cmd", "args": {"handle": )" + h + R"(, "pageIndex": 4, "direction": "Down"}})",
       R"x({"err":{"Doc":"page index 4 out of range (document has 4 pages)"}})x"},
      {R"({"cmd": "rotate_pages_cmd", "args": {"handle": )" + h + R"(, "pageIndices": [0], "deltaDegrees": 45}})",
       R"x({"err":{"Doc":"page rotation must be a multiple of 90 degrees (got 45)"}})x"},
      {R"({"cmd": "select_text_cmd", "args": {"request": [)" + h + R"(, 4294967295, 0, 0, 1, 1]}})",
       R"x({"err":{"Engine":"page index 4294967295 out of range (document has 4 pages)"}})x"},
      {R"({"cmd": "undo_cmd", "args": {"handle": 18446744073709551615}})",
       R"x({"err":{"UnknownHandle":18446744073709551615}})x"},
      // Numbers beyond a double, and beyond the largest real a PDF holds.
      {R"({"cmd": "rotate_pages_cmd", "args": {"handle": )" + h + R"(, "pageIndices": [0], "deltaDegrees": 1e400}})",
       R"x({"err":"invalid args `deltaDegrees` for command `rotate_pages_cmd`: number `1e400` is out of range"})x"},
      {R"({"cmd": "set_crop_box_cmd", "args": {"handle": )" + h + R"(, "pageIndex": 0, "rect": [0, 0, 1e39, 1e39]}})",
       R"x({"err":"invalid args `rect` for command `set_crop_box_cmd`: invalid value: floating point `1)x" +
           std::string(39, '0') + R"x(.0`, expected f32 within ±3.403e38"})x"},
      // Nesting far deeper than any call needs: refused before anything walks it.
      {R"({"cmd": "plan_split_cmd", "args": {"pageCount": 3, "mode": )" + std::string(100'000, '[') +
           std::string(100'000, ']') + "}}",
       R"x({"err":"invalid args `mode` for command `plan_split_cmd`: the JSON nests deeper than 512 levels"})x"},
      {std::string(100'000, '[') + std::string(100'000, ']'),
       R"x({"err":"invalid JSON: the JSON nests deeper than 512 levels"})x"},
      // A NUL in a path: the system would read the path cut short.
      {R"({"cmd": "save_document_as", "args": {"handle": )" + h + R"(, "path": "/tmp/a\u0000b.pdf"}})",
       R"x({"err":"invalid args `path` for command `save_document_as`: invalid value: string \"/tmp/a\\0b.pdf\", expected a path without NUL characters"})x"},
      {R"({"cmd": "extract_pages_cmd", "args": {"request": {"handle": )" + h +
           R"(, "pageIndices": [0], "outputPath": "/tmp/a\u0000b.pdf"}}})",
       R"x({"err":"invalid args `request` for command `extract_pages_cmd`: invalid value: string \"/tmp/a\\0b.pdf\", expected a path without NUL characters"})x"},
      {R"({"cmd": "split_document_cmd", "args": {"request": {"handle": )" + h +
           R"(, "mode": ["everyN", 1], "outputDir": "/tmp\u0000"}}})",
       R"x({"err":"invalid args `request` for command `split_document_cmd`: invalid value: string \"/tmp\\0\", expected a path without NUL characters"})x"},
      // Split plans for page counts no document has.
      {R"({"cmd": "plan_split_cmd", "args": {"pageCount": 4294967295, "mode": ["everyN", 1]}})",
       R"x({"err":{"Doc":"cannot plan a split of 4294967295 pages: at most 1000000 pages are supported"}})x"},
      {R"({"cmd": "plan_split_cmd", "args": {"pageCount": 100000000, "mode": ["everyN", 1]}})",
       R"x({"err":{"Doc":"cannot plan a split of 100000000 pages: at most 1000000 pages are supported"}})x"},
  };
  // A mismatch does not stop the loop, so one run reports every row that differs. The message is
  // cut to 200 characters because the nesting rows are over 200,000 long.
  for (const auto& c : cases) EXPECT_EQ(driver.send_line(c.line).line, c.answer) << c.line.substr(0, 200);

  // Broken JSON: one rejection naming the parse failure.
  const auto broken = driver.send_line(R"({"cmd": "save_document", "args": {"handle": )");
  // The line ends right after the "handle" key, with its value and both closing braces absent.
  EXPECT_FALSE(broken.ok);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test; the
  // parser's own wording after it is left open.
  EXPECT_EQ(broken.value.get<std::string>().rfind("invalid JSON: ", 0), 0u) << broken.line;

  // Nothing of that changed the document: its handle still serves, with no history.
  json saved = driver.ok("save_document", {{"handle", handle}});
  EXPECT_EQ(handle_of(saved), handle);
  EXPECT_EQ(saved["can_undo"], false);
  // Byte equality also rules out a save that appends a revision when there is nothing to write.
  EXPECT_EQ(read_bytes(path), original);
  // The command refused several times above now succeeds with the same handle; -90 also shows that
  // negative multiples of 90 are accepted, where 45 was not.
  json rotated = driver.ok("rotate_pages_cmd", {{"handle", handle}, {"pageIndices", {0}}, {"deltaDegrees", -90}});
  EXPECT_EQ(rotated["can_undo"], true);
  // The request is given by position, as an array, like the select_text_cmd rows. Its handle comes
  // from the rotation's answer, so nothing here assumes that an edit keeps the old one.
  EXPECT_EQ(driver.ok("search_document_cmd", {{"request", {handle_of(rotated), "Hello", true, false}}})["truncated"],
            false);
}

}  // namespace
}  // namespace vellum::testsupport
