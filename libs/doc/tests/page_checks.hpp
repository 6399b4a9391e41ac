#pragma once
// What the independent tools say about the pages of a file we wrote: poppler's page boxes and
// rotation, poppler's text per page, qpdf's form fields and object count.

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc::checks {

namespace ts = vellum::testsupport;

struct PageBoxes {
  int rotation = 0;
  std::string size;       // pdfinfo's "W x H" of the crop box, before rotation
  std::string media_box;  // pdfinfo's four numbers, as printed
  std::string crop_box;
  friend bool operator==(const PageBoxes&, const PageBoxes&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const PageBoxes& b) {
  return out << "rot " << b.rotation << " size " << b.size << " media [" << b.media_box << "] crop [" << b.crop_box
             << "]";
}

// pdfinfo -box for every page, in page order.
inline std::vector<PageBoxes> pdfinfo_boxes(const ts::fs::path& file, int pages) {
  std::vector<PageBoxes> boxes(static_cast<std::size_t>(std::max(pages, 0)));
  if (pages <= 0) return boxes;
  auto r = ts::run_command({"pdfinfo", "-box", "-f", "1", "-l", std::to_string(pages), file.string()});
  static const ts::Pattern line(R"(^Page +(\d+) (size|rot|MediaBox|CropBox): +(.*?)\s*$)");
  static const ts::Pattern spaces(" +");
  std::istringstream lines(r.out);
  for (std::string text; std::getline(lines, text);) {
    const auto m = line.match(text);
    if (!m) continue;
    const std::size_t page = std::stoul((*m)[1]) - 1;
    if (page >= boxes.size()) continue;
    std::string value = spaces.replace((*m)[3], " ");
    if ((*m)[2] == "rot") boxes[page].rotation = std::stoi(value);
    if ((*m)[2] == "size") boxes[page].size = value.substr(0, value.find(" pts"));
    if ((*m)[2] == "MediaBox") boxes[page].media_box = value;
    if ((*m)[2] == "CropBox") boxes[page].crop_box = value;
  }
  return boxes;
}

// pdftotext of the whole file cut at its form feeds: one text per page.
inline std::vector<std::string> page_texts(const ts::fs::path& file) {
  std::string all = ts::pdftotext(file);
  std::vector<std::string> texts;
  std::size_t start = 0;
  for (std::size_t feed; (feed = all.find('\f', start)) != std::string::npos; start = feed + 1)
    texts.push_back(all.substr(start, feed - start));
  return texts;
}

// One widget of a form field as qpdf lists it: the field's full name and the page it is on.
struct FieldEntry {
  std::string name;
  int page = 0;  // one-based; 0 when qpdf places it on no page
};

// The fields qpdf finds through the AcroForm, one entry per widget, in its order.
inline std::vector<FieldEntry> acroform_fields(const ts::fs::path& file) {
  auto r = ts::run_command({"qpdf", "--json", "--json-key=acroform", file.string()});
  static const ts::Pattern name_line(R"re(^ *"fullname": "(.*)",?$)re");
  static const ts::Pattern page_line(R"re(^ *"pageposfrom1": (\d+),?$)re");
  std::vector<FieldEntry> fields;
  std::istringstream lines(r.out);
  for (std::string text; std::getline(lines, text);) {
    if (auto m = name_line.match(text)) fields.push_back({(*m)[1], 0});
    if (auto m = page_line.match(text); m && !fields.empty()) fields.back().page = std::stoi((*m)[1]);
  }
  return fields;
}

// The sorted names of the fields with a widget on a page.
inline std::vector<std::string> field_names_on_page(const std::vector<FieldEntry>& fields, int page) {
  std::vector<std::string> names;
  for (const FieldEntry& f : fields)
    if (f.page == page) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  return names;
}

// qpdf's whole JSON view of a file we wrote: it opens whenever the input opened, and never
// warns that a widget is not reachable from the form.
inline testing::AssertionResult qpdf_json_clean(const ts::fs::path& input, const ts::fs::path& output) {
  auto before = ts::run_command({"qpdf", "--json", input.string()});
  auto after = ts::run_command({"qpdf", "--json", output.string()});
  if (before.exit_code == 0 && after.exit_code != 0)
    return testing::AssertionFailure() << "qpdf --json exit " << after.exit_code << ": " << after.err;
  if (after.err.find("not reachable from /AcroForm") != std::string::npos)
    return testing::AssertionFailure() << after.err;
  return testing::AssertionSuccess();
}

// The number of objects qpdf's JSON lists for a file (the trailer entry left out).
inline int qpdf_object_count(const ts::fs::path& file) {
  auto r = ts::run_command({"qpdf", "--json", "--json-key=qpdf", file.string()});
  static const ts::Pattern object_key(R"re(^      "obj:\d+ \d+ R": )re");
  int count = 0;
  std::istringstream lines(r.out);
  for (std::string text; std::getline(lines, text);)
    if (object_key.found_in(text)) ++count;
  return count;
}

}  // namespace vellum::doc::checks
