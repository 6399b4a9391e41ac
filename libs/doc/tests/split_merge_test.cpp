// Extract, split and merge on small hand-made files, checked by reading the output back and
// through qpdf and poppler.

#include "vellum/doc/split_merge.hpp"

#include <gtest/gtest.h>

#include "page_checks.hpp"
#include "page_helpers.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/pdf/text_string.hpp"
#include "doc_fixtures.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;
using pdf::Object;
using test::load_bytes;

std::string content(const std::string& text) {
  return "<< /Length ? >>\nstream\nBT /F1 24 Tf 20 100 Td (" + text + ") Tj ET\nendstream";
}

// Five pages in two intermediate nodes (the first with MediaBox and Rotate, the root with the
// resources); a form with "solo" (its own widget, page 1) and "pair" (widgets on pages 1 and
// 2); a link on page 3 to page 4; an outline, a structure tree reaching page 4, old-style and
// name-tree destinations and an open action naming page 4.
std::vector<std::uint8_t> five_pages() {
  std::vector<std::string> o(45, "null");
  o[0] =
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 30 0 R /Outlines 40 0 R /StructTreeRoot 41 0 R "
      "/MarkInfo << /Marked true >> /Dests 42 0 R /Names << /Dests 43 0 R >> /OpenAction [7 0 R /Fit] >>";
  o[1] = "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 5 /Resources 20 0 R >>";
  o[2] = "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R 6 0 R] /Count 3 /MediaBox [0 0 300 300] /Rotate 90 >>";
  o[3] = "<< /Type /Page /Parent 3 0 R /Contents 10 0 R /Annots [31 0 R 33 0 R] /StructParents 0 >>";
  o[4] = "<< /Type /Page /Parent 3 0 R /Contents 11 0 R /Annots [32 0 R] >>";
  o[5] = "<< /Type /Page /Parent 3 0 R /Contents 12 0 R /Annots [34 0 R] >>";
  o[6] = "<< /Type /Page /Parent 8 0 R /Contents 13 0 R >>";
  o[7] = "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 9 0 R] /Count 2 /MediaBox [0 0 612 792] >>";
  o[8] = "<< /Type /Page /Parent 8 0 R /Contents 14 0 R >>";
  for (int i = 0; i < 5; ++i) o[9 + i] = content("Page " + std::to_string(i + 1));
  o[19] = "<< /Font << /F1 21 0 R >> >>";
  o[20] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  o[29] = "<< /Fields [35 0 R 31 0 R] /DA (/Helv 0 Tf 0 g) /CO [35 0 R] >>";
  o[30] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (solo) /Rect [10 10 60 30] /P 4 0 R >>";
  o[31] = "<< /Type /Annot /Subtype /Widget /Parent 35 0 R /Rect [10 40 60 60] /P 5 0 R >>";
  o[32] = "<< /Type /Annot /Subtype /Widget /Parent 35 0 R /Rect [10 70 60 90] /P 4 0 R >>";
  o[33] = "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [7 0 R /Fit] >>";
  o[34] = "<< /FT /Tx /T (pair) /Kids [32 0 R 33 0 R] >>";
  o[39] = "<< /Type /Outlines /Count 0 >>";
  o[40] = "<< /Type /StructTreeRoot /K 44 0 R >>";
  o[41] = "<< /p1 [4 0 R /Fit] /p4 [7 0 R /Fit] >>";
  o[42] = "<< /Names [(a) [4 0 R /Fit] (b) 45 0 R (c) [6 0 R /Fit]] /Limits [(a) (c)] >>";
  o[43] = "<< /Type /StructElem /S /P /Pg 7 0 R >>";
  o[44] = "<< /D [9 0 R /Fit] >>";
  return ts::build_pdf(o);
}

pdf::Dictionary catalog_of(const DocModel& model) { return doc_dict(model, *model.document.root_ref()).value(); }

Object resolved(const DocModel& model, const pdf::Dictionary& dict, const char* key) {
  const Object* value = dict.get(key);
  return value ? doc_resolve(model, *value) : Object();
}

int pages_in_table(const DocModel& model) {
  int count = 0;
  for (const auto& [ref, object] : model.document.objects)
    if (pdf::type_name(object) == std::optional<std::string>("Page")) ++count;
  return count;
}

class Extract : public testing::Test {
 protected:
  pdf::Bytes extract(std::vector<std::uint32_t> indices) {
    auto out = extract_pages(source_, indices);
    EXPECT_TRUE(out) << (out ? "" : out.error().message());
    file_ = dir_ / ("extract-" + std::to_string(++count_) + ".pdf");
    ts::write_bytes(file_, out ? *out : pdf::Bytes{});
    EXPECT_TRUE(ts::passes_qpdf_check(file_));
    return out ? *out : pdf::Bytes{};
  }
  const pdf::Bytes source_ = five_pages();
  ts::TempDir dir_;
  ts::fs::path file_;
  int count_ = 0;
};

TEST_F(Extract, PagesInTheGivenOrderKeepTheirLooks) {
  const pdf::Bytes out = extract({2, 0});
  const auto texts = checks::page_texts(file_);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Page 3\n\n") << "resources and boxes came down from the old nodes";
  EXPECT_EQ(texts[1], "Page 1\n\n");
  for (const auto& boxes : checks::pdfinfo_boxes(file_, 2)) {
    EXPECT_EQ(boxes.rotation, 90);
    EXPECT_EQ(boxes.media_box, "0.00 0.00 300.00 300.00");
  }
  DocModel model = load_bytes(out);
  EXPECT_EQ(pages_in_table(model), 2) << "the pages left out are gone";
  const pdf::Dictionary catalog = catalog_of(model);
  for (const char* key : {"Outlines", "StructTreeRoot", "MarkInfo", "OpenAction"})
    EXPECT_FALSE(catalog.contains(key)) << key;
}

TEST_F(Extract, FormKeepsOnlyTheWidgetsOfKeptPages) {
  extract({0});
  auto fields = checks::acroform_fields(file_);
  EXPECT_EQ(checks::field_names_on_page(fields, 1), (std::vector<std::string>{"pair", "solo"}));
  EXPECT_TRUE(checks::qpdf_json_clean(file_, file_));
  DocModel model = load_bytes(ts::read_bytes(file_));
  const Object form_object = resolved(model, catalog_of(model), "AcroForm");
  ASSERT_TRUE(form_object.as_dict());
  const pdf::Dictionary form = *form_object.as_dict();
  const Object co = resolved(model, form, "CO");
  ASSERT_TRUE(co.as_array());
  EXPECT_EQ(co.as_array()->size(), 1u) << "pair stays in the calculation order";

  extract({1});
  fields = checks::acroform_fields(file_);
  ASSERT_EQ(fields.size(), 1u) << "solo has no widget on page 2";
  EXPECT_EQ(fields[0].name, "pair");

  extract({3, 4});
  EXPECT_TRUE(checks::acroform_fields(file_).empty());
}

TEST_F(Extract, DestinationsOfPagesLeftOutAreDropped) {
  const pdf::Bytes out = extract({0, 2});
  DocModel model = load_bytes(out);
  const pdf::Dictionary catalog = catalog_of(model);
  const Object dests = resolved(model, catalog, "Dests");
  ASSERT_TRUE(dests.as_dict());
  EXPECT_TRUE(dests.as_dict()->contains("p1"));
  EXPECT_FALSE(dests.as_dict()->contains("p4"));
  const Object names = resolved(model, *resolved(model, catalog, "Names").as_dict(), "Dests");
  ASSERT_TRUE(names.as_dict());
  const Object leaf = resolved(model, *names.as_dict(), "Names");
  ASSERT_TRUE(leaf.as_array());
  ASSERT_EQ(leaf.as_array()->size(), 4u) << "(b) named page 5";
  EXPECT_EQ((*leaf.as_array())[0], Object::literal("a"));
  EXPECT_EQ((*leaf.as_array())[2], Object::literal("c"));
  EXPECT_EQ(resolved(model, *names.as_dict(), "Limits"),
            Object(pdf::Array{Object::literal("a"), Object::literal("c")}));
  // The link on page 3 went to page 4: its target is null now, not a page kept alive.
  const pdf::Dictionary page3 = doc_dict(model, doc_page_list(model)[1]).value();
  const Object annots = resolved(model, page3, "Annots");
  ASSERT_TRUE(annots.as_array() && annots.as_array()->size() == 1);
  const Object link = doc_resolve(model, annots.as_array()->front());
  EXPECT_TRUE(resolved(model, *link.as_dict(), "Dest").as_array()->front().is_null());
  EXPECT_EQ(pages_in_table(model), 2);
}

TEST_F(Extract, RepeatedPageIsACopy) {
  const pdf::Bytes out = extract({1, 1});
  DocModel model = load_bytes(out);
  const auto pages = doc_page_list(model);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0], pages[1]) << "no page object sits twice in Kids";
  const pdf::Dictionary first = doc_dict(model, pages[0]).value();
  const pdf::Dictionary second = doc_dict(model, pages[1]).value();
  EXPECT_EQ(*first.get("Contents"), *second.get("Contents")) << "the copy shares the content";
  EXPECT_TRUE(first.contains("Annots"));
  EXPECT_FALSE(second.contains("Annots"));
  const pdf::Dictionary tree = doc_dict(model, *catalog_of(model).get("Pages")->as_reference()).value();
  EXPECT_EQ(*tree.get("Count"), Object(2));
  EXPECT_EQ(checks::page_texts(file_), (std::vector<std::string>{"Page 2\n\n", "Page 2\n\n"}));
  EXPECT_EQ(checks::acroform_fields(file_).size(), 1u);
}

TEST_F(Extract, Errors) {
  EXPECT_EQ(extract_pages(source_, {}).error().message(), "extract requires at least one selected page");
  const std::vector<std::uint32_t> beyond{0, 9};
  EXPECT_EQ(extract_pages(source_, beyond).error().message(), "page index 9 out of range (document has 5 pages)");
  const std::string junk = "%PDF-1.7\nnothing here\n";
  const std::vector<std::uint32_t> first{0};
  EXPECT_EQ(extract_pages(pdf::Bytes(junk.begin(), junk.end()), first).error().kind, PagesError::Kind::Load);
  const auto no_tree = ts::build_pdf({"<< /Type /Catalog /Pages [] >>"});
  EXPECT_EQ(extract_pages(no_tree, first).error().kind, PagesError::Kind::PageOutOfRange);
}

TEST(Split, OnePartPerGroup) {
  const pdf::Bytes source = five_pages();
  EXPECT_EQ(split_into_parts(source, {}).error().message(), "extract requires at least one selected page");
  const SplitPlan plan = split_by_ranges("4-5, 1, 3-1", 5).value();
  auto parts = split_into_parts(source, plan);
  ASSERT_TRUE(parts) << parts.error().message();
  ASSERT_EQ(parts->size(), 3u);
  ts::TempDir dir;
  const std::vector<std::vector<std::string>> expected{
      {"Page 4\n\n", "Page 5\n\n"}, {"Page 1\n\n"}, {"Page 3\n\n", "Page 2\n\n", "Page 1\n\n"}};
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const auto file = dir / ("part-" + std::to_string(i + 1) + ".pdf");
    ts::write_bytes(file, (*parts)[i]);
    EXPECT_TRUE(ts::passes_qpdf_check(file));
    EXPECT_EQ(checks::page_texts(file), expected[i]) << "part " << i + 1;
  }
  const SplitPlan bad{{0}, {7}};
  EXPECT_EQ(split_into_parts(source, bad).error().message(), "page index 7 out of range (document has 5 pages)");
}

// A: two pages, the root holding MediaBox and Resources; a form with x and y; Info and
// Metadata. B: three pages, the root holding another MediaBox and Rotate; a form with x and z,
// XFA, NeedAppearances, its own Helv and ZaDb; page labels and a structure tree.
std::vector<std::uint8_t> source_a(bool info = true, bool metadata = true) {
  return ts::build_pdf(
      {std::string("<< /Type /Catalog /Pages 2 0 R /AcroForm 8 0 R ") + (metadata ? "/Metadata 11 0 R " : "") +
           "/Outlines 12 0 R >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 400 500] /Resources << /Font << /F1 7 0 R >> >> >>",
       "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [9 0 R] >>",
       "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [10 0 R] >>", content("Page a1"), content("Page a2"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Fields [9 0 R 10 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> /NeedAppearances false >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (x) /Rect [10 10 60 30] /P 3 0 R >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (y) /Rect [10 10 60 30] /P 4 0 R >>",
       "<< /Type /Metadata /Subtype /XML /Length ? >>\nstream\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\nendstream",
       "<< /Type /Outlines /Count 0 >>", "<< /Title (A) /Author (Ann) /Producer (p) /ModDate (D:2001) >>"},
      info ? "/Root 1 0 R /Info 13 0 R" : "/Root 1 0 R");
}

std::vector<std::uint8_t> source_b() {
  return ts::build_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm 10 0 R /PageLabels << /Nums [0 << /S /r >>] >> "
       "/StructTreeRoot << /Type /StructTreeRoot >> /MarkInfo << /Marked true >> /Metadata 15 0 R /Lang (en) >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 600 700] /Rotate 90 "
       "/Resources << /Font << /F1 9 0 R >> >> >>",
       "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [11 0 R] >>",
       "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [12 0 R] >>",
       "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>", content("Page b1"), content("Page b2"), content("Page b3"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
       "<< /Fields [11 0 R 12 0 R] /DA (/ZaDb 0 Tf 0 g) /DR << /Font << /Helv 9 0 R /ZaDb 13 0 R >> >> "
       "/NeedAppearances true /XFA 14 0 R >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (x) /Rect [10 10 60 30] /P 3 0 R >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (z) /DA (/Helv 9 Tf 0 g) /Rect [10 10 60 30] /P 4 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>", "<< /Length ? >>\nstream\n<xdp/>\nendstream",
       "<< /Type /Metadata /Subtype /XML /Length ? >>\nstream\n<b/>\nendstream", "<< /Title (B) >>"},
      "/Root 1 0 R /Info 16 0 R");
}

std::string string_entry(const DocModel& model, const pdf::Dictionary& dict, const char* key) {
  const Object value = resolved(model, dict, key);
  return value.as_string() ? pdf::decode_text_string(value.as_string()->bytes) : "<none>";
}

TEST(Merge, PagesFormsAndCatalogOfEverySource) {
  const std::vector<pdf::Bytes> sources{source_a(), source_b()};
  auto merged = merge_documents(sources);
  ASSERT_TRUE(merged) << merged.error().message();
  ts::TempDir dir;
  const auto file = dir / "merged.pdf";
  ts::write_bytes(file, *merged);
  EXPECT_TRUE(ts::passes_qpdf_check(file));
  EXPECT_TRUE(checks::qpdf_json_clean(file, file));
  EXPECT_EQ(checks::page_texts(file),
            (std::vector<std::string>{"Page a1\n\n", "Page a2\n\n", "Page b1\n\n", "Page b2\n\n", "Page b3\n\n"}));
  const auto boxes = checks::pdfinfo_boxes(file, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(boxes[i].media_box, i < 2 ? "0.00 0.00 400.00 500.00" : "0.00 0.00 600.00 700.00") << i;
    EXPECT_EQ(boxes[i].rotation, i < 2 ? 0 : 90) << i;
  }
  std::vector<std::string> names;
  for (const auto& f : checks::acroform_fields(file)) names.push_back(f.name + "@" + std::to_string(f.page));
  EXPECT_EQ(names, (std::vector<std::string>{"x@1", "y@2", "x_2@3", "z@4"}));

  DocModel model = load_bytes(*merged);
  EXPECT_EQ(model.document.version, "1.5");
  const pdf::Dictionary catalog = catalog_of(model);
  for (const char* key : {"Outlines", "PageLabels", "StructTreeRoot", "MarkInfo"})
    EXPECT_FALSE(catalog.contains(key)) << key;
  EXPECT_EQ(string_entry(model, catalog, "Lang"), "en") << "the last source's catalog is kept";
  const Object metadata = resolved(model, catalog, "Metadata");
  ASSERT_TRUE(metadata.as_stream());
  EXPECT_EQ(std::string(metadata.as_stream()->bytes().begin(), metadata.as_stream()->bytes().end()),
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>")
      << "the first source's metadata";

  const pdf::Dictionary tree = doc_dict(model, *catalog.get("Pages")->as_reference()).value();
  EXPECT_EQ(tree.keys(), (std::vector<std::string>{"Count", "Kids", "Type"})) << "no combined boxes on the root";

  const pdf::Dictionary form = *resolved(model, catalog, "AcroForm").as_dict();
  EXPECT_FALSE(form.contains("XFA"));
  EXPECT_EQ(resolved(model, form, "NeedAppearances"), Object(true));
  EXPECT_EQ(string_entry(model, form, "DA"), "/Helv 0 Tf 0 g");
  const Object dr = resolved(model, form, "DR");
  const Object fonts = resolved(model, *dr.as_dict(), "Font");
  ASSERT_TRUE(fonts.as_dict());
  EXPECT_EQ(fonts.as_dict()->keys(), (std::vector<std::string>{"Helv", "ZaDb"}));
  EXPECT_TRUE(resolved(model, *resolved(model, *fonts.as_dict(), "Helv").as_dict(), "BaseFont").is_name("Helvetica"))
      << "the first source wins a clash";
  // B's x took B's form DA along; z keeps its own.
  const auto fields = references_in(*resolved(model, form, "Fields").as_array());
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(string_entry(model, doc_dict(model, fields[2]).value(), "DA"), "/ZaDb 0 Tf 0 g");
  EXPECT_EQ(string_entry(model, doc_dict(model, fields[3]).value(), "DA"), "/Helv 9 Tf 0 g");
  EXPECT_FALSE(doc_dict(model, fields[0]).value().contains("DA"));

  const pdf::Dictionary info = doc_info_dict(model);
  EXPECT_EQ(info.keys(), (std::vector<std::string>{"Author", "ModDate", "Title"}));
  EXPECT_EQ(string_entry(model, info, "Title"), "A");
  EXPECT_TRUE(string_entry(model, info, "ModDate").starts_with("D:20"));
}

// The merge of files held as FileBytes writes the bytes the merge of byte vectors writes (the
// time in ModDate aside).
TEST(Merge, OfFilesWritesWhatTheMergeOfBytesWrites) {
  const std::vector<pdf::Bytes> sources{source_a(), source_b(), source_a()};
  auto merged = merge_documents(sources);
  ASSERT_TRUE(merged) << merged.error().message();
  const std::vector<pdf::FileBytes> files(sources.begin(), sources.end());
  auto from_files = merge_files(files);
  ASSERT_TRUE(from_files) << from_files.error().message();
  auto without_time = [](std::string text) {
    const std::size_t at = text.find("/ModDate (D:");
    if (at != std::string::npos) text.replace(at, text.find(')', at) - at, "/ModDate (");
    return text;
  };
  EXPECT_EQ(without_time(std::string(from_files->begin(), from_files->end())),
            without_time(std::string(merged->begin(), merged->end())));
  EXPECT_EQ(merge_files({}).error().message(), "merge requires at least one source document");
}

TEST(Merge, OneSourceAndMissingInfoOrMetadata) {
  EXPECT_EQ(merge_documents({}).error().message(), "merge requires at least one source document");
  const std::vector<pdf::Bytes> one{source_a()};
  auto merged = merge_documents(one);
  ASSERT_TRUE(merged);
  DocModel model = load_bytes(*merged);
  EXPECT_EQ(doc_page_list(model).size(), 2u);
  EXPECT_FALSE(catalog_of(model).contains("Outlines"));
  EXPECT_LE(doc_info_dict(model).size(), 7u);

  const std::vector<pdf::Bytes> bare_first{source_a(false, false), source_b()};
  merged = merge_documents(bare_first);
  ASSERT_TRUE(merged);
  model = load_bytes(*merged);
  EXPECT_EQ(doc_info_dict(model).keys(), std::vector<std::string>{"ModDate"});
  EXPECT_FALSE(catalog_of(model).contains("Metadata")) << "even though the last source had one";

  const std::string junk = "not a pdf";
  const std::vector<pdf::Bytes> bad{source_a(), pdf::Bytes(junk.begin(), junk.end())};
  EXPECT_EQ(merge_documents(bad).error().kind, PagesError::Kind::Load);
}

TEST(Merge, RenamesAgainstEveryFullName) {
  // The third source's x would become x_2, which the second source already uses.
  const auto form_source = [](const std::string& top) {
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [5 0 R] >>",
        "<< /T (" + top + ") /Kids [5 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (k) /Parent 4 0 R /Rect [0 0 9 9] >>"};
    return ts::build_pdf(objects);
  };
  const std::vector<pdf::Bytes> sources{form_source("x"), form_source("x_2"), form_source("x"), form_source("x")};
  auto merged = merge_documents(sources);
  ASSERT_TRUE(merged);
  ts::TempDir dir;
  ts::write_bytes(dir / "m.pdf", *merged);
  std::vector<std::string> names;
  for (const auto& f : checks::acroform_fields(dir / "m.pdf")) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"x.k", "x_2.k", "x_3.k", "x_4.k"}));
  EXPECT_TRUE(checks::qpdf_json_clean(dir / "m.pdf", dir / "m.pdf"));
}

}  // namespace
}  // namespace vellum::doc
