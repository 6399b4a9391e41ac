// The export and import on real files, checked by tools of their own: xmllint for the XML, qpdf's
// JSON view of the source annotations for the attributes, Python's XML parser for the counts.

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "vellum/doc/model.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "vellum/xfdf/export.hpp"
#include "vellum/xfdf/import.hpp"

namespace vellum::xfdf {
namespace {

namespace ts = vellum::testsupport;
using nlohmann::json;

// One annotation as qpdf's JSON shows it, in the attribute forms of the export.
struct Expected {
  // Kept as text, so the comparison is with the exact attribute values. An absent title or coords
  // is an empty string, which is also what pugixml returns for a missing attribute.
  std::string kind, rect, color, opacity, title, coords;
};

// Reads the source annotations without the project's own PDF parser, so that a mistake there
// cannot hide on both sides of the comparison. pages() goes from each page to its Annots and on to
// each dictionary, and expected() applies the export's rules to it. Number formatting, subtype
// names and text decoding still come from the library.
class QpdfView {
 public:
  explicit QpdfView(const ts::fs::path& file) {
    const ts::CommandResult r =
        ts::run_command({"qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", file.string()});
    // qpdf exits 3 for warnings; its JSON is written either way.
    json_ = json::parse(r.out, nullptr, false);
  }
  // The parse is told not to throw, so output that is no JSON leaves a discarded value, which is
  // not an object. Check this before calling pages().
  bool ok() const { return json_.is_object(); }

  // The supported annotations of each page, in Annots order.
  std::vector<std::vector<Expected>> pages() const {
    std::vector<std::vector<Expected>> out;
    for (const json& page : json_["pages"]) {
      std::vector<Expected> annotations;
      const json& d = dict(page["object"].get<std::string>());
      // One branch is a temporary, so the expression yields a value and not a reference into
      // json_; binding it to a const reference keeps it alive for the loop. A page without Annots
      // gives null, which is no array.
      const json& annots = d.is_object() && d.contains("/Annots") ? resolved(d["/Annots"]) : json();
      if (annots.is_array()) {
        for (const json& ref : annots) {
          if (!is_ref(ref)) continue;  // a direct dictionary is not listed, as in the export
          if (auto e = expected(dict(ref.get<std::string>()))) annotations.push_back(*e);
        }
      }
      // Pages without annotations add an empty list, so an index in the result is a page index.
      out.push_back(std::move(annotations));
    }
    return out;
  }

 private:
  // qpdf writes an indirect reference as a string such as "12 0 R".
  static bool is_ref(const json& value) { return value.is_string() && value.get<std::string>().ends_with(" R"); }
  const json& object(const std::string& ref) const {
    // Static, because the function returns a reference that must outlive the call. Callers see a
    // null value for an object that is not there.
    static const json kNull;
    // In version 2 of qpdf's JSON the second element of "qpdf" maps keys such as "obj:12 0 R" to
    // the objects.
    const json& objects = json_["qpdf"][1];
    const auto it = objects.find("obj:" + ref);
    if (it == objects.end()) return kNull;
    // A stream object has no "value"; its dictionary stands in for it.
    const json& value = (*it).contains("value") ? (*it)["value"] : (*it)["stream"]["dict"];
    return value;
  }
  const json& dict(const std::string& ref) const { return object(ref); }
  // One reference followed, as the export does.
  const json& resolved(const json& value) const {
    if (is_ref(value)) return object(value.get<std::string>());
    return value;
  }
  std::optional<float> number(const json& value) const {
    const json& v = resolved(value);
    if (!v.is_number()) return std::nullopt;
    // Narrowed to float, the type the records use, so that both sides format the same value.
    return static_cast<float>(v.get<double>());
  }
  // Elements that are not numbers are left out, so the result can be shorter than the array. Where
  // the exact count matters, all_numbers has to be asked first.
  std::vector<float> numbers(const json& d, const char* key) const {
    std::vector<float> out;
    // On a const json, operator[] needs a key that exists, so contains comes first here and in the
    // functions below.
    if (!d.contains(key)) return out;
    const json& array = resolved(d[key]);
    if (!array.is_array()) return out;
    for (const json& element : array) {
      if (auto n = number(element)) out.push_back(*n);
    }
    return out;
  }
  bool all_numbers(const json& d, const char* key, std::size_t count) const {
    if (!d.contains(key)) return false;
    const json& array = resolved(d[key]);
    // Both sizes are needed: four elements with a null among them keep only three numbers, while
    // five elements with one string keep four. Neither is a valid array of four.
    return array.is_array() && array.size() == count && numbers(d, key).size() == count;
  }
  std::string text(const json& d, const char* key) const {
    if (!d.contains(key)) return "";
    const json& v = resolved(d[key]);
    if (!v.is_string()) return "";
    const std::string s = v.get<std::string>();
    // qpdf marks a string it could turn into Unicode with "u:" and gives other strings as hex
    // digits after "b:".
    if (s.starts_with("u:")) return s.substr(2);
    if (!s.starts_with("b:")) return "";
    std::string bytes;
    // Starts after the prefix and takes two digits per byte: "b:e9" gives the single byte E9,
    // which is then decoded as a PDF text string.
    for (std::size_t i = 2; i + 1 < s.size(); i += 2)
      bytes += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
    return bytes.empty() ? "" : pdf::decode_text_string(bytes);
  }
  // Uses the exporter's own number format, so a difference in the comparison means a different
  // value and not another spelling of it.
  static std::string joined(const std::vector<float>& values) {
    std::string out;
    for (float v : values) out += (out.empty() ? "" : ",") + format_xfdf_number(v);
    return out;
  }
  std::optional<Expected> expected(const json& d) const {
    if (!d.is_object() || !d.contains("/Subtype") || !d["/Subtype"].is_string()) return std::nullopt;
    const std::string subtype = d["/Subtype"].get<std::string>();
    if (!subtype.starts_with("/")) return std::nullopt;
    auto kind = xfdf_kind_of_subtype(subtype.substr(1));
    // These conditions must match the export's choice of annotations, because the test compares
    // both lists by position. One annotation too many on either side fails the size check.
    if (!kind || !all_numbers(d, "/Rect", 4)) return std::nullopt;
    Expected e;
    e.kind = std::string(*kind);
    e.rect = joined(numbers(d, "/Rect"));
    const std::vector<float> c = numbers(d, "/C");
    // Only a C array of three numbers is a colour here; a missing, grey or CMYK one gives black.
    e.color = all_numbers(d, "/C", 3) ? format_xfdf_color({c[0], c[1], c[2]}) : "#000000";
    e.opacity = d.contains("/CA") && number(d["/CA"]) ? format_xfdf_number(*number(d["/CA"])) : "1";
    e.title = text(d, "/T");
    std::vector<float> quads = numbers(d, "/QuadPoints");
    // Integer division cuts the list to whole quads: 19 numbers give 19 / 8 * 8 = 16, which is two
    // quads.
    quads.resize(quads.size() / 8 * 8);
    e.coords = joined(quads);
    return e;
  }
  json json_;
};

class XfdfCorpus : public ts::CorpusFileTest {};

TEST_P(XfdfCorpus, ExportIsWellFormedAndAgreesWithQpdf) {
  auto model = doc::doc_load(input_bytes());
  // A file that does not load says nothing about the export, so it is skipped and does not count
  // as a failure.
  if (!model) GTEST_SKIP() << "does not load: " << model.error().message();
  auto records = collect_xfdf_annotations(*model);
  if (!records) GTEST_SKIP() << records.error().message();
  auto text = write_xfdf(*records, std::string("source.pdf"));
  ASSERT_TRUE(text);
  EXPECT_EQ(ts::xmllint_problems(*text), "");
  // The XML of an empty export has already been checked above; only the comparison with qpdf needs
  // records.
  if (records->empty()) return;

  const QpdfView qpdf(input());
  ASSERT_TRUE(qpdf.ok());
  std::vector<Expected> expected;
  // Joins the pages into one list in page order, the order in which the export writes its
  // elements.
  for (const auto& page : qpdf.pages()) expected.insert(expected.end(), page.begin(), page.end());

  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(text->c_str()));
  std::vector<Expected> exported;
  for (const pugi::xml_node& element : xml.child("xfdf").child("annots").children()) {
    exported.push_back({element.name(), element.attribute("rect").value(), element.attribute("color").value(),
                        element.attribute("opacity").value(), element.attribute("title").value(),
                        element.attribute("coords").value()});
  }
  // Stops the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(exported.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(exported[i].kind, expected[i].kind) << i;
    EXPECT_EQ(exported[i].rect, expected[i].rect) << i;
    EXPECT_EQ(exported[i].color, expected[i].color) << i;
    EXPECT_EQ(exported[i].opacity, expected[i].opacity) << i;
    EXPECT_EQ(exported[i].title, expected[i].title) << i;
    EXPECT_EQ(exported[i].coords, expected[i].coords) << i;
  }
}

// Repeats the importer's choice of kinds, including its skipping of ink without strokes. A kind
// added to the importer has to be added here too, or the count of imported annotations no longer
// matches.
bool imported_kind(const XfdfAnnotation& a) {
  return a.kind == "highlight" || a.kind == "underline" || a.kind == "strikeout" || a.kind == "text" ||
         a.kind == "freetext" || (a.kind == "ink" && !a.ink.empty());
}

TEST_P(XfdfCorpus, ExportedAnnotationsImportIntoACopyWithoutThem) {
  auto model = doc::doc_load(input_bytes());
  if (!model) GTEST_SKIP() << "does not load";
  auto records = collect_xfdf_annotations(*model);
  if (!records || records->empty()) return;  // nothing to carry over
  auto text = write_xfdf(*records, std::nullopt);
  ASSERT_TRUE(text);
  auto read = parse_xfdf(std::vector<std::uint8_t>(text->begin(), text->end()));
  ASSERT_TRUE(read) << read.error().message();

  doc::DocModel bare = *model;
  // With Annots removed from the pages, what is collected from them later can only come from the
  // import. The records were taken from the model beforehand and are not affected.
  for (const doc::ObjectRef page : doc::doc_page_list(bare)) {
    if (auto dict = doc::doc_dict_mut(bare, page)) (*dict)->remove("Annots");
  }
  auto summary = apply_xfdf_annotations(bare, *read);
  std::vector<XfdfAnnotation> wanted;
  for (const XfdfAnnotation& a : *records) {
    if (imported_kind(a)) wanted.push_back(a);
  }
  if (!summary) {
    // Only a markup without quads or ink without a point stops an import.
    EXPECT_EQ(summary.error().message(), "annotation has no geometry (empty quad/stroke list)");
    return;
  }
  EXPECT_EQ(summary->imported, wanted.size());
  // Each record falls under exactly one of the three counts, so none is lost without a trace.
  EXPECT_EQ(summary->imported + summary->skipped + summary->out_of_range, records->size());
  auto back = collect_xfdf_annotations(bare);
  ASSERT_TRUE(back);
  // The builder adds annotations page by page in record order, as the export listed them.
  ASSERT_EQ(back->size(), wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const XfdfAnnotation& was = wanted[i];
    const XfdfAnnotation& is = (*back)[i];
    EXPECT_EQ(is.kind, was.kind) << i;
    EXPECT_EQ(is.page, was.page) << i;
    EXPECT_EQ(is.rect, was.rect) << i;
    if (is.kind == "freetext") continue;  // a note's C is its fill, lighter than its colour
    for (int c = 0; c < 3; ++c) {
      // The attribute has two hex digits per channel and cannot express values outside 0..1, so
      // the source colour is clamped first. The tolerance of one step of 255 covers the rounding
      // to eight bits.
      const float clamped = std::fmin(1.0f, std::fmax(0.0f, was.color[c]));
      EXPECT_NEAR(is.color[c], clamped, 1.0 / 255) << i;
    }
  }
}

// Runs each TEST_P above once for every corpus file, with the test name made from the file by
// corpus_param_name.
INSTANTIATE_TEST_SUITE_P(Corpus, XfdfCorpus, testing::ValuesIn(ts::corpus_params()), ts::corpus_param_name);

// The order and the single spaces have to match the line the Python script prints, because the two
// are compared as strings.
std::string counts(const XfdfImportSummary& s) {
  return std::to_string(s.imported) + " " + std::to_string(s.skipped) + " " + std::to_string(s.out_of_range);
}

// Counts the same file with a separate XML parser. The page count is passed along so that the
// script can tell which annotations are out of range. Only the first line of its output is used;
// without a line break, find gives npos and the whole output is taken.
std::string python_counts(const ts::fs::path& xfdf, int pages) {
  const ts::CommandResult r = ts::run_command(
      {"/usr/bin/python3", VELLUM_XFDF_TESTS_DIR "/tools/count_xfdf.py", xfdf.string(), std::to_string(pages)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out.substr(0, r.out.find('\n'));
}

TEST(XfdfCorpusFiles, PdfBoxAnnotationsIntoALetterPage) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  const ts::fs::path file = ts::corpus_dir() / "xfdf/pdfbox/xfdf-test-document-annotations.xfdf";
  auto records = parse_xfdf(ts::read_bytes(file));
  ASSERT_TRUE(records) << records.error().message();
  // A document with one page, which is why python_counts is given 1 below. The two numbers have to
  // change together.
  doc::DocModel letter = *doc::doc_load(ts::simple_pdf(1));
  auto summary = apply_xfdf_annotations(letter, *records);
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_EQ(counts(*summary), python_counts(file, 1));
  // The note whose text holds the entities.
  bool found = false;
  for (const XfdfAnnotation& a : *records)
    found = found || (a.contents && a.contents->find("P&1 P&2 P&3") != std::string::npos);
  EXPECT_TRUE(found);
}

TEST(XfdfCorpusFiles, ITextPairCountsBothPagesOutOfRange) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  const ts::TempDir dir;
  const ts::fs::path pdf = ts::plain_corpus_copy("xfdf/itext/xfdfAnnotationHighlightedText.pdf", dir.path());
  const ts::fs::path file = ts::corpus_dir() / "xfdf/itext/xfdfAnnotationHighlightedText.xfdf";
  auto records = parse_xfdf(ts::read_bytes(file));
  ASSERT_TRUE(records) << records.error().message();
  auto model = doc::doc_load(ts::read_bytes(pdf));
  ASSERT_TRUE(model);
  auto summary = apply_xfdf_annotations(*model, *records);
  ASSERT_TRUE(summary) << summary.error().message();
  // Two annotations name pages that the PDF does not have. That is found out only when they are
  // applied, so the parsed records are complete and the text below can still be checked.
  EXPECT_EQ(summary->out_of_range, 2u);
  EXPECT_EQ(counts(*summary), python_counts(file, 1));
  EXPECT_EQ((*records)[0].contents, "Marked set by Alex");
}

}  // namespace
}  // namespace vellum::xfdf
