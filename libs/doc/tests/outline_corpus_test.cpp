// Outlines and link targets of real files against independent readers: qpdf's JSON outline
// view (titles and resolved pages), and for links qpdf's JSON objects with poppler's list of
// named destinations.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "qpdf_json.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/outline.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;
using checks::qpdf_json;
using checks::ref_text;
using nlohmann::json;

using PageIndex = std::map<std::string, std::uint32_t>;  // "12 0 R" -> zero-based page

// The position of a page in qpdf's list is its zero-based index. The key is the page object's
// reference text, the form in which destination arrays name a page in the same JSON.
PageIndex qpdf_page_index(const ts::fs::path& file) {
  PageIndex index;
  const json pages = qpdf_json(file, "pages").at("pages");
  for (std::size_t i = 0; i < pages.size(); ++i) index[pages[i].at("object")] = static_cast<std::uint32_t>(i);
  return index;
}

// The page of an outline item as qpdf resolves it. qpdf gives no page position for a named
// destination that stands for a dictionary { /D [...] }, though it shows that dictionary as the
// item's dest; the page is then taken from the array qpdf shows.
std::optional<std::uint32_t> qpdf_item_page(const json& item, const PageIndex& pages) {
  // qpdf counts from 1 here, so a position of 3 becomes index 2.
  if (item.at("destpageposfrom1").is_number()) return item.at("destpageposfrom1").get<std::uint32_t>() - 1;
  const json& dest = item.at("dest");
  // Points at the inner array of a { /D [...] } dictionary, otherwise at the destination itself.
  // Whatever turns out not to be a filled array has no page.
  const json* array = dest.is_object() && dest.contains("/D") ? &dest.at("/D") : &dest;
  if (!array->is_array() || array->empty()) return std::nullopt;
  const json& first = array->at(0);
  // A number in place of a page reference is taken as a zero-based index, with no check against
  // the page count.
  if (first.is_number_integer()) return first.get<std::uint32_t>();
  auto found = first.is_string() ? pages.find(first.get<std::string>()) : pages.end();
  return found == pages.end() ? std::nullopt : std::optional(found->second);
}

void expect_same_outline(const std::vector<OutlineNode>& ours, const json& theirs, const PageIndex& pages,
                         const std::string& path) {
  // A different count ends only this call, before theirs[i] could run past the end. The levels
  // above go on with their remaining items.
  ASSERT_EQ(ours.size(), theirs.size()) << "items at " << path;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const json& item = theirs[i];
    // The path holds the positions from the top level down, so "/2/0" is the first child of the
    // third item.
    const std::string here = path + "/" + std::to_string(i);
    EXPECT_EQ(ours[i].title, item.value("title", "")) << here;
    EXPECT_EQ(ours[i].page_index, qpdf_item_page(item, pages)) << here << " \"" << ours[i].title << "\"";
    expect_same_outline(ours[i].children, item.at("kids"), pages, here);
  }
}

// poppler's named destinations: name -> zero-based page.
std::map<std::string, std::uint32_t> poppler_named_dests(const ts::fs::path& file) {
  auto result = ts::run_command({"pdfinfo", "-dests", file.string()});
  static const ts::Pattern line(R"re(^\s*(\d+)\s+\[.*\]\s+"(.*)"$)re");
  std::map<std::string, std::uint32_t> dests;
  std::istringstream lines(result.out);
  // Lines that don't have the form of page, bracketed destination and quoted name are skipped,
  // such as a heading. The page number is one-based, so 1 is stored as 0. If a name comes twice,
  // the later line wins.
  for (std::string text; std::getline(lines, text);)
    if (auto m = line.match(text)) dests[(*m)[2]] = static_cast<std::uint32_t>(std::stoul((*m)[1]) - 1);
  return dests;
}

// A link's target as read from qpdf's JSON objects: a URI action, else the page of the Dest or
// GoTo destination (explicit arrays by qpdf's page list, names by poppler's list).
class ExpectedTargets {
 public:
  explicit ExpectedTargets(const ts::fs::path& file)
      : named_(poppler_named_dests(file)), page_index_(qpdf_page_index(file)) {
    const json all = qpdf_json(file, "qpdf");
    // The second element of qpdf's array maps keys like "obj:12 0 R" to the objects. It is copied
    // into the member because the parsed JSON ends with the constructor, while value_of() hands
    // out pointers into the map later.
    objects_ = all.at("qpdf").at(1);
  }

  std::optional<LinkTarget> of(ObjectRef annotation) const {
    const json* dict = value_of(json(ref_text(annotation)));
    if (!dict || !dict->is_object()) return std::nullopt;
    const json* action = dict->contains("/A") ? value_of(dict->at("/A")) : nullptr;
    // A URI action is decided here for good: if its text is blank there is no target, and a Dest
    // beside it is not tried.
    if (action && action->is_object() && action->value("/S", "") == "/URI") {
      std::string uri = action->contains("/URI") ? text(*value_of(action->at("/URI"))) : "";
      auto first = uri.find_first_not_of(" \t\r\n");
      if (first == std::string::npos) return std::nullopt;
      // Cuts white space at both ends. For two spaces, "ab" and one space, first is 2 and the last
      // kept position is 3, so the length is 3 - 2 + 1 = 2.
      return LinkTarget::to_uri(uri.substr(first, uri.find_last_not_of(" \t\r\n") - first + 1));
    }
    // Dest goes before a GoTo action. Once the key is present its answer stands, even if it leads
    // to no page.
    if (dict->contains("/Dest")) return page_of(dict->at("/Dest"));
    if (action && action->is_object() && action->value("/S", "") == "/GoTo" && action->contains("/D"))
      return page_of(action->at("/D"));
    return std::nullopt;
  }

 private:
  // A value with a reference followed once.
  const json* value_of(const json& value) const {
    // References are strings ending in " R" in this JSON. The result points into objects_ for a
    // reference and at the argument itself otherwise, so the argument has to outlive the use of
    // the pointer. A reference to an absent object, or to an entry without a "value" member, gives
    // null.
    if (value.is_string() && value.get<std::string>().ends_with(" R")) {
      auto found = objects_.find("obj:" + value.get<std::string>());
      if (found == objects_.end()) return nullptr;
      return found->contains("value") ? &found->at("value") : nullptr;
    }
    return &value;
  }

  static std::string text(const json& value) {
    // qpdf marks Unicode strings with "u:", which is dropped to compare with plain text. Other
    // strings stay as they are, and a value that isn't a string becomes empty.
    const std::string s = value.is_string() ? value.get<std::string>() : "";
    return s.starts_with("u:") ? s.substr(2) : s;
  }

  std::optional<LinkTarget> page_of(const json& dest_value) const {
    const json* dest = value_of(dest_value);
    if (!dest) return std::nullopt;
    if (dest->is_string()) {
      std::string name = dest->get<std::string>();
      // A PDF name loses its slash and a string its "u:" mark, so "/Intro" and "u:Intro" both look
      // up Intro in poppler's list.
      name = name.starts_with("/") ? name.substr(1) : text(*dest);
      auto found = named_.find(name);
      return found == named_.end() ? std::nullopt : std::optional(LinkTarget::to_page(found->second));
    }
    if (!dest->is_array() || dest->empty()) return std::nullopt;
    const json& first = dest->at(0);
    // As in qpdf_item_page(), a number is already the zero-based page and isn't checked against
    // the page list.
    if (first.is_number_integer()) return LinkTarget::to_page(first.get<std::uint32_t>());
    auto found = first.is_string() ? page_index_.find(first.get<std::string>()) : page_index_.end();
    return found == page_index_.end() ? std::nullopt : std::optional(LinkTarget::to_page(found->second));
  }

  std::map<std::string, std::uint32_t> named_;
  PageIndex page_index_;
  json objects_;
};

// The parameter is a file's path within the corpus.
class OutlineCorpusFile : public testing::TestWithParam<std::string> {};

TEST_P(OutlineCorpusFile, OutlineAndLinksAgreeWithQpdfAndPoppler) {
  const std::string relative = GetParam();
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus at " << ts::corpus_dir();
  ts::TempDir dir;
  // The qpdf and poppler calls and doc_load all read this one copy, so they are compared on the
  // same bytes. It lies in dir, which has to live until the test ends.
  const auto input = ts::plain_corpus_copy(relative, dir.path());
  auto model = doc_load(ts::read_bytes(input));
  // A file that doesn't load is skipped and not failed, so a skip in the results means that
  // nothing was compared for it.
  if (!model) GTEST_SKIP() << "does not load: " << model.error().message();

  const json outline = qpdf_json(input, "outlines");
  ASSERT_FALSE(outline.is_discarded()) << "qpdf gives no outline JSON";
  expect_same_outline(doc_read_outline(*model), outline.at("outlines"), qpdf_page_index(input), "");

  const ExpectedTargets expected(input);
  std::size_t links = 0;
  for (std::uint32_t page = 0; page < doc_page_list(*model).size(); ++page) {
    auto annotations = doc_page_annotations(*model, page);
    ASSERT_TRUE(annotations) << annotations.error().message();
    for (ObjectRef annotation : *annotations) {
      // Only annotations whose Subtype is directly the name Link are compared; other kinds and
      // objects that can't be found are passed over.
      const pdf::Object* object = model->document.find(annotation);
      if (!object || !object->as_dict() || !object->as_dict()->get("Subtype") ||
          !object->as_dict()->get("Subtype")->is_name("Link"))
        continue;
      ++links;
      // Both sides may be empty, which counts as agreement that the link has no target.
      EXPECT_EQ(doc_link_target(*model, annotation), expected.of(annotation)) << "link " << pdf::to_string(annotation);
    }
  }
  // A count of 0 tells that this file tested the outline alone.
  std::cout << "[ note ] " << relative << ": " << links << " links\n";
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, OutlineCorpusFile,
    testing::Values("outline-links/pdfium-bookmarks.pdf", "outline-links/pdfium-named_dests.pdf",
                    "outline-links/pikepdf-cyclic-toc.pdf", "outline-links/pikepdf-outlines.pdf",
                    "outline-links/qpdf-link-annots.pdf", "outline-links/qpdf-outlines-with-actions.pdf",
                    "outline-links/samplefiles-libre-office-link.pdf", "outline-links/samplefiles-pdflatex-outline.pdf",
                    "scanned/ocrmypdf-multipage.pdf", "forms/pikepdf-form_dd0293.pdf",
                    "forms/pdfbox-AcroFormsBasicFields.pdf", "annotated/qpdf-annotations-rotated-90.pdf",
                    "annotated/pdfminer-issue-1082-annotations.pdf"),
    ts::corpus_param_name);

}  // namespace
}  // namespace vellum::doc
