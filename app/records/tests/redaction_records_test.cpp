// The redaction requests as the page sends them, and the replies as it reads them.
#include "record_checks.hpp"
#include "vellum/records/codec.hpp"
#include "vellum/services/redaction.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace vellum::records;
namespace session = vellum::session;
namespace services = vellum::services;
namespace redact = vellum::redact;
using vellum::records::checks::outcome;

TEST(RedactionRecords, ScanRequests) {
  // Only handle and categories are given; terms comes out empty and both flags false when their
  // keys are absent.
  auto minimal =
      read_json<services::ScanForRedactionRequest>(nlohmann::json::parse(R"({"handle": 3, "categories": ["email"]})"));
  ASSERT_TRUE(minimal);
  EXPECT_TRUE(minimal->terms.empty());
  EXPECT_FALSE(minimal->match_case);
  EXPECT_FALSE(minimal->whole_word);
  // Two elements are enough because the fields after categories have defaults. Inside the list,
  // the map form and the bare string form of a category may be mixed.
  auto array = read_json<services::ScanForRedactionRequest>(nlohmann::json::parse(R"([3, [{"email": null}, "term"]])"));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->categories, (std::vector<services::RedactionCategory>{services::RedactionCategory::Email,
                                                                         services::RedactionCategory::Term}));
  struct Row {
    const char* json;
    const char* error;
  };
  // With nothing sent, the error names handle, the first required field. Category names are
  // case-sensitive, and the map form accepts null but not {}. An absent matchCase falls back to
  // its default, yet an explicit null is a type error.
  const Row rows[] = {
      {R"({"handle": 3})", "missing field `categories`"},
      {R"({})", "missing field `handle`"},
      {R"({"handle": 3, "categories": ["Email"]})",
       "unknown variant `Email`, expected one of `email`, `phone`, `ssn`, `card`, `iban`, `term`"},
      {R"({"handle": 3, "categories": [{"email": {}}]})", "invalid type: map, expected unit"},
      {R"({"handle": 3, "categories": [7]})", "invalid type: integer `7`, expected string or map"},
      {R"({"handle": 3, "categories": [], "matchCase": null})", "invalid type: null, expected a boolean"},
  };
  // outcome answers "" for a successful read and no expected text is empty, so a row that wrongly
  // reads fails too. The JSON is printed to tell which row it was.
  for (const Row& row : rows) EXPECT_EQ(outcome<services::ScanForRedactionRequest>(row.json), row.error) << row.json;
}

TEST(RedactionRecords, AreaRequests) {
  auto object = read_json<services::RedactAreasRequest>(nlohmann::json::parse(
      R"({"handle": 1, "areas": [{"pageIndex": 0, "rect": [1, 2, 3, 4]}, [2, [10, 10, 20, 20]]]})"));
  // ASSERT guards the dereferences that follow; the size is asserted as well, before areas[1] is
  // indexed.
  ASSERT_TRUE(object);
  ASSERT_EQ(object->areas.size(), 2u);
  // The list mixes both forms of an area: the first is an object, the second the array [2, [10,
  // 10, 20, 20]], page index first and then the rectangle.
  EXPECT_EQ(object->areas[1], (services::RedactArea{2, {10, 10, 20, 20}}));
  EXPECT_FALSE(object->color);
  // In the array form, "no colour" is spelled as a null in third place; the next table shows that
  // leaving the place out is refused.
  auto nulled = read_json<services::RedactAreasRequest>(nlohmann::json::parse(R"([1, [], null])"));
  ASSERT_TRUE(nulled);
  EXPECT_TRUE(nulled->areas.empty());
  // Unlike the scan request, a short array is not filled in: [1, []] has two of three elements and
  // fails, though the object form may omit color. Errors from nested values come through without a
  // path, so a rectangle of three numbers reports only its own length.
  const std::pair<const char*, const char*> rows[] = {
      {R"([1, []])", "invalid length 2, expected struct RedactAreasRequest with 3 elements"},
      {R"({"handle": 1, "areas": [{"pageIndex": 0, "rect": [1, 2, 3]}]})",
       "invalid length 3, expected an array of length 4"},
      {R"({"handle": 1, "areas": [], "color": [1, 1]})", "invalid length 2, expected an array of length 3"},
      {R"({"handle": 1, "areas": [[0]]})", "invalid length 1, expected struct RedactArea with 2 elements"},
  };
  for (const auto& [json, error] : rows) EXPECT_EQ(outcome<services::RedactAreasRequest>(json), error) << json;
  // The page request follows the same rule. Handle, page and rectangle make three elements, and
  // the colour in fourth place cannot be left off the array.
  EXPECT_EQ(outcome<services::RedactPageRequest>(R"([1, 0, [0, 0, 1, 1]])"),
            "invalid length 3, expected struct RedactPageRequest with 4 elements");
  auto page = read_json<services::RedactPageRequest>(nlohmann::json::parse(R"([1, 0, [0, 0, 1, 1], [0, 0, 0]])"));
  ASSERT_TRUE(page);
  // The outer braces build the optional and the inner ones the colour. Three zeros are a colour
  // that was sent, distinct from none.
  EXPECT_EQ(page->color, (std::optional<services::Fill>{{0, 0, 0}}));
}

TEST(RedactionRecords, RepliesWriteEveryKeyInOrder) {
  services::RedactionScanResult scan;
  // The start and end are both 4 while the match text is "b"; as in the search replies, the writer
  // does not compare them.
  scan.candidates.push_back({services::RedactionCategory::Iban, 1, 4, 4, {{612, 0, 612.5f, 10}}, "a", "b", "c"});
  scan.page_count = 2;
  scan.pages_without_text = {0};
  // The whole text is compared, so the order of the keys is part of the check. truncated was not
  // set and is still written, as false.
  EXPECT_EQ(
      to_json_text(scan),
      R"({"candidates":[{"category":"iban","pageIndex":1,"charStart":4,"charEnd":4,"quads":[[612.0,0.0,612.5,10.0]],)"
      R"("contextBefore":"a","contextMatch":"b","contextAfter":"c"}],"pageCount":2,"pagesWithoutText":[0],"truncated":false})");
  services::RedactAreasResult result;
  result.document.handle = 9;
  result.redacted = 2;
  result.still_readable = {{1, {5, 6, 7, 8}}};
  result.changed_outside = {0, 3};
  // Page 0 is listed twice with different kinds, and both entries are written. Kinds of more than
  // one word become camelCase, as in SoftMask to "softMask".
  result.removed_whole = {{0, redact::WholeRemoval::Image},
                          {0, redact::WholeRemoval::Text},
                          {1, redact::WholeRemoval::Form},
                          {2, redact::WholeRemoval::SoftMask},
                          {3, redact::WholeRemoval::ImageSamples}};
  const std::string text = to_json_text(result);
  // Only the two ends are compared, leaving the other document keys out of the check. Here the
  // document sits under its own key, and its inner keys are snake_case while those around it are
  // camelCase.
  EXPECT_TRUE(text.starts_with(R"({"document":{"handle":9,"page_count":0,)")) << text;
  EXPECT_TRUE(text.ends_with(R"("redacted":2,"stillReadable":[{"pageIndex":1,"rect":[5.0,6.0,7.0,8.0]}],)"
                             R"("changedOutside":[0,3],"removedWhole":[{"pageIndex":0,"kind":"image"},)"
                             R"({"pageIndex":0,"kind":"text"},{"pageIndex":1,"kind":"form"},)"
                             R"({"pageIndex":2,"kind":"softMask"},{"pageIndex":3,"kind":"imageSamples"}]})"))
      << text;
  // redact_page_cmd's reply: the DocInfo's keys where every client reads them, the check's beside.
  services::RedactPageResult page;
  page.document.handle = 4;
  page.still_readable = {{0, {1, 2, 3, 4}}};
  page.changed_outside = {0};
  const std::string page_text = to_json_text(page);
  // The text opens straight with handle, with no "document" wrapper as in the areas reply. Since
  // these keys share one object with stillReadable and changedOutside, a new DocInfo key must not
  // repeat either name.
  EXPECT_TRUE(page_text.starts_with(R"({"handle":4,"page_count":0,"page_sizes":[],)")) << page_text;
  // The closing brace in the expected text makes changedOutside the last key, so anything appended
  // to this reply would fail here.
  EXPECT_TRUE(
      page_text.ends_with(R"("stillReadable":[{"pageIndex":0,"rect":[1.0,2.0,3.0,4.0]}],"changedOutside":[0]})"))
      << page_text;
}

}  // namespace
