// Reply text: numbers, strings, the command error and the document reply, byte for byte.

#include "vellum/records/command_error.hpp"
#include "vellum/records/pages.hpp"
#include "vellum/session/state.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace vellum::records;
using vellum::session::DocInfo;
using vellum::session::PageSizeDto;

// Isolates the text of one float by writing a whole page size and cutting the width out of it. The
// 9 is the length of {"width": and the cut stops before ,"height":1.0, which is findable because
// the height is fixed at 1. For 612 the cut leaves 612.0.
std::string width_text(float width) {
  const std::string text = to_json_text(PageSizeDto{width, 1});
  // {"width":X,"height":1.0,...}
  return text.substr(9, text.find(",\"height\":1.0,") - 9);
}

// Pins where the layout changes. Decimals stay plain from 0.000001 up to 1000000000000.0; 1e-7 and
// 1e+13 are past the edges and take an exponent, signed when positive. Plain whole numbers keep
// .0, zero keeps its sign, and NaN and the infinities become null because JSON has no number for
// them.
TEST(WritingRules, F32IsShortestRoundTripInTheRepliesLayout) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {612.0f, "612.0"},
      {0.5f, "0.5"},
      {0.1f, "0.1"},
      {0.92f, "0.92"},
      {-2.25f, "-2.25"},
      {0.000001f, "0.000001"},
      {0.0000001f, "1e-7"},
      {0.00000123f, "0.00000123"},
      {0.000000123f, "1.23e-7"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {1.5e13f, "1.5e+13"},
      {3.4028235e38f, "3.4028235e+38"},
      {1.0e-45f, "1e-45"},
      {16777216.0f, "16777216.0"},
      {595.2756f, "595.2756"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(width_text(c.value), c.text) << c.text;
}

// The values include thirds, a subnormal (2.5e-40) and one just below the switch to exponents
// (9.999999e12), where too few digits would read back as a neighbouring float.
TEST(WritingRules, WrittenF32ReadsBackToTheSameFloat) {
  for (const float value : {0.1f, 1.0f / 3.0f, 123456.789f, 7.006e-6f, 2.5e-40f, 9.999999e12f}) {
    // The text becomes the first number of a four-number array, so it goes through the same
    // read_json that takes a Rect.
    const auto read = read_json<Rect>(nlohmann::json::parse("[" + width_text(value) + ",0,0,0]"));
    ASSERT_TRUE(read);
    // Compared exactly, not within a tolerance: one lost digit has to fail here.
    EXPECT_EQ((*read)[0], value);
  }
}

TEST(WritingRules, StringsAreEscapedAndInvalidUtf8Replaced) {
  const struct {
    // A std::string and not a char pointer, because one case begins with a zero byte and needs its
    // explicit length of 4.
    std::string value;
    const char* text;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"C:\\docs\\report.pdf", R"("C:\\docs\\report.pdf")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      // Each maximal ill-formed subpart becomes one U+FFFD.
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"a\xC3", "\"a\xEF\xBF\xBD\""},
      {"\xE2\x82x", "\"\xEF\xBF\xBDx\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // E2 82 before x is one cut-off sequence and gives one U+FFFD, while ED A0 80, an encoded
  // surrogate, gives three because A0 cannot follow ED and each byte then stands alone.
  for (const auto& c : cases) EXPECT_EQ(to_json_text(c.value), c.text) << c.text;

  // Whatever the bytes, the reply parses as JSON.
  DocInfo info;
  // E9 would open a three-byte UTF-8 sequence, but t and / cannot continue it, so both E9 bytes
  // are ill-formed.
  info.file_path = "/home/\xE9t\xE9/a.pdf";
  // The parser also refuses invalid UTF-8, so accepting the text shows that the bytes were
  // replaced as well as the syntax kept.
  EXPECT_TRUE(nlohmann::json::accept(to_json_text(info)));
}

// Compares the whole text, since comparing parsed objects would not notice a changed key order.
TEST(WritingRules, DocInfoHasSnakeCaseKeysInOrder) {
  DocInfo info;
  info.handle = 3;
  info.page_count = 2;
  // The second page is turned by 90: its box measures 605 - 10 = 595 by 862 - 20 = 842, and its
  // width and height are those two swapped.
  info.page_sizes = {{612, 792, 0, {0, 0, 612, 792}}, {842, 595, 90, {10, 20, 605, 862}}};
  info.can_undo = true;
  info.can_redo = false;
  info.is_dirty = true;
  info.file_path = "C:\\docs\\report.pdf";
  EXPECT_EQ(to_json_text(info), R"({"handle":3,"page_count":2,"page_sizes":[)"
                                R"({"width":612.0,"height":792.0,"rotation":0,"box":[0.0,0.0,612.0,792.0]},)"
                                R"({"width":842.0,"height":595.0,"rotation":90,"box":[10.0,20.0,605.0,862.0]}],)"
                                R"("can_undo":true,"can_redo":false,"is_dirty":true,)"
                                R"("file_path":"C:\\docs\\report.pdf"})");

  // A default DocInfo still writes every key, with zero, false, an empty list or an empty string
  // and never null.
  DocInfo empty;
  EXPECT_EQ(to_json_text(empty), R"({"handle":0,"page_count":0,"page_sizes":[],"can_undo":false,"can_redo":false,)"
                                 R"("is_dirty":false,"file_path":""})");
  EXPECT_EQ(to_json_text(std::vector<PageSizeDto>{{595.276f, std::nanf("")}}),
            R"([{"width":595.276,"height":null,"rotation":0,"box":[0.0,0.0,0.0,0.0]}])");
}

// The page list is written once per run of equal entries; each entry must still read as it
// does alone, where entries differ only in a zero's sign or hold a NaN too.
TEST(WritingRules, PageListsWriteEachEntryAsItsOwnText) {
  const PageSizeDto letter{612, 792, 0, {0, 0, 612, 792}};
  PageSizeDto signed_zero = letter;
  // -0.0f equals 0.0f under ==, yet its text is -0.0, so grouping entries by float comparison
  // would write the wrong text for this page.
  signed_zero.box.x0 = -0.0f;
  const PageSizeDto turned{792, 612, 90, {0, 0, 612, 792}};
  // NaN is unequal even to itself, so two such neighbours never match by float comparison; their
  // text must come out right all the same.
  const PageSizeDto unknown{std::nanf(""), 792, 0, {0, 0, 612, 792}};
  // The order covers a run of three, a return to an earlier value, neighbours that differ only in
  // a zero's sign, a run holding NaN, and a run that ends the list.
  const std::vector<PageSizeDto> pages = {letter, letter,  letter,  turned,      letter,     signed_zero,
                                          letter, unknown, unknown, signed_zero, signed_zero};
  std::string expected = "[";
  // The expected list is built from entries written alone, so this checks agreement between the
  // two ways of writing and not the number layout itself.
  for (std::size_t i = 0; i < pages.size(); ++i) expected += (i ? "," : "") + to_json_text(pages[i]);
  EXPECT_EQ(to_json_text(pages), expected + "]");
  EXPECT_EQ(to_json_text(std::vector<PageSizeDto>{}), "[]");
  EXPECT_EQ(to_json_text(std::vector<PageSizeDto>{letter}), "[" + to_json_text(letter) + "]");
}

TEST(WritingRules, SplitRepliesListFilesAndGroups) {
  EXPECT_EQ(to_json_text(SplitResult{{"out/a (part 1).pdf", "C:\\out\\a (part 2).pdf"}}),
            R"({"files":["out/a (part 1).pdf","C:\\out\\a (part 2).pdf"]})");
  EXPECT_EQ(to_json_text(SplitResult{}), R"({"files":[]})");
  // An empty inner group keeps its place as [], so the positions of later groups do not shift.
  EXPECT_EQ(to_json_text(std::vector<std::vector<std::uint32_t>>{{0, 1}, {}, {4}}), "[[0,1],[],[4]]");
}

// Most kinds are an object with the kind as its one key. PasswordRequired carries nothing and is a
// bare string, UnknownHandle holds a number, and TextEdit holds an object whose characters key
// stays, empty, when none are given.
TEST(WritingRules, CommandErrorForms) {
  // The first case needs the raw-string delimiter x because its text contains )" and would
  // otherwise end early. The larger handle is 2^64 - 1, which a signed or floating-point path
  // would not keep.
  const struct {
    CommandError error;
    const char* text;
  } cases[] = {
      {CommandError::engine("page index 9 out of range (document has 2 pages)"),
       R"x({"Engine":"page index 9 out of range (document has 2 pages)"})x"},
      {CommandError::doc("a document has to keep at least one page"),
       R"({"Doc":"a document has to keep at least one page"})"},
      {CommandError::annot("bad \"quote\" and back\\slash"), R"({"Annot":"bad \"quote\" and back\\slash"})"},
      {CommandError::ocr("Tesseract OCR was not found.\n\nhint"), R"({"Ocr":"Tesseract OCR was not found.\n\nhint"})"},
      {CommandError::io("C:\\x: denied"), R"({"Io":"C:\\x: denied"})"},
      {CommandError::unknown_handle(7), R"({"UnknownHandle":7})"},
      {CommandError::unknown_handle(18446744073709551615u), R"({"UnknownHandle":18446744073709551615})"},
      {CommandError::password_required(), R"("PasswordRequired")"},
      {CommandError::wrong_password("that password didn't open the document"),
       R"({"WrongPassword":"that password didn't open the document"})"},
      {CommandError::text_edit(CommandError::TextEditReason::MissingCharacters, "no character for: \u0142", "\u0142"),
       "{\"TextEdit\":{\"reason\":\"missingCharacters\",\"text\":\"no character for: "
       "\u0142\",\"characters\":\"\u0142\"}}"},
      {CommandError::text_edit(CommandError::TextEditReason::NoRoomBelow, "no room"),
       R"({"TextEdit":{"reason":"noRoomBelow","text":"no room","characters":""}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json_text(c.error), c.text);
  EXPECT_TRUE(nlohmann::json::parse(to_json_text(CommandError::password_required())).is_string());
  // Fails if the handle were written in quotes or as 7.0.
  EXPECT_TRUE(
      nlohmann::json::parse(to_json_text(CommandError::unknown_handle(7)))["UnknownHandle"].is_number_unsigned());
}

TEST(WritingRules, CommandErrorWithInvalidUtf8StaysSerialisable) {
  const CommandError error = CommandError::io("cannot open /tmp/\xFF.pdf");
  EXPECT_EQ(to_json_text(error), "{\"Io\":\"cannot open /tmp/\xEF\xBF\xBD.pdf\"}");
  const nlohmann::json value = nlohmann::json::parse(to_json_text(error));
  EXPECT_EQ(value["Io"], "cannot open /tmp/\xEF\xBF\xBD.pdf");
  // dump() throws on invalid UTF-8 by default, so a byte left unreplaced would surface here.
  EXPECT_NO_THROW((void)value.dump());
}

}  // namespace
