#pragma once
// What the independent tools say about the pages of a file we wrote: poppler's page boxes and
// rotation, poppler's text per page, qpdf's form fields and object count.

#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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
  static const std::regex line(R"(^Page +(\d+) (size|rot|MediaBox|CropBox): +(.*?)\s*$)");
  std::istringstream lines(r.out);
  std::smatch m;
  for (std::string text; std::getline(lines, text);) {
    if (!std::regex_match(text, m, line)) continue;
    const std::size_t page = std::stoul(m[1]) - 1;
    if (page >= boxes.size()) continue;
    std::string value = std::regex_replace(m[3].str(), std::regex(" +"), " ");
    if (m[2] == "rot") boxes[page].rotation = std::stoi(value);
    if (m[2] == "size") boxes[page].size = value.substr(0, value.find(" pts"));
    if (m[2] == "MediaBox") boxes[page].media_box = value;
    if (m[2] == "CropBox") boxes[page].crop_box = value;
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

// The full names qpdf lists for the form fields, in its order.
inline std::vector<std::string> acroform_full_names(const ts::fs::path& file) {
  auto r = ts::run_command({"qpdf", "--json", "--json-key=acroform", file.string()});
  static const std::regex line(R"re(^ *"fullname": "(.*)",?$)re");
  std::vector<std::string> names;
  std::istringstream lines(r.out);
  std::smatch m;
  for (std::string text; std::getline(lines, text);)
    if (std::regex_match(text, m, line)) names.push_back(m[1]);
  return names;
}

// qpdf's whole JSON view of a file: it must open without a warning about widgets that the
// form does not reach (or any other).
inline testing::AssertionResult qpdf_json_clean(const ts::fs::path& file) {
  auto r = ts::run_command({"qpdf", "--json", file.string()});
  if (r.exit_code != 0) return testing::AssertionFailure() << "qpdf --json exit " << r.exit_code << ": " << r.err;
  if (r.err.find("not reachable from /AcroForm") != std::string::npos)
    return testing::AssertionFailure() << r.err;
  return testing::AssertionSuccess();
}

// The number of objects qpdf's JSON lists for a file (the trailer entry left out).
inline int qpdf_object_count(const ts::fs::path& file) {
  auto r = ts::run_command({"qpdf", "--json", "--json-key=qpdf", file.string()});
  static const std::regex object_key(R"re(^      "obj:\d+ \d+ R": )re");
  int count = 0;
  std::istringstream lines(r.out);
  for (std::string text; std::getline(lines, text);)
    if (std::regex_search(text, object_key)) ++count;
  return count;
}

}  // namespace vellum::doc::checks
