// Extract, split and merge on copies of real files: every output passes the qpdf rule and
// shows, page for page, the text of the source page it came from.

#include <gtest/gtest.h>

#include <algorithm>

#include "page_checks.hpp"
#include "vellum/doc/split_merge.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;

class SplitMergeCorpus : public testing::TestWithParam<std::string> {};

TEST_P(SplitMergeCorpus, ExtractAndSplitKeepEachPage) {
  if (!ts::corpus_available() || GetParam() == "none") GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  const auto input = ts::plain_corpus_copy(GetParam(), dir.path());
  const int pages = ts::qpdf_page_count(input);
  if (pages <= 0) GTEST_SKIP() << "no pages";
  const auto bytes = ts::read_bytes(input);
  const auto check = ts::qpdf_check(input);
  const auto texts = checks::page_texts(input);
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(pages));

  const auto n = static_cast<std::uint32_t>(pages);
  // The last page, then the first (a page given twice would come again without annotations).
  const std::vector<std::uint32_t> chosen =
      n > 1 ? std::vector<std::uint32_t>{n - 1, 0} : std::vector<std::uint32_t>{0};
  auto extract = extract_pages(bytes, chosen);
  ASSERT_TRUE(extract) << extract.error().message();
  ts::write_bytes(dir / "extract.pdf", *extract);
  EXPECT_TRUE(ts::passes_qpdf_check(check, dir / "extract.pdf"));
  const auto extract_texts = checks::page_texts(dir / "extract.pdf");
  ASSERT_EQ(extract_texts.size(), chosen.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) EXPECT_EQ(extract_texts[i], texts[chosen[i]]);
  EXPECT_TRUE(checks::qpdf_json_clean(input, dir / "extract.pdf"));

  const SplitPlan plan = split_every_n(n, std::max(1u, (n + 1) / 2)).value();
  auto parts = split_into_parts(bytes, plan);
  ASSERT_TRUE(parts) << parts.error().message();
  ASSERT_EQ(parts->size(), plan.size());
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const auto file = dir / ("part-" + std::to_string(k + 1) + ".pdf");
    ts::write_bytes(file, (*parts)[k]);
    EXPECT_TRUE(ts::passes_qpdf_check(check, file)) << "part " << k + 1;
    const auto part_texts = checks::page_texts(file);
    ASSERT_EQ(part_texts.size(), plan[k].size());
    for (std::size_t i = 0; i < plan[k].size(); ++i) EXPECT_EQ(part_texts[i], texts[plan[k][i]]) << "part " << k + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, SplitMergeCorpus,
                         testing::ValuesIn(ts::corpus_params(
                             {"forms", "annotated", "outline-links", "plain", "tables-columns", "encrypted"}, "none")),
                         ts::corpus_param_name);

// One page of a tagged sixteen-page report: the structure tree must not carry the other
// fifteen pages along. qpdf's own page extraction is the yardstick.
TEST(SplitMergeCorpusOne, ExtractOfATaggedPageStaysSmall) {
  const std::string relative = "tables-columns/pdfplumber-ca-warn-report.pdf";
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  const auto input = ts::plain_corpus_copy(relative, dir.path());
  const std::vector<std::uint32_t> first{0};
  auto extract = extract_pages(ts::read_bytes(input), first);
  ASSERT_TRUE(extract) << extract.error().message();
  ts::write_bytes(dir / "ours.pdf", *extract);
  auto r = ts::run_command({"qpdf", "--empty", "--pages", input.string(), "1", "--", (dir / "ref.pdf").string()});
  ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.err;
  const int ours = checks::qpdf_object_count(dir / "ours.pdf");
  const int reference = checks::qpdf_object_count(dir / "ref.pdf");
  std::cout << "[ note ] objects: ours " << ours << ", qpdf " << reference << ", source "
            << checks::qpdf_object_count(input) << "\n";
  EXPECT_GT(reference, 0);
  EXPECT_LE(ours, 2 * reference);
  EXPECT_EQ(ts::qpdf_page_count(dir / "ours.pdf"), 1);
}

TEST(SplitMergeCorpusOne, EncryptedSourcesAreRefused) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  // Opens with an empty password, so only our refusal stops it.
  const auto raw = ts::read_bytes(ts::corpus_dir() / "encrypted/poppler-orientation.pdf");
  const std::vector<std::uint32_t> first{0};
  EXPECT_EQ(extract_pages(raw, first).error().message(), "failed to load PDF: the document is encrypted");
  const std::vector<pdf::Bytes> sources{raw};
  EXPECT_EQ(merge_documents(sources).error().message(), "failed to load PDF: the document is encrypted");
}

struct Merged {
  ts::fs::path file;
  std::vector<std::string> texts;
  std::vector<checks::PageBoxes> boxes;
  std::vector<checks::FieldEntry> fields;
};

// Merges copies of the corpus files and checks what every merge must keep: each page's text and
// boxes in order, and a clean file.
Merged merge_corpus(const std::vector<std::string>& relatives, const ts::TempDir& dir) {
  std::vector<pdf::Bytes> sources;
  Merged expected;
  bool all_clean = true;
  for (const std::string& relative : relatives) {
    const auto input = ts::plain_corpus_copy(relative, dir.path());
    sources.push_back(ts::read_bytes(input));
    const int pages = ts::qpdf_page_count(input);
    auto texts = checks::page_texts(input);
    auto boxes = checks::pdfinfo_boxes(input, pages);
    expected.texts.insert(expected.texts.end(), texts.begin(), texts.end());
    expected.boxes.insert(expected.boxes.end(), boxes.begin(), boxes.end());
    const auto check = ts::qpdf_check(input);
    all_clean = all_clean && check.exit_code == 0 && check.problems.empty();
  }
  auto merged = merge_documents(sources);
  EXPECT_TRUE(merged) << merged.error().message();
  Merged out;
  out.file = dir / "merged.pdf";
  ts::write_bytes(out.file, merged ? *merged : pdf::Bytes{});
  if (all_clean) {
    EXPECT_TRUE(ts::passes_qpdf_check(out.file));
  }
  EXPECT_EQ(ts::qpdf_check(out.file).exit_code == 2, false) << "qpdf cannot read the merge";
  out.texts = checks::page_texts(out.file);
  out.boxes = checks::pdfinfo_boxes(out.file, static_cast<int>(out.texts.size()));
  out.fields = checks::acroform_fields(out.file);
  EXPECT_EQ(out.texts, expected.texts);
  EXPECT_EQ(out.boxes, expected.boxes);
  return out;
}

TEST(SplitMergeCorpusOne, MergedFormsKeepEveryField) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  const std::vector<std::string> forms{"forms/pypdf-form.pdf", "forms/pypdf-form_evince.pdf",
                                       "forms/qpdf-field-types.pdf", "forms/samplefiles-libreoffice-form.pdf",
                                       "forms/pdfium-combobox_form.pdf"};
  std::vector<std::vector<checks::FieldEntry>> each;
  for (const std::string& relative : forms)
    each.push_back(checks::acroform_fields(ts::plain_corpus_copy(relative, dir.path())));
  const Merged merged = merge_corpus(forms, dir);
  EXPECT_TRUE(checks::qpdf_json_clean(merged.file, merged.file));

  std::size_t total = 0;
  for (const auto& fields : each) total += fields.size();
  EXPECT_EQ(merged.fields.size(), total) << "every widget of every source is a field of the merge";
  // Source pages follow one another (each of these has one page); the first source keeps its
  // names, the second's clashing "foo" is renamed.
  for (std::size_t k = 0; k < each.size(); ++k) {
    std::vector<std::string> expected;
    for (const auto& f : each[k]) expected.push_back(f.name);
    std::sort(expected.begin(), expected.end());
    if (k == 1) expected = {"foo_2"};
    EXPECT_EQ(checks::field_names_on_page(merged.fields, static_cast<int>(k + 1)), expected) << forms[k];
  }
  auto r = ts::run_command({"qpdf", "--json", "--json-key=acroform", merged.file.string()});
  EXPECT_NE(r.out.find("\"needappearances\": true"), std::string::npos);
}

TEST(SplitMergeCorpusOne, MergedDocumentsOfEveryKind) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  const std::vector<std::string> sources{"outline-links/samplefiles-pdflatex-outline.pdf",
                                         "plain/samplefiles-habibi-rotated.pdf",
                                         "tables-columns/pdfplumber-senate-expenditures.pdf",
                                         "annotated/qpdf-annotations-rotated-90.pdf",
                                         "outline-links/qpdf-link-annots.pdf",
                                         "encrypted/qpdf-20-pages-user-owner.pdf",
                                         "plain/pypdf-crazyones.pdf"};
  const Merged merged = merge_corpus(sources, dir);
  EXPECT_EQ(static_cast<int>(merged.texts.size()), ts::qpdf_page_count(merged.file));
  EXPECT_TRUE(checks::qpdf_json_clean(merged.file, merged.file));
}

}  // namespace
}  // namespace vellum::doc
