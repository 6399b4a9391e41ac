// The page-organisation, search, selection and form-field records: what they read and write.

#include "record_checks.hpp"
#include "vellum/engine/types.hpp"
#include "vellum/records/pages.hpp"
#include "vellum/records/search.hpp"
#include "vellum/services/outline.hpp"
#include "vellum/services/pages.hpp"
#include "vellum/services/selection.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <variant>
#include <vector>

namespace {

using namespace vellum::records;
namespace engine = vellum::engine;
namespace session = vellum::session;
namespace services = vellum::services;
using vellum::records::checks::read_ok;

// Object keys are matched by camelCase name and array elements by position, and both readings go
// through the same checks. The two flags hold different values, so a reader that swapped their
// places in the array would fail here.
TEST(Records, SearchRequestReadsAlikeFromObjectAndArray) {
  const auto object =
      read_ok<SearchRequest>(R"({"handle": 2, "query": "total", "matchCase": false, "wholeWord": true})");
  const auto array = read_ok<SearchRequest>(R"([2, "total", false, true])");
  for (const SearchRequest& r : {object, array}) {
    EXPECT_EQ(r.handle, 2u);
    EXPECT_EQ(r.query, "total");
    EXPECT_FALSE(r.match_case);
    EXPECT_TRUE(r.whole_word);
  }
}

TEST(Records, SplitRequestReadsAlikeFromObjectAndArray) {
  const auto object = read_ok<services::SplitRequest>(
      R"({"handle": 4, "mode": {"kind": "atPages", "starts": [0, 5]}, "outputDir": "C:\\out"})");
  // The nested mode has an array form of its own. Element 0 is the tag that picks the alternative
  // and the rest are its fields in order, so ["atPages", [0, 5]] gives SplitAtPages with starts
  // {0, 5}.
  const auto array = read_ok<services::SplitRequest>(R"([4, ["atPages", [0, 5]], "C:\\out"])");
  for (const services::SplitRequest& r : {object, array}) {
    EXPECT_EQ(r.handle, 4u);
    // One backslash on both sides: the raw literal hands the JSON parser an escaped pair, and the
    // ordinary C++ literal escapes its own.
    EXPECT_EQ(r.output_dir, "C:\\out");
    const auto* at = std::get_if<services::SplitAtPages>(&r.mode);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->starts, (std::vector<std::uint32_t>{0, 5}));
  }
  // The tag need not come first in the text. nlohmann::json keeps object keys sorted by default,
  // so the order they were typed in is gone before the reader runs.
  const auto every = read_ok<services::SplitMode>(R"({"n": 3, "kind": "everyN"})");
  // ASSERT rather than EXPECT, because std::get throws when the variant holds another alternative;
  // the test has to stop before that.
  ASSERT_TRUE(std::holds_alternative<services::SplitEveryN>(every));
  EXPECT_EQ(std::get<services::SplitEveryN>(every).n, 3u);
  // The range text is carried as a plain string: "1-3,5" arrives unsplit, so reading says nothing
  // about whether the ranges make sense.
  const auto ranges = read_ok<services::SplitMode>(R"(["ranges", "1-3,5"])");
  ASSERT_TRUE(std::holds_alternative<services::SplitRanges>(ranges));
  EXPECT_EQ(std::get<services::SplitRanges>(ranges).spec, "1-3,5");
}

TEST(Records, MergeAndExtractRequests) {
  // open_handle is the optional one. An object may leave its key out, while in the array it comes
  // first, ahead of the sources and the output path.
  const auto without = read_ok<services::MergeRequest>(R"({"sourcePaths": ["a.pdf", "b.pdf"], "outputPath": "c.pdf"})");
  EXPECT_FALSE(without.open_handle);
  EXPECT_EQ(without.source_paths, (std::vector<std::string>{"a.pdf", "b.pdf"}));
  EXPECT_EQ(without.output_path, "c.pdf");
  // An empty source list reads without complaint, so a merge with nothing to merge has to be dealt
  // with after reading.
  EXPECT_EQ(read_ok<services::MergeRequest>(R"([5, [], "c.pdf"])").open_handle, 5u);
  // An array cannot skip its first place, so null stands there for "no handle" and reads the same
  // as the missing key above.
  EXPECT_FALSE(read_ok<services::MergeRequest>(R"([null, ["a.pdf"], "c.pdf"])").open_handle);

  const auto extract = read_ok<services::ExtractRequest>(R"([1, [2, 0, 2], "x.pdf"])");
  EXPECT_EQ(extract.page_indices, (std::vector<std::uint32_t>{2, 0, 2}));

  // A choice without payload reads from its bare name or from a one-key map whose value is null.
  // These names are capitalised on the wire, unlike the camelCase split tags.
  EXPECT_EQ(read_ok<services::MoveDirection>(R"("Down")"), services::MoveDirection::Down);
  EXPECT_EQ(read_ok<services::MoveDirection>(R"({"Up": null})"), services::MoveDirection::Up);

  // The page-index lists the page commands take as separate arguments (pageIndices, newOrder):
  // every element a u32, in the order sent, duplicates kept.
  auto indices = read_json<std::vector<std::uint32_t>>(nlohmann::json::parse("[4, 4, 0]"));
  ASSERT_TRUE(indices);
  EXPECT_EQ(*indices, (std::vector<std::uint32_t>{4, 4, 0}));
  // A fraction is refused rather than cut down to page 0, and the message quotes the number and
  // the type wanted.
  EXPECT_EQ(read_json<std::vector<std::uint32_t>>(nlohmann::json::parse("[0.5]")).error().message(),
            "invalid type: floating point `0.5`, expected u32");
}

// The corners stay as sent: x0 300 is greater than x1 0.1 and y0 700.5 greater than y1 650, so
// later code cannot take x0 for the left edge. Integers are accepted for float fields, and an
// unknown key is skipped.
TEST(Records, SelectionRequestKeepsCornersAndNarrowsToF32) {
  const auto r = read_ok<services::TextSelectionRequest>(
      R"({"handle": 1, "pageIndex": 2, "x0": 300, "y0": 700.5, "x1": 0.1, "y1": 650, "ignored": true})");
  EXPECT_EQ(r.handle, 1u);
  EXPECT_EQ(r.page_index, 2u);
  EXPECT_EQ(r.x0, 300.0f);
  EXPECT_EQ(r.y0, 700.5f);
  // The comparison is exact. JSON 0.1 is parsed as a double, and only after narrowing does it
  // equal 0.1f.
  EXPECT_EQ(r.x1, 0.1f);
  EXPECT_EQ(r.y1, 650.0f);
  EXPECT_EQ(read_ok<services::TextSelectionRequest>("[1, 2, 300, 700, 72, 650]").x1, 72.0f);
  // Whole numbers beyond f32 precision round to the nearest float; up to the limit of a PDF's
  // reals, one beyond the largest float is the largest float. Beyond the limit nothing reads
  // (reading_rules_test), so no infinity reaches a file.
  EXPECT_EQ(read_ok<Rect>("[16777217, 1e19, -3.403e38, 3.40282356e38]"),
            (Rect{16777216.0f, 1e19f, -3.4028235e38f, 3.4028235e38f}));
}

TEST(Records, SelectionReplies) {
  services::TextSelection selection{{{72, 650, 300, 700}, {72, 630.25f, 120, 648}}, "Hello\nworld"};
  // Rectangles are written as four-number arrays and whole floats keep a ".0". The newline in the
  // text comes out as the two characters \n, since the expected string is a raw literal.
  EXPECT_EQ(to_json_text(selection),
            R"({"quads":[[72.0,650.0,300.0,700.0],[72.0,630.25,120.0,648.0]],"text":"Hello\nworld"})");
  // Empty members still get their keys, so the page can read quads and text without testing for
  // them.
  EXPECT_EQ(to_json_text(services::TextSelection{}), R"({"quads":[],"text":""})");
  EXPECT_EQ(to_json_text(selection.quads), "[[72.0,650.0,300.0,700.0],[72.0,630.25,120.0,648.0]]");
}

TEST(Records, SearchReplies) {
  EXPECT_EQ(to_json_text(SearchResult{}), R"({"hits":[],"truncated":false})");
  SearchResult result;
  // charStart and charEnd are both 5 although the match text is "a": the writer copies each member
  // as it stands and does not check one against another.
  result.hits.push_back({0, 5, 5, {{10, 20, 15.5f, 32}}, "", "a", " b c"});
  result.truncated = true;
  EXPECT_EQ(to_json_text(result),
            R"({"hits":[{"pageIndex":0,"charStart":5,"charEnd":5,"quads":[[10.0,20.0,15.5,32.0]],)"
            R"("contextBefore":"","contextMatch":"a","contextAfter":" b c"}],"truncated":true})");

  const std::vector<services::OutlineEntry> outline = {{"Chapter 1", 0, 0, true},
                                                       {"(untitled)", std::nullopt, 1, false}};
  // A missing page index is written as null, not dropped. The second literal uses the delimiter x
  // because "(untitled)" followed by a quote contains the sequence that would end a plain raw
  // string.
  EXPECT_EQ(to_json_text(outline), R"([{"title":"Chapter 1","pageIndex":0,"depth":0,"hasChildren":true},)"
                                   R"x({"title":"(untitled)","pageIndex":null,"depth":1,"hasChildren":false}])x");
  EXPECT_EQ(to_json_text(std::vector<services::OutlineEntry>{}), "[]");
}

TEST(Records, FormFieldListing) {
  using engine::FormFieldInfo;
  using engine::FormFieldKind;
  // value and is_checked stay unset here and must come out as null, with their keys still present.
  FormFieldInfo text;
  text.page_index = 0;
  text.name = "Name";
  text.kind = FormFieldKind::Text;
  text.rect = {10, 10, 110, 30};
  FormFieldInfo combo;
  combo.page_index = 1;
  combo.name = "Country";
  combo.kind = FormFieldKind::ComboBox;
  combo.value = "NL";
  combo.is_read_only = true;
  combo.options = {{"NL", true}, {std::nullopt, false}};
  // page_index and rect are left alone, so the expected 0 and the four 0.0 values also pin the
  // defaults of the struct.
  FormFieldInfo box;
  box.name = "Agree";
  box.kind = FormFieldKind::Checkbox;
  // An explicit false differs from unset: this box writes false, where the text and combo fields
  // write null.
  box.is_checked = false;
  EXPECT_EQ(to_json_text(std::vector<FormFieldInfo>{text, combo, box}),
            R"([{"pageIndex":0,"name":"Name","kind":"text","rect":[10.0,10.0,110.0,30.0],"value":null,)"
            R"("isChecked":null,"isReadOnly":false,"options":[]},)"
            R"({"pageIndex":1,"name":"Country","kind":"comboBox","rect":[0.0,0.0,0.0,0.0],"value":"NL",)"
            R"("isChecked":null,"isReadOnly":true,"options":[{"label":"NL","isSelected":true},)"
            R"({"label":null,"isSelected":false}]},)"
            R"({"pageIndex":0,"name":"Agree","kind":"checkbox","rect":[0.0,0.0,0.0,0.0],"value":null,)"
            R"("isChecked":false,"isReadOnly":false,"options":[]}])");

  const FormFieldKind kinds[] = {FormFieldKind::Text,      FormFieldKind::Checkbox, FormFieldKind::RadioButton,
                                 FormFieldKind::ComboBox,  FormFieldKind::ListBox,  FormFieldKind::PushButton,
                                 FormFieldKind::Signature, FormFieldKind::Unknown};
  // Each name is written with its own quotes, so the joined string still shows where one ends and
  // the next begins. A new kind must be added both to the array and to the expected text.
  std::string all;
  for (FormFieldKind kind : kinds) all += to_json_text(kind);
  EXPECT_EQ(all, R"("text""checkbox""radioButton""comboBox""listBox""pushButton""signature""unknown")");
}

}  // namespace
