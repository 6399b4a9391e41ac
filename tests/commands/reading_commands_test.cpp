// Search, outline, text selection and the form-field listing through the driver, each checked
// against an independent reader of the same file (pdftotext, qpdf's JSON).

#include <nlohmann/json.hpp>

#include <cmath>

#include "commands_fixture.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;

json qpdf_json(const std::filesystem::path& file, const std::string& key) {
  auto result = run_command({"qpdf", "--json", "--json-key=" + key, file.string()});
  EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 3) << result.err;
  return json::parse(result.out, nullptr, false)[key];
}

std::string collapse_white_space(const std::string& text) {
  std::string out;
  bool gap = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

TEST_F(CommandsTest, SearchFindsHitsInPageOrderAndStopsAtFiveHundred) {
  const auto path = copy(kFourPages);
  const auto handle = handle_of(open(path));
  json found =
      driver.ok("search_document_cmd",
                {{"request", {{"handle", handle}, {"query", "hello"}, {"matchCase", false}, {"wholeWord", true}}}});
  EXPECT_EQ(found["truncated"], false);
  ASSERT_FALSE(found["hits"].empty());
  // pdftotext sees the word on each page that has a hit.
  std::uint32_t last_page = 0;
  for (const auto& hit : found["hits"]) {
    EXPECT_EQ(hit["contextMatch"], "Hello");
    EXPECT_EQ(hit["charEnd"].get<int>() - hit["charStart"].get<int>(), 4);
    EXPECT_GE(hit["pageIndex"].get<std::uint32_t>(), last_page);
    last_page = hit["pageIndex"];
    EXPECT_NE(pdftotext(path, hit["pageIndex"].get<int>() + 1).find("Hello"), std::string::npos);
  }
  // The array form of the request reads the same.
  EXPECT_EQ(driver.ok("search_document_cmd", {{"request", {handle, "hello", false, true}}}), found);

  // A letter occurs far more than 500 times: the first 500, in page order, and truncated.
  json many = driver.ok("search_document_cmd", {{"request", {handle, "e", false, false}}});
  EXPECT_EQ(many["hits"].size(), 500u);
  EXPECT_EQ(many["truncated"], true);
  EXPECT_EQ(many["hits"][0]["pageIndex"], 0);

  EXPECT_EQ(driver.ok("search_document_cmd", {{"request", {handle, "no such words here", false, false}}}),
            json({{"hits", json::array()}, {"truncated", false}}));
  EXPECT_EQ(driver.ok("search_document_cmd", {{"request", {handle, "", false, false}}})["hits"], json::array());
  EXPECT_EQ(driver.err("search_document_cmd", {{"request", {handle + 100, "x", false, false}}}),
            json({{"Engine", "unknown document handle " + std::to_string(handle + 100)}}));
}

// The outline as qpdf reads it, flattened the way the command answers it. qpdf 11.3 leaves
// destpageposfrom1 null for a named destination whose value is a dictionary ({/D [page ...]},
// as pdfTeX writes them); such a page is looked up in qpdf's own page list.
void flatten_qpdf_outline(const json& items, const json& pages, std::uint64_t depth, json& out) {
  auto page_of = [&](const json& item) -> json {
    if (item["destpageposfrom1"].is_number()) return item["destpageposfrom1"].get<int>() - 1;
    const json& dest = item["dest"];
    if (!dest.is_object() || !dest.contains("/D") || !dest["/D"].is_array() || dest["/D"].empty()) return nullptr;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (pages[i]["object"] == dest["/D"][0]) return i;
    }
    return nullptr;
  };
  for (const auto& item : items) {
    std::string title = item.value("title", "");
    if (title.find_first_not_of(" \t\r\n") == std::string::npos) title = "(untitled)";
    out.push_back(
        {{"title", title}, {"pageIndex", page_of(item)}, {"depth", depth}, {"hasChildren", !item["kids"].empty()}});
    flatten_qpdf_outline(item["kids"], pages, depth + 1, out);
  }
}

TEST_F(CommandsTest, OutlineMatchesQpdf) {
  for (const char* relative :
       {"outline-links/pikepdf-outlines.pdf", "outline-links/pdfium-bookmarks.pdf",
        "outline-links/qpdf-outlines-with-actions.pdf", "outline-links/samplefiles-pdflatex-outline.pdf",
        "scanned/ocrmypdf-multipage.pdf", kFourPages}) {
    SCOPED_TRACE(relative);
    const auto path = copy(relative);
    json expected = json::array();
    flatten_qpdf_outline(qpdf_json(path, "outlines"), qpdf_json(path, "pages"), 0, expected);
    json outline = driver.ok("document_outline_cmd", {{"handle", handle_of(open(path))}});
    EXPECT_EQ(outline, expected);
  }
  EXPECT_EQ(driver.err("document_outline_cmd", {{"handle", 4242}}), json({{"UnknownHandle", 4242}}));
}

TEST_F(CommandsTest, SelectedTextMatchesPdftotextOfTheSameArea) {
  const auto path = copy(kFourPages);
  json info = open(path);
  const auto handle = handle_of(info);
  const double page_height = info["page_sizes"][0]["height"];

  // The lines of the first paragraph, as line rectangles.
  json lines = driver.ok("text_selection_quads_cmd", {{"request", {handle, 0, 100, 720, 520, 600}}});
  ASSERT_GE(lines.size(), 5u);
  for (std::size_t first : {1u, 2u}) {
    for (std::size_t count : {1u, 3u}) {
      const json& top = lines[first];
      const json& bottom = lines[first + count - 1];
      const float left = top[0], upper = top[3], right = bottom[2], lower = bottom[1];
      // Dragged from the top-left of the first line to the bottom-right of the last, in either direction.
      json selected = driver.ok("select_text_cmd", {{"request", {handle, 0, left, upper, right, lower}}});
      EXPECT_EQ(driver.ok("select_text_cmd", {{"request", {handle, 0, right, lower, left, upper}}}), selected);
      EXPECT_EQ(selected["quads"].size(), count);
      EXPECT_EQ(driver.ok("text_selection_quads_cmd", {{"request", {handle, 0, left, upper, right, lower}}}),
                selected["quads"]);

      // pdftotext's crop box is in whole points from the top left.
      const int x = static_cast<int>(std::floor(left)) - 1;
      const int y = static_cast<int>(std::floor(page_height - upper)) - 1;
      const int w = static_cast<int>(std::ceil(lines[first][2].get<double>())) + 1 - x;
      const int h = static_cast<int>(std::ceil(page_height - lower)) + 1 - y;
      auto cropped = run_command({"pdftotext", "-f", "1", "-l", "1", "-x", std::to_string(x), "-y", std::to_string(y),
                                  "-W", std::to_string(w), "-H", std::to_string(h), path.string(), "-"});
      ASSERT_EQ(cropped.exit_code, 0) << cropped.err;
      EXPECT_EQ(collapse_white_space(selected["text"]), collapse_white_space(cropped.out))
          << "lines " << first << " to " << first + count - 1;
      EXPECT_FALSE(collapse_white_space(cropped.out).empty());
    }
  }

  // Far from any character: nothing.
  EXPECT_EQ(driver.ok("select_text_cmd", {{"request", {handle, 0, 5, 5, 20, 20}}}),
            json({{"quads", json::array()}, {"text", ""}}));
  EXPECT_EQ(driver.ok("text_selection_quads_cmd", {{"request", {handle, 0, 5, 5, 20, 20}}}), json::array());
  EXPECT_EQ(driver.err("select_text_cmd", {{"request", {handle, 9, 0, 0, 10, 10}}}),
            json({{"Engine", "page index 9 out of range (document has 4 pages)"}}));
}

std::string expected_kind(const json& field) {
  if (field["istext"]) return "text";
  if (field["ischeckbox"]) return "checkbox";
  if (field["isradiobutton"]) return "radioButton";
  if (field["ischoice"]) return (field["fieldflags"].get<std::uint32_t>() & (1u << 17)) ? "comboBox" : "listBox";
  return "";
}

TEST_F(CommandsTest, FormFieldsMatchQpdf) {
  for (const char* relative :
       {"forms/qpdf-field-types.pdf", "forms/samplefiles-libreoffice-form.pdf", "forms/pdfium-combobox_form.pdf"}) {
    SCOPED_TRACE(relative);
    const auto path = copy(relative);
    json fields = driver.ok("list_form_fields_cmd", {{"handle", handle_of(open(path))}});
    json expected = qpdf_json(path, "acroform")["fields"];
    ASSERT_EQ(fields.size(), expected.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      SCOPED_TRACE(expected[i]["fullname"].get<std::string>());
      EXPECT_EQ(fields[i]["name"], expected[i]["fullname"]);
      EXPECT_EQ(fields[i]["pageIndex"], expected[i]["pageposfrom1"].get<int>() - 1);
      const std::string kind = expected_kind(expected[i]);
      if (!kind.empty()) {
        EXPECT_EQ(fields[i]["kind"], kind);
      }
      if (kind == "checkbox" || kind == "radioButton") {
        EXPECT_EQ(fields[i]["isChecked"], expected[i]["annotation"]["appearancestate"] != "/Off");
      } else {
        EXPECT_TRUE(fields[i]["isChecked"].is_null());
      }
    }
  }
  // A document without a form: an empty list; a handle not open: the engine's text.
  const auto plain = copy(kFourPages);
  EXPECT_EQ(driver.ok("list_form_fields_cmd", {{"handle", handle_of(open(plain))}}), json::array());
  EXPECT_EQ(driver.err("list_form_fields_cmd", {{"handle", 555}}), json({{"Engine", "unknown document handle 555"}}));
}

}  // namespace
}  // namespace vellum::testsupport
