// The annotation, flattening and markup-removal records: the texts the page reads back.

#include "record_checks.hpp"
#include "vellum/records/annotations.hpp"
#include "vellum/services/annotations.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <variant>

namespace {

using namespace vellum::records;
namespace session = vellum::session;
namespace services = vellum::services;
using vellum::records::checks::read_error;
using vellum::records::checks::read_ok;

// One refused input and the exact text of its error. The tests compare the whole message, so any
// change of wording in the reader shows up here.
struct Refusal {
  const char* json;
  const char* error;
};

// A union can be read from an object carrying `kind` or from an array whose first element is the
// tag. Both forms must give the same alternative.
TEST(AnnotationRecords, AnnotationInputVariants) {
  const auto highlight =
      read_ok<AnnotationInput>(R"({"kind": "highlight", "quads": [[72, 700, 300, 712], [72, 686, 180, 698]]})");
  ASSERT_TRUE(std::holds_alternative<HighlightInput>(highlight.value));
  EXPECT_EQ(std::get<HighlightInput>(highlight.value).quads.size(), 2u);
  EXPECT_TRUE(
      std::get<HighlightInput>(read_ok<AnnotationInput>(R"({"kind": "highlight", "quads": []})").value).quads.empty());
  // After the tag, the payload's members follow by position: `Note` is the text and 12 the font
  // size.
  const auto note = read_ok<AnnotationInput>(R"(["freeText", "Note", 12])");
  ASSERT_TRUE(std::holds_alternative<FreeTextInput>(note.value));
  EXPECT_EQ(std::get<FreeTextInput>(note.value).text, "Note");
  EXPECT_EQ(std::get<FreeTextInput>(note.value).font_size, 12.0f);
  // `text` belongs to another variant and has the wrong type for it as well, yet the ink input is
  // accepted: unknown keys are skipped without a look at their value.
  const auto ink =
      read_ok<AnnotationInput>(R"({"kind": "ink", "strokes": [[[10, 10], [20, 25], [30, 12]]], "text": 5})");
  EXPECT_EQ(std::get<InkInput>(ink.value).strokes.at(0).size(), 3u);
  // An explicit null for `fill` reads as no value, not as a refusal.
  const auto square = read_ok<AnnotationInput>(R"({"kind": "square", "lineWidth": 2, "fill": null})");
  EXPECT_EQ(std::get<SquareInput>(square.value).fill, std::nullopt);
  const auto circle = read_ok<AnnotationInput>(R"(["circle", 2, [1, 0, 0.5]])");
  EXPECT_EQ(std::get<CircleInput>(circle.value).fill, (Color{1, 0, 0.5f}));
  EXPECT_TRUE(std::holds_alternative<StrikeOutInput>(read_ok<AnnotationInput>(R"(["strikeOut", []])").value));
}

TEST(AnnotationRecords, AnnotationInputRefusals) {
  // Tags are case-sensitive, and an object without `kind` fails in the same words as an empty
  // array. Too few and too many elements produce different messages: a rect of 3 says "an array of
  // length 4", one of 5 says "4 elements in sequence". Lengths in the array form leave out the
  // tag, so `["freeText", "Note"]` counts as 1 of 2. `["square", 2]` is refused as well: a
  // nullable `fill` still needs its place in the array.
  const Refusal cases[] = {
      {R"({"quads": [[0, 0, 1, 1]]})", "missing field `kind`"},
      {R"([])", "missing field `kind`"},
      {R"({"kind": "Highlight", "quads": []})",
       "unknown variant `Highlight`, expected one of `highlight`, `underline`, `strikeOut`, `freeText`, `ink`, "
       "`square`, `circle`"},
      {R"({"kind": "underline", "quads": [[0, 0, 1]]})", "invalid length 3, expected an array of length 4"},
      {R"({"kind": "underline", "quads": [[0, 0, 1, 1, 2]]})", "invalid length 5, expected 4 elements in sequence"},
      {R"({"kind": "freeText", "text": "Note"})", "missing field `fontSize`"},
      {R"({"kind": "ink", "strokes": [[[10, 10, 0]]]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"kind": "square", "lineWidth": 1, "fill": [1, 0, 0, 1]})",
       "invalid length 4, expected 3 elements in sequence"},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum AnnotationInput"},
      {R"({"kind": 3})", "invalid type: integer `3`, expected variant identifier"},
      {R"(["freeText", "Note"])",
       "invalid length 1, expected struct variant AnnotationInput::FreeText with 2 elements"},
      {R"(["square", 2])", "invalid length 1, expected struct variant AnnotationInput::Square with 2 elements"},
      {R"(["highlight", [], 1])", "invalid length 2, expected 1 element in sequence"},
  };
  // The loop reports every case at the same source line, so the JSON is added to the failure text
  // to tell which one broke.
  for (const Refusal& c : cases) EXPECT_EQ(read_error<AnnotationInput>(c.json), c.error) << c.json;
}

// The object and the array describe the same request and go through the same checks. The object
// leaves out `contents` and `modified`. The array has to hold a null for `contents`, because
// `annotation` comes after it, but may stop before `modified`, the last member: 7 elements are
// enough for 8.
TEST(AnnotationRecords, AddAnnotationRequest) {
  const char* kObject =
      R"({"handle": 1, "pageIndex": 0, "rect": [72, 686, 300, 712], "color": [1, 0.92, 0.23], "opacity": 0.4,
          "annotation": {"kind": "highlight", "quads": [[72, 700, 300, 712]]}})";
  const char* kArray =
      R"([1, 0, [72, 686, 300, 712], [1, 0.92, 0.23], 0.4, null, {"kind": "highlight", "quads": [[72, 700, 300, 712]]}])";
  for (const char* text : {kObject, kArray}) {
    const auto r = read_ok<AddAnnotationRequest>(text);
    EXPECT_EQ(r.handle, 1u);
    EXPECT_EQ(r.rect, (Rect{72, 686, 300, 712}));
    EXPECT_EQ(r.color, (Color{1, 0.92f, 0.23f}));
    // An exact comparison: the reader must arrive at the same float that the compiler makes of
    // 0.4f.
    EXPECT_EQ(r.opacity, 0.4f);
    EXPECT_EQ(r.contents, std::nullopt);
    EXPECT_EQ(r.modified, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<HighlightInput>(r.annotation.value));
  }
  // Keys may come in any order, `modified` may be an explicit null, and an object may hold an
  // annotation in array form.
  EXPECT_EQ(
      read_ok<AddAnnotationRequest>(
          R"({"handle": 1, "pageIndex": 0, "rect": [0, 0, 1, 1], "color": [0, 0, 0], "opacity": 1, "modified": null,
                    "contents": "c", "annotation": ["ink", []]})")
          .contents,
      "c");
  // With 6 elements the array ends before `annotation`, and with 5 it already fails at `contents`,
  // though an object may omit that key. The messages name 8 elements even though 7 would do. Nine
  // elements are one too many and get a different wording. A number for `contents` is refused,
  // since only a string or null fits.
  const Refusal cases[] = {
      {R"([1, 0, [72, 686, 300, 712], [1, 0.92, 0.23], 0.4, null])",
       "invalid length 6, expected struct AddAnnotationRequest with 8 elements"},
      {R"([1, 0, [72, 686, 300, 712], [1, 0.92, 0.23], 0.4, null, ["ink", []], null, 9])",
       "invalid length 9, expected fewer elements in array"},
      {R"([1, 0, [0, 0, 10, 10], [0, 0, 0], 1])",
       "invalid length 5, expected struct AddAnnotationRequest with 8 elements"},
      {R"({"handle": 1, "pageIndex": 0, "rect": [0, 0, 1, 1], "color": [0, 0, 0], "opacity": 1, "contents": 5, "annotation": ["ink", []]})",
       "invalid type: integer `5`, expected a string"},
      {R"({"handle": 1, "pageIndex": 0, "rect": [0, 0, 1, 1], "color": [0, 0, 0], "annotation": ["ink", []]})",
       "missing field `opacity`"},
      {R"({"handle": 1, "pageIndex": 0, "rect": [0, 0, 1, 1], "color": [0, 0, 0], "opacity": 1})",
       "missing field `annotation`"},
      {R"(7)", "invalid type: integer `7`, expected struct AddAnnotationRequest"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(read_error<AddAnnotationRequest>(c.json), c.error) << c.json;
}

// The id is a pair of 32-bit numbers; 70000 would not fit in 16 bits and so shows that the second
// half is not narrowed.
TEST(AnnotationRecords, DeleteAnnotationRequest) {
  EXPECT_EQ(
      read_ok<DeleteAnnotationRequest>(R"({"handle": 1, "pageIndex": 0, "annotationId": [12, 70000]})").annotation_id,
      (std::array<std::uint32_t, 2>{12, 70000}));
  // A pair that is too long says "fewer elements in array", not the "elements in sequence" wording
  // that rects get. -1 is an integer, so it is reported as an invalid value for u32 and not as an
  // invalid type.
  const Refusal cases[] = {
      {R"({"handle": 1, "pageIndex": 0, "annotationId": [12]})", "invalid length 1, expected an array of length 2"},
      {R"({"handle": 1, "pageIndex": 0, "annotationId": [12, 0, 0]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"handle": 1, "pageIndex": 0, "annotationId": [12, -1]})", "invalid value: integer `-1`, expected u32"},
      {R"({"handle": 1, "pageIndex": 0, "annotationId": 12})",
       "invalid type: integer `12`, expected an array of length 2"},
      {R"([1, 0])", "invalid length 2, expected struct DeleteAnnotationRequest with 3 elements"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(read_error<DeleteAnnotationRequest>(c.json), c.error) << c.json;
}

TEST(AnnotationRecords, FlattenAndRemoveMarkupRequests) {
  // By position the two flags are `annotations`, then `form_fields`; giving them different values
  // makes a swap visible.
  const auto flatten = read_ok<FlattenDocumentRequest>(R"([3, true, false])");
  EXPECT_EQ(flatten.handle, 3u);
  EXPECT_TRUE(flatten.annotations);
  EXPECT_FALSE(flatten.form_fields);
  // A record of one member can also be sent as an array of one, and the unknown key `other` does
  // no harm.
  EXPECT_EQ(read_ok<RemoveMarkupRequest>(R"({"handle": 4, "other": 1})").handle, 4u);
  EXPECT_EQ(read_ok<RemoveMarkupRequest>(R"([4])").handle, 4u);
  EXPECT_EQ(read_error<FlattenDocumentRequest>(R"({"handle": 3, "annotations": true})"), "missing field `formFields`");
  // Both `handle` and `annotations` are missing; the message names only the first in member order.
  EXPECT_EQ(read_error<FlattenDocumentRequest>(R"({"formFields": true})"), "missing field `handle`");
  // Booleans are strict: neither 1 nor null stands in for true or false.
  EXPECT_EQ(read_error<FlattenDocumentRequest>(R"({"handle": 3, "annotations": 1, "formFields": true})"),
            "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(read_error<FlattenDocumentRequest>(R"({"handle": 3, "annotations": null, "formFields": true})"),
            "invalid type: null, expected a boolean");
  EXPECT_EQ(read_error<FlattenDocumentRequest>(R"([3, true])"),
            "invalid length 2, expected struct FlattenDocumentRequest with 3 elements");
  EXPECT_EQ(read_error<RemoveMarkupRequest>(R"("x")"),
            "invalid type: string \"x\", expected struct RemoveMarkupRequest");
}

TEST(AnnotationRecords, SummariesAndResults) {
  // Whole numbers in float members are written with a decimal part, 72 as `72.0`, while the
  // integer id stays `[31,0]`. The link is a tagged object with `kind` first.
  const services::AnnotationSummary link{{31, 0}, "Link", {72, 700, 144, 712}, std::nullopt, services::PageTarget{3}};
  EXPECT_EQ(
      to_json_text(link),
      R"({"id":[31,0],"subtype":"Link","rect":[72.0,700.0,144.0,712.0],"contents":null,"link":{"kind":"page","pageIndex":3}})");
  // The quotation marks inside the URI must come out escaped, or the text would end early.
  const services::AnnotationSummary uri{
      {8, 2}, "Link", {0, 0, 1, 1}, "see", services::UriTarget{"https://example.com/\"x\""}};
  EXPECT_EQ(
      to_json_text(uri),
      R"({"id":[8,2],"subtype":"Link","rect":[0.0,0.0,1.0,1.0],"contents":"see","link":{"kind":"uri","uri":"https://example.com/\"x\""}})");
  // Two empty members, two treatments: `contents` is written as null, but the `link` key
  // disappears altogether. The page has to expect both.
  const services::AnnotationSummary highlight{{9, 0}, "Highlight", {0.5f, 0, 1, 1}, std::nullopt, std::nullopt};
  EXPECT_EQ(to_json_text(highlight), R"({"id":[9,0],"subtype":"Highlight","rect":[0.5,0.0,1.0,1.0],"contents":null})");
  EXPECT_EQ(to_json_text(std::vector<services::AnnotationSummary>{}), "[]");

  // The document is nested in both results below, so its text is built once and spliced in. Its
  // keys are in snake case, unlike the camel case of the records around it, and members left at
  // their defaults are still written.
  session::DocInfo doc;
  doc.handle = 7;
  doc.page_count = 1;
  doc.file_path = "/a.pdf";
  const std::string doc_text =
      R"({"handle":7,"page_count":1,"page_sizes":[],"can_undo":false,"can_redo":false,"is_dirty":false,"file_path":"/a.pdf"})";
  // Counts of zero are written, not left out.
  EXPECT_EQ(to_json_text(FlattenResult{doc, 0, 0, 0}),
            R"({"document":)" + doc_text + R"(,"flattened":0,"skipped":0,"popupsRemoved":0})");
  // The counts 3 and 1 differ, so exchanging `annotations` and `layers` would fail.
  EXPECT_EQ(to_json_text(RemoveMarkupResult{doc, 3, 1}),
            R"({"document":)" + doc_text + R"(,"annotations":3,"layers":1})");
}

}  // namespace
