// The form-field requests as the page sends them, and the style reply.

#include "vellum/records/codec.hpp"
#include "vellum/services/forms.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vellum::records;
namespace session = vellum::session;
namespace services = vellum::services;
namespace forms = vellum::forms;

// One row: the JSON text, then either the reader's error text or a check of what was read.
struct Row {
  // Points at a string literal, so the row owns nothing. Line breaks inside the longer literals
  // fall between JSON tokens and are skipped as white space.
  const char* json;
  std::string error;  // empty: the text reads
  std::function<void(const std::string& json)> check = [](const std::string&) {};
};

// T has to be named by the caller, because it can't be deduced from a lambda passed for a
// std::function. Rows with an error text are compared here; the others go to inspect together with
// their JSON.
template <class T>
void run_rows(const std::vector<Row>& rows, std::function<void(const T&, const std::string&)> inspect) {
  for (const Row& row : rows) {
    auto read = read_json<T>(nlohmann::json::parse(row.json));
    if (!row.error.empty()) {
      // ASSERT leaves run_rows at once, so the rows after a failing one are not tried. It is
      // needed because the next line asks for the error, which exists only after a failed read.
      ASSERT_FALSE(read) << row.json;
      EXPECT_EQ(read.error().message(), row.error) << row.json;
      continue;
    }
    // gtest evaluates the streamed message only when the assertion fails, so error() is not called
    // on a successful read.
    ASSERT_TRUE(read) << row.json << ": " << read.error().message();
    // One inspect serves the whole table. It gets the JSON text so that it can tell the rows apart
    // by searching it.
    inspect(*read, row.json);
  }
}

TEST(FormRecords, FillRequests) {
  // The values must be JSON strings even for a check box: "true" reads and true is refused. An
  // empty map is accepted, but null and [] are not maps.
  run_rows<services::FillFormRequest>(
      {
          {R"({"handle": 1, "values": {"Name": "Ann", "Agree": "true"}})", ""},
          {R"({"handle": 1, "values": {}})", ""},
          {R"([1, {"Name": "Ann", "Agree": "true"}])", ""},
          {R"({"handle": 1, "values": {"Agree": true}})", "invalid type: boolean `true`, expected a string"},
          {R"({"handle": 1, "values": null})", "invalid type: null, expected a map"},
          {R"([1, []])", "invalid type: sequence, expected a map"},
          {R"([1])", "invalid length 1, expected struct FillFormRequest with 2 elements"},
      },
      [](const services::FillFormRequest& r, const std::string& json) {
        EXPECT_EQ(r.handle, 1u);
        // The rows that read either carry both fields or none, and the name Ann marks the first
        // sort. std::map sorts by key, so Agree comes first whatever the order in the JSON.
        if (json.find("Ann") != std::string::npos) {
          EXPECT_EQ(r.values, (std::map<std::string, std::string>{{"Agree", "true"}, {"Name", "Ann"}})) << json;
        } else {
          EXPECT_TRUE(r.values.empty()) << json;
        }
      });
}

TEST(FormRecords, CreateRequests) {
  run_rows<services::CreateFormFieldRequest>(
      {
          {R"([1, 0, [10, 10, 110, 30], "text", "Name"])", ""},
          {R"([1, 0, [10, 10, 110, 30], "text", "Name", null])", ""},
          {R"({"handle": 1, "pageIndex": 0, "rect": [10, 10, 30, 30], "kind": {"checkbox": null}, "name": "Agree"})",
           ""},
          {R"({"handle": 1, "pageIndex": 0, "rect": [10, 10, 30, 30], "kind": "checkbox", "name": "Agree",
               "style": {"font": "times", "fontSize": 12, "color": [1, 0, 0], "checkStyle": "cross"}})",
           ""},
          {R"([1, 0, [10, 10, 30, 30], "checkbox", "Agree", ["times", 12, [1, 0, 0], "cross"]])", ""},
          {R"([1, 0, [10, 10, 110, 30], "text"])",
           "invalid length 4, expected struct CreateFormFieldRequest with 6 elements"},
          {R"({"handle": 1, "pageIndex": 0, "rect": [10, 10, 30, 30], "kind": "text", "name": "A",
               "style": {"font": "times", "fontSize": 12, "color": [1, 0, 0]}})",
           "missing field `checkStyle`"},
          {R"({"handle": 1, "pageIndex": 0, "rect": [10, 10, 30, 30], "kind": "text", "name": "A", "style": "bold"})",
           "invalid type: string \"bold\", expected struct FieldStyleDto"},
          {R"([1, 0, [10, 10, 30, 30], "Text", "A"])", "unknown variant `Text`, expected `text` or `checkbox`"},
          {R"({"handle": 1, "pageIndex": 0, "rect": [10, 10, 30, 30], "kind": "text", "name": "A",
               "style": {"font": "Times", "fontSize": 12, "color": [1, 0, 0], "checkStyle": "check"}})",
           "unknown variant `Times`, expected one of `helvetica`, `times`, `courier`"},
      },
      [](const services::CreateFormFieldRequest& r, const std::string& json) {
        EXPECT_EQ(r.handle, 1u);
        // Works because no text-field row that reads contains the word checkbox; keep that so when
        // adding rows.
        const bool check_box = json.find("checkbox") != std::string::npos;
        EXPECT_EQ(r.kind, check_box ? forms::NewFieldKind::Checkbox : forms::NewFieldKind::Text) << json;
        // Lower-case times marks the rows with a style. The row with Times is refused by the
        // reader and does not come here.
        if (json.find("times") != std::string::npos) {
          // Inside the lambda ASSERT returns from the lambda alone, which is enough to keep the
          // next line from dereferencing an empty style.
          ASSERT_TRUE(r.style) << json;
          EXPECT_EQ(*r.style, (forms::FieldStyle{12, {1, 0, 0}, forms::CheckStyle::Cross, forms::FieldFont::Times}))
              << json;
        } else {
          EXPECT_FALSE(r.style) << json;
          // The rows without a style use two rectangles: the check box ends at x 30 and the text
          // field at x 110.
          EXPECT_EQ(r.rect, (vellum::util::Rect{10, 10, check_box ? 30.0f : 110.0f, 30})) << json;
        }
      });
}

TEST(FormRecords, StyleAndUpdateRequests) {
  run_rows<services::FormFieldStyleRequest>(
      {
          {R"([1, 0, "Name"])", ""},
          {R"({"handle": 1, "pageIndex": 0, "name": "Name", "rect": [1, 2, 3, 4]})", ""},
          {R"([1, 0])", "invalid length 2, expected struct FormFieldStyleRequest with 4 elements"},
      },
      [](const services::FormFieldStyleRequest& r, const std::string& json) {
        EXPECT_EQ(r.name, "Name");
        // The array row stops after name, so its rect stays empty. The object row names the key,
        // so the search in the text gives the expected answer for both.
        EXPECT_EQ(r.rect.has_value(), json.find("rect") != std::string::npos) << json;
      });
  // In the array form null holds the place of a field that is not to be set: two nulls after the
  // name lead up to the font in sixth place. Nine elements are the limit, so the row with ten is
  // refused although its surplus is null.
  run_rows<services::UpdateFormFieldRequest>(
      {
          {R"([1, 0, "Name"])", ""},
          {R"([1, 0, "Name", null, null, "courier"])", ""},
          {R"({"handle": 1, "pageIndex": 0, "name": "Name", "fontSize": 9, "color": [0, 0, 1], "checkStyle": {"square": null},
               "newRect": [0, 0, 20, 20]})",
           ""},
          {R"([1, 0, "Name", null, null, null, null, null, null, null])",
           "invalid length 10, expected fewer elements in array"},
          {R"({"handle": 1, "pageIndex": 0, "name": "N", "fontSize": "12"})",
           "invalid type: string \"12\", expected f32"},
          {R"({"handle": 1, "pageIndex": 0, "name": "N", "checkStyle": "tick"})",
           "unknown variant `tick`, expected one of `check`, `cross`, `circle`, `square`"},
          {R"([1, 0])", "invalid length 2, expected struct UpdateFormFieldRequest with 9 elements"},
      },
      [](const services::UpdateFormFieldRequest& r, const std::string& json) {
        // No row gives a rect; the object row gives newRect, which must not end up here.
        EXPECT_FALSE(r.rect) << json;
        EXPECT_EQ(r.font.has_value(), json.find("courier") != std::string::npos) << json;
        // square occurs in the single row that sets the size, colour, check style and new
        // rectangle, so it decides for those four. The font is checked apart, because another row
        // sets it.
        const bool all = json.find("square") != std::string::npos;
        EXPECT_EQ(r.font_size, all ? std::optional<float>(9) : std::nullopt) << json;
        EXPECT_EQ(r.check_style, all ? std::optional(forms::CheckStyle::Square) : std::nullopt) << json;
        EXPECT_EQ(r.new_rect.has_value(), all) << json;
        EXPECT_EQ(r.color.has_value(), all) << json;
      });
}

TEST(FormRecords, TheStyleReply) {
  // Whole numbers in float fields keep a decimal point, so zero is written as 0.0 and 12 as 12.0.
  // The keys keep the JSON order, font first, though font is last in the struct.
  EXPECT_EQ(to_json_text(forms::FieldStyle{}),
            R"({"font":"helvetica","fontSize":0.0,"color":[0.0,0.0,0.0],"checkStyle":"check"})");
  EXPECT_EQ(to_json_text(forms::FieldStyle{12, {1, 0, 0.5f}, forms::CheckStyle::Square, forms::FieldFont::Courier}),
            R"({"font":"courier","fontSize":12.0,"color":[1.0,0.0,0.5],"checkStyle":"square"})");
}

}  // namespace
