// Annotation and form-field entries edited on copies of real files: after each edit and a save
// the output passes the project's qpdf rule, and qpdf's own JSON view of the pages and the
// form agrees with what was changed.

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "qpdf_json.hpp"
#include "vellum/doc/acroform.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;
using checks::qpdf_json;
using checks::ref_text;
using nlohmann::json;

// The annotation references of a page as qpdf reads the file.
std::vector<std::string> qpdf_page_annots(const ts::fs::path& file, ObjectRef page) {
  const json all = qpdf_json(file, "qpdf");
  // In qpdf's JSON the second entry of the "qpdf" array maps keys such as "obj:3 0 R" to the
  // objects, hence the prefix before each lookup.
  const json& objects = all.at("qpdf").at(1);
  const json& dict = objects.at("obj:" + ref_text(page)).at("value");
  if (!dict.contains("/Annots")) return {};
  json annots = dict.at("/Annots");
  // qpdf writes an indirect reference as a string, so a string here means that Annots is an array
  // object of its own. The same holds for the items below, where an annotation written directly in
  // the array is not a string and is left out.
  if (annots.is_string()) annots = objects.at("obj:" + annots.get<std::string>()).at("value");
  std::vector<std::string> out;
  for (const json& item : annots)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

struct QpdfField {
  std::string name;
  std::string widget;
  // Counted from 1, as qpdf gives it; 0 when the entry has no position.
  int page = 0;
  bool top_level_widget = false;  // the widget is itself a field of the top-level Fields
};

// Empty when qpdf cannot show the form (it gives up on widgets without an AcroForm).
std::vector<QpdfField> qpdf_fields(const ts::fs::path& file, bool* need_appearances = nullptr) {
  const json all = qpdf_json(file, "acroform");
  // need_appearances is not written on this path, so a caller has to initialise it.
  if (all.is_discarded() || !all.contains("acroform")) return {};
  const json& form = all.at("acroform");
  if (need_appearances) *need_appearances = form.value("needappearances", false);
  std::vector<QpdfField> out;
  // The last member is true for a field without a parent whose object is also its annotation.
  // Field 12 0 R with annotation 12 0 R counts; field 12 0 R with annotation 13 0 R does not, as
  // the widget is then a separate kid.
  for (const json& field : form.at("fields"))
    out.push_back(
        {field.value("fullname", ""), field.at("annotation").value("object", ""), field.value("pageposfrom1", 0),
         field.at("parent").is_null() && field.value("object", "") == field.at("annotation").value("object", "")});
  return out;
}

// A text field that is its own widget, with an appearance of its own.
ObjectRef new_text_field(DocModel& model, ObjectRef page, const std::string& name) {
  // Adds two objects to the model, the appearance first because AP needs its reference. The widget
  // is not yet linked from the page or the form; the test does that.
  pdf::Stream appearance;
  const std::string data = "0.9 g 0 0 100 20 re f";
  appearance.dict.set("Length", pdf::Object(static_cast<std::int64_t>(data.size())));
  appearance.dict.set("Subtype", pdf::Object::name("Form"));
  appearance.dict.set("BBox",
                      pdf::Object(pdf::Array{pdf::Object(0), pdf::Object(0), pdf::Object(100), pdf::Object(20)}));
  appearance.set_bytes(pdf::Bytes(data.begin(), data.end()));
  pdf::Dictionary ap;
  ap.set("N", pdf::Object(doc_add_object(model, pdf::Object(std::move(appearance)))));
  pdf::Dictionary widget;
  widget.set("Type", pdf::Object::name("Annot"));
  widget.set("Subtype", pdf::Object::name("Widget"));
  widget.set("FT", pdf::Object::name("Tx"));
  widget.set("T", pdf::Object::literal(name));
  // 100 by 20 points (110 - 10 and 30 - 10), the size of the appearance's BBox, so the appearance
  // is shown unscaled.
  widget.set("Rect", pdf::Object(pdf::Array{pdf::Object(10), pdf::Object(10), pdf::Object(110), pdf::Object(30)}));
  widget.set("F", pdf::Object(4));
  widget.set("P", pdf::Object(page));
  // Names the font Helv, which is looked up in the form's default resources; the test puts it
  // there with doc_ensure_form_font.
  widget.set("DA", pdf::Object::literal("/Helv 0 Tf 0 g"));
  widget.set("AP", pdf::Object(std::move(ap)));
  return doc_add_object(model, pdf::Object(std::move(widget)));
}

// The parameter is the path of a corpus file, relative to the corpus.
class FormCorpusFile : public testing::TestWithParam<std::string> {};

TEST_P(FormCorpusFile, EntriesEditedSaveCleanAndQpdfAgrees) {
  const std::string relative = GetParam();
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus at " << ts::corpus_dir();
  ts::TempDir dir;
  const auto input = ts::plain_corpus_copy(relative, dir.path());
  auto loaded = doc_load(ts::read_bytes(input));
  ASSERT_TRUE(loaded) << loaded.error().message();
  if (doc_page_list(*loaded).empty()) GTEST_SKIP() << "no pages";
  // The page at index 0, which the calls below address by that index while qpdf is asked for it by
  // reference.
  const ObjectRef page = doc_page_list(*loaded).front();
  // Taken from the unedited input, so that each output is judged together with what qpdf already
  // says of the input.
  const auto input_check = ts::qpdf_check(input);
  auto annotations = doc_page_annotations(*loaded, 0);
  ASSERT_TRUE(annotations) << annotations.error().message();
  // The counts expected after each edit start from the model's list, so it has to agree with
  // qpdf's before anything is changed.
  EXPECT_EQ(qpdf_page_annots(input, page).size(), annotations->size());

  // EXPECT is used throughout because the lambda returns a path, and GoogleTest's ASSERT macros
  // need a function returning void.
  auto save = [&](DocModel& model, const std::string& name, bool full) {
    auto saved = full ? doc_save_full(model) : doc_save_incremental(model);
    EXPECT_TRUE(saved) << saved.error().message();
    const auto output = dir / (name + ".pdf");
    if (saved) ts::write_bytes(output, *saved);
    EXPECT_TRUE(ts::passes_qpdf_check(input_check, output)) << name;
    return output;
  };

  // Removing the page's first annotation (and its field, for a widget that is one).
  if (!annotations->empty()) {
    SCOPED_TRACE("remove");
    // Each edit works on a copy, so the additions further down start from the loaded file and not
    // from this removal.
    DocModel model = *loaded;
    const ObjectRef first = annotations->front();
    ASSERT_TRUE(doc_remove_page_annotation(model, 0, first));
    auto removed_field = doc_remove_form_field(model, first);
    ASSERT_TRUE(removed_field) << removed_field.error().message();
    // Tests one direction: where qpdf saw a top-level field in the input, the removal must have
    // found it. For other annotations either answer is accepted.
    for (const QpdfField& field : qpdf_fields(input)) {
      if (field.widget == ref_text(first) && field.top_level_widget) {
        EXPECT_TRUE(*removed_field) << "a top-level field was not found in Fields";
      }
    }
    const auto output = save(model, "removed", false);
    const auto left = qpdf_page_annots(output, page);
    EXPECT_EQ(std::count(left.begin(), left.end(), ref_text(first)), 0);
    // Removal takes out every occurrence of the reference. A list of 4, 5, 4 with 4 removed would
    // leave 3 - 2 = 1 entry.
    const auto occurrences = std::count(annotations->begin(), annotations->end(), first);
    EXPECT_EQ(left.size(), annotations->size() - static_cast<std::size_t>(occurrences));
    if (*removed_field) {
      for (const QpdfField& field : qpdf_fields(output))
        EXPECT_NE(field.widget, ref_text(first)) << "the removed widget is still a field: " << field.name;
    }
  }

  // Adding a text field with the form's default font and NeedAppearances.
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "add, full rewrite" : "add");
    DocModel model = *loaded;
    const ObjectRef widget = new_text_field(model, page, "VellumAddedField");
    // The widget has to be linked twice, from the page's Annots and from the form's Fields; the
    // checks below look at both.
    ASSERT_TRUE(doc_add_page_annotation(model, 0, widget));
    ASSERT_TRUE(doc_add_form_field(model, widget));
    ASSERT_TRUE(doc_ensure_form_font(model, "Helv", "Helvetica"));
    ASSERT_TRUE(doc_ensure_form_font(model, "ZaDb", "ZapfDingbats"));
    pdf::Dictionary entries;
    entries.set("NeedAppearances", pdf::Object(true));
    ASSERT_TRUE(doc_set_acroform_entries(model, entries));
    const auto output = save(model, full ? "added-full" : "added", full);
    const auto annots = qpdf_page_annots(output, page);
    bool need_appearances = false;
    const auto fields = qpdf_fields(output, &need_appearances);
    EXPECT_TRUE(need_appearances);
    auto found =
        std::find_if(fields.begin(), fields.end(), [](const QpdfField& f) { return f.name == "VellumAddedField"; });
    ASSERT_NE(found, fields.end()) << "qpdf does not list the new field";
    EXPECT_EQ(found->page, 1);
    // Compared by object number in both rounds, so a full rewrite has to keep the numbers just as
    // an incremental save does.
    EXPECT_EQ(found->widget, ref_text(widget));
    EXPECT_EQ(annots.size(), annotations->size() + 1);
  }
}

// The parameters are gathered when the tests are registered, ahead of the corpus_available check
// in the test body, so corpus_params is called even where there is no corpus.
INSTANTIATE_TEST_SUITE_P(Corpus, FormCorpusFile, testing::ValuesIn(ts::corpus_params({"forms", "annotated"})),
                         ts::corpus_param_name);

}  // namespace
}  // namespace vellum::doc
