/*
 * Builds one-page PDFs, runs remove_markup_annotations on them and checks both things it takes
 * away: annotations from the page's Annots, and draws of masked images that cover the page from
 * its content. The layer cases run as a table through one parameterized test, each comparing the
 * content before and after. Content is rewritten only when a layer is found, so an unchanged page
 * must keep its exact bytes. The last test calls strip_masked_image_draws directly, without a
 * document.
 */
#include "vellum/annot/markup.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vellum/doc/annotations.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::annot {
namespace {

namespace ts = vellum::testsupport;
using doc::ObjectRef;

// The cases fill these fields by position, so their order matters: a case that sets media_box must
// also give annots, even if empty. The defaults draw some text and bind Im1 to the masked image
// 20.
struct PageSpec {
  std::string content = "BT /F1 12 Tf 72 700 Td (Text) Tj ET";
  std::string xobjects = "/Im1 20 0 R";
  std::string annots;
  std::string media_box = "[0 0 612 792]";
};

// One page (object 3); object 20 a soft-masked image, 21 its mask, 22 an image without a mask,
// 23 a second masked image, 24 an image with a Mask array, 25 a form XObject drawing 20.
doc::DocModel page_model(const PageSpec& spec) {
  // Shared by objects 20 to 24, so that they differ only in their mask. One gray pixel of 8 bits
  // takes one byte, hence the single x in each stream.
  const std::string image =
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
  auto model = doc::doc_load(ts::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox " + spec.media_box +
              " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
              "/XObject << " +
              spec.xobjects + " >> >>" + (spec.annots.empty() ? "" : " /Annots [" + spec.annots + "]") + " >>"},
      {4, "<< /Length ? >>\nstream\n" + spec.content + "\nendstream"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {10, "<< /Type /Annot /Subtype /Highlight /Rect [0 0 1 1] >>"},
      {11, "<< /Type /Annot /Subtype /Ink /Rect [0 0 1 1] >>"},
      {12, "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] >>"},
      {13, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"},
      {14, "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 1 1] >>"},
      {15, "<< /Type /Annot /Rect [0 0 1 1] >>"},
      {16, "<< /Type /Annot /Subtype (Text) /Rect [0 0 1 1] >>"},
      {20, "<< " + image + " /SMask 21 0 R /Length ? >>\nstream\nx\nendstream"},
      {21, "<< " + image + " /Length ? >>\nstream\nx\nendstream"},
      {22, "<< " + image + " /Length ? >>\nstream\nx\nendstream"},
      {23, "<< " + image + " /SMask 21 0 R /Length ? >>\nstream\nx\nendstream"},
      {24, "<< " + image + " /Mask [0 10] /Length ? >>\nstream\nx\nendstream"},
      {25,
       "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im1 20 0 R >> >> /Length ? >>\n"
       "stream\n/Im1 Do\nendstream"},
  }));
  EXPECT_TRUE(model) << model.error().message();
  return *std::move(model);
}

// Holds the bytes unchanged in a string, control bytes of inline images included, so that two
// contents can be compared exactly.
std::string content_of(const doc::DocModel& model) {
  auto bytes = doc::doc_page_content(model, 0);
  return std::string(bytes->begin(), bytes->end());
}

// The layer count is by image, not by draw: TwiceAndAThumbnail draws Im1 three times and expects
// 1, TwoImages draws two different images and expects 2. Once an image counts as a layer all its
// draws go, even the 20 x 20 one.
struct LayerCase {
  const char* name;
  PageSpec page;
  std::uint64_t layers;
  // Since empty means unchanged, a case cannot expect a page to end up with no content.
  std::string content;  // the page's content afterwards; empty: unchanged
};

class Layers : public testing::TestWithParam<LayerCase> {};

// A layer needs a mask, a large enough drawn area and something else painted on the page.
// OnlyTheLayer therefore keeps its image, which is all the page shows. An image drawn inside a
// form XObject does not count.
TEST_P(Layers, RemovedWhenTheyCoverThePage) {
  const LayerCase& c = GetParam();
  doc::DocModel model = page_model(c.page);
  // Must be read before the call, which edits the model in place.
  const std::string before = content_of(model);
  auto summary = remove_markup_annotations(model);
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_EQ(summary->layers, c.layers);
  // No case gives the page an annotation, so this count stays zero.
  EXPECT_EQ(summary->annotations, 0u);
  EXPECT_EQ(content_of(model), c.content.empty() ? before : c.content);
}

// The same text as written in the fixture and as it comes out of a rewrite, with each operator on
// its own line after its operands. Pages that lose a layer are expected in the second form.
const std::string kText = "BT /F1 12 Tf 72 700 Td (Text) Tj ET";
const std::string kTextOps = "BT\n/F1 12 Tf\n72 700 Td\n(Text) Tj\nET\n";

// The limit is on area: 580 x 750 is 435000 of the page's 484704, or 89.7 %, although each side
// alone is over 90 %; 590 x 750 gives 91.3 %. In Concatenated, 2 times 306 and 2 times 396 give
// 612 x 792. A cm with five operands has no effect on the matrix but stays in the content. In
// NameOperandCountsAsZero the height becomes 0, so the image covers nothing. A page of zero width
// has no area to cover and yields no layer.
INSTANTIATE_TEST_SUITE_P(
    Markup, Layers,
    testing::Values(
        LayerCase{"FullPage", {kText + "\nq 612 0 0 792 0 0 cm /Im1 Do Q"}, 1, kTextOps + "q\n612 0 0 792 0 0 cm\nQ\n"},
        // 580 x 750 is under 90 % of the letter page; 590 x 750 over.
        LayerCase{"Just580", {kText + "\nq 580 0 0 750 0 0 cm /Im1 Do Q"}, 0, ""},
        LayerCase{"Just590", {kText + "\nq 590 0 0 750 0 0 cm /Im1 Do Q"}, 1, kTextOps + "q\n590 0 0 750 0 0 cm\nQ\n"},
        // The matrices multiply: half of double size covers the page.
        LayerCase{"Concatenated",
                  {kText + "\nq 2 0 0 2 0 0 cm 306 0 0 396 0 0 cm /Im1 Do Q"},
                  1,
                  kTextOps + "q\n2 0 0 2 0 0 cm\n306 0 0 396 0 0 cm\nQ\n"},
        // Q restores the matrix the image was drawn under: not a layer.
        LayerCase{"RestoredMatrix", {kText + "\nq 612 0 0 792 0 0 cm Q /Im1 Do"}, 0, ""},
        LayerCase{"OnlyTheLayer", {"q 612 0 0 792 0 0 cm /Im1 Do Q"}, 0, ""},
        LayerCase{"UnmaskedImage", {kText + "\nq 612 0 0 792 0 0 cm /Im1 Do Q", "/Im1 22 0 R"}, 0, ""},
        LayerCase{"MaskArray",
                  {kText + "\nq 612 0 0 792 0 0 cm /Im1 Do Q", "/Im1 24 0 R"},
                  1,
                  kTextOps + "q\n612 0 0 792 0 0 cm\nQ\n"},
        LayerCase{
            "TwiceAndAThumbnail",
            {kText + "\nq 612 0 0 792 0 0 cm /Im1 Do Q q 612 0 0 792 0 0 cm /Im1 Do Q q 20 0 0 20 0 0 cm /Im1 Do Q"},
            1,
            kTextOps + "q\n612 0 0 792 0 0 cm\nQ\nq\n612 0 0 792 0 0 cm\nQ\nq\n20 0 0 20 0 0 cm\nQ\n"},
        LayerCase{"TwoImages",
                  {kText + "\nq 612 0 0 792 0 0 cm /Im1 Do /Im2 Do Q", "/Im1 20 0 R /Im2 23 0 R"},
                  2,
                  kTextOps + "q\n612 0 0 792 0 0 cm\nQ\n"},
        LayerCase{"InsideAForm", {kText + "\nq 612 0 0 792 0 0 cm /Fm1 Do Q", "/Fm1 25 0 R"}, 0, ""},
        LayerCase{"FiveOperandCmIgnored",
                  {kText + "\nq 612 0 0 792 0 cm 612 0 0 792 0 0 cm /Im1 Do Q"},
                  1,
                  kTextOps + "q\n612 0 0 792 0 cm\n612 0 0 792 0 0 cm\nQ\n"},
        LayerCase{"NameOperandCountsAsZero", {kText + "\nq 612 0 0 /X 0 0 cm /Im1 Do Q"}, 0, ""},
        LayerCase{
            "ZeroWidthPage", {kText + "\nq 612 0 0 792 0 0 cm /Im1 Do Q", "/Im1 20 0 R", "", "[0 0 0 792]"}, 0, ""},
        // The page's inline images go back byte for byte.
        LayerCase{"InlineImageKept",
                  {"BI /W 2 /H 1 /CS /G /BPC 8 ID \x01\x02 EI\n" + kText + "\nq 612 0 0 792 0 0 cm /Im1 Do Q"},
                  1,
                  "BI /W 2 /H 1 /CS /G /BPC 8 ID \x01\x02 EI\n" + kTextOps + "q\n612 0 0 792 0 0 cm\nQ\n"},
        // An inline image is no painting of its own here.
        LayerCase{
            "InlineImageAlone", {"BI /W 2 /H 1 /CS /G /BPC 8 ID \x01\x02 EI\nq 612 0 0 792 0 0 cm /Im1 Do Q"}, 0, ""}),
    [](const testing::TestParamInfo<LayerCase>& info) { return std::string(info.param.name); });

TEST(Markup, RemovesEveryAnnotationButWidgetsAndLinks) {
  // Objects 10, 11 and 12 are a highlight, an ink drawing and a popup, which makes the 3 below;
  // the popup counts like the others. Object 16 has a string as its Subtype, and 99 does not
  // exist.
  doc::DocModel model = page_model({.annots = "10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 99 0 R"});
  auto summary = remove_markup_annotations(model);
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_EQ(*summary, (MarkupRemovalSummary{3, 0}));
  // The link, the widget, the annotation without a Subtype name and the dangling entry stay.
  EXPECT_EQ(*doc::doc_page_annotations(model, 0),
            (std::vector<ObjectRef>{{13, 0}, {14, 0}, {15, 0}, {16, 0}, {99, 0}}));
  // Only the page's reference goes; the annotation object stays in the document.
  EXPECT_TRUE(model.document.find({10, 0}));
}

TEST(Markup, AZeroWidthPageStillLosesItsAnnotations) {
  // The page has no area for a layer to cover, but this must not end the work before the
  // annotations are removed.
  doc::DocModel model = page_model({.annots = "10 0 R", .media_box = "[0 0 0 792]"});
  EXPECT_EQ(*remove_markup_annotations(model), (MarkupRemovalSummary{1, 0}));
}

TEST(Markup, UnparsableContentFailsOnlyWhereItIsRead) {
  // Without masked images the content is never parsed.
  doc::DocModel plain = page_model({.content = "BT (unterminated Tj", .xobjects = "/Im1 22 0 R", .annots = "10 0 R"});
  EXPECT_EQ(*remove_markup_annotations(plain), (MarkupRemovalSummary{1, 0}));

  // Here xobjects keeps its default, the masked image 20, so the content has to be parsed and the
  // open string becomes an error.
  doc::DocModel masked = page_model({.content = "BT (unterminated Tj"});
  auto failed = remove_markup_annotations(masked);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, MarkupError::Kind::Decode);
  // Finding the prefix at position 0 means the message starts with it; the parser's own words
  // after it are left open.
  EXPECT_EQ(failed.error().message().rfind("failed to decode content stream: ", 0), 0u) << failed.error().message();
}

TEST(Markup, ADocumentWithoutPages) {
  // An empty page tree loads without error, so the failure below comes from the removal itself.
  auto model = doc::doc_load(
      ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}));
  auto failed = remove_markup_annotations(*model);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "document has no pages");
}

TEST(Markup, StripDropsEveryDrawOfTheNames) {
  // Draws of A, C and A again go, which makes 3. The last Do has no name before it, so it matches
  // nothing and is kept.
  const std::string content = "/A Do /B Do /A Do /C Do Do";
  const std::vector<std::string> names = {"A", "C"};
  auto stripped =
      strip_masked_image_draws(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), names);
  ASSERT_TRUE(stripped);
  // This counts draws, unlike the summary's layers, which counts an image once however often it is
  // drawn.
  EXPECT_EQ(stripped->removed, 3u);
  EXPECT_EQ(std::string(stripped->content.begin(), stripped->content.end()), "/B Do\nDo\n");
}

}  // namespace
}  // namespace vellum::annot
