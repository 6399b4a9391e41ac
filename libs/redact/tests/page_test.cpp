// redact_area on hand-made pages: the rewritten content and its cover box, XObjects covered in
// part or whole, and what leaves the file with what was taken out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "redact_fixtures.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/redact/page.hpp"

namespace vellum::redact {
namespace {

using test::load;
using test::one_page;
using test::page_text;

// The default cover colour; in the rewritten content it reads back as "1.0 1.0 1.0 rg".
constexpr Fill kWhite{1, 1, 1};

// Runs one redaction and gives the number of things removed. A failed call is recorded as a
// failure and then gives 0, so a test that expects 0 still fails on an error instead of passing by
// accident. The check does not stop the caller, which goes on with the model as the call left it.
std::uint64_t redact(doc::DocModel& model, Area area, std::uint32_t page = 0, Fill fill = kWhite) {
  auto result = redact_area(model, page, area, fill);
  EXPECT_TRUE(result) << (result ? "" : result.error().message());
  return result ? *result : 0;
}

TEST(RedactArea, AnAreaOverNothingStillRewritesThePageAndPaintsTheBox) {
  auto model = load(one_page("0 0 10 10 re f", ""));
  // The area is two corners, but the box is written as corner, width and height: 110 - 10 = 100
  // and 70 - 20 = 50. The old content is wrapped in its own q and Q, so that the box starts from
  // the graphics state the page began with.
  EXPECT_EQ(redact(model, {10, 20, 110, 70}), 0u);
  EXPECT_EQ(page_text(model, 0), "q\n0 0 10 10 re\nf\n\nQ\nq\n1.0 1.0 1.0 rg\n10.0 20.0 100.0 50.0 re\nf\nQ\n");
  // Corners in any order; a zero width still paints.
  auto flat = load(one_page("", ""));
  // Both corners have x 50 and the y values come in falling order: the box starts at the lower y,
  // 20, is 70 - 20 = 50 high and 0 wide.
  redact(flat, {50, 70, 50, 20}, 0, {0, 0, 0});
  EXPECT_TRUE(page_text(flat, 0).ends_with("0.0 0.0 0.0 rg\n50.0 20.0 0.0 50.0 re\nf\nQ\n")) << page_text(flat, 0);
}

TEST(RedactArea, TheBoxIsPaintedInThePagesOwnSpaceWhateverTheContentLeftOpen) {
  // Two Qs pop what the content never saved; a q and a text object stay open at its end.
  auto model = load(one_page("Q Q q 2 0 0 2 0 0 cm BT /F1 1 Tf", ""));
  // The box has to come out under the untouched page matrix, so the q and Q operators must balance
  // around the old content. Two q are put in front for the two stray Qs, besides the one that
  // wraps it all: the depth goes 3, then 1 after the stray Qs, 2 after the content's own q, and ET
  // Q Q closes the text object and brings it to 0 before the box. An unclosed "2 0 0 2 0 0 cm"
  // would draw the box at twice its size.
  redact(model, {0, 0, 1, 1});
  EXPECT_EQ(
      page_text(model, 0),
      "q\nq\nq\nQ\nQ\nq\n2 0 0 2 0 0 cm\nBT\n/F1 1 Tf\n\nET\nQ\nQ\nq\n1.0 1.0 1.0 rg\n0.0 0.0 1.0 1.0 re\nf\nQ\n");
}

// The areas of a page go in one pass: the page gets one new content stream, and every box is
// painted, also where a later area overlaps an earlier one's box.
TEST(RedactAreas, APagesAreasMakeOneStreamAndPaintEveryBox) {
  auto model = load(test::two_pages("0 0 10 10 re f", "5 5 m 6 6 l S"));
  // The areas of page 0 stand on both sides of the one for page 1, so the call has to gather them
  // by page itself; the caller need not sort them.
  const PageArea areas[] = {{0, {20, 20, 40, 40}}, {1, {0, 0, 2, 2}}, {0, {30, 30, 50, 50}}};
  auto count = redact_areas(model, areas, {0, 0, 0});
  ASSERT_TRUE(count) << count.error().message();
  // No area meets what its page draws: the square ends at 10 where the first area starts at 20,
  // and the line starts at 5 where the area of page 1 ends at 2. The boxes themselves are not
  // counted.
  EXPECT_EQ(*count, 0u);
  // The boxes from 20 to 40 and from 30 to 50 overlap. Each gets a q and Q of its own, in the
  // order the areas were given, after a single wrapped copy of the old content; a second pass
  // would have wrapped the first box along with it.
  EXPECT_EQ(page_text(model, 0),
            "q\n0 0 10 10 re\nf\n\nQ\n"
            "q\n0.0 0.0 0.0 rg\n20.0 20.0 20.0 20.0 re\nf\nQ\n"
            "q\n0.0 0.0 0.0 rg\n30.0 30.0 20.0 20.0 re\nf\nQ\n");
  EXPECT_TRUE(page_text(model, 1).starts_with("q\n5 5 m\n6 6 l\nS\n")) << page_text(model, 1);
  // A page past the end, or any area that is no finite rectangle, fails the whole call.
  const PageArea past[] = {{0, {0, 0, 1, 1}}, {2, {0, 0, 1, 1}}};
  // Page indexes count from 0, so index 2 is the first one past the end of a document of two
  // pages.
  EXPECT_EQ(redact_areas(model, past, {0, 0, 0}).error().message(), "page index 2 out of range (document has 2 pages)");
  // The first area is good and the second has an infinite x1; the call reports the bad one, though
  // it belongs to a later page.
  const PageArea bad[] = {{0, {0, 0, 1, 1}}, {1, {0, 0, std::numeric_limits<double>::infinity(), 1}}};
  EXPECT_EQ(redact_areas(model, bad, {0, 0, 0}).error().kind, RedactError::Kind::NotFinite);
}

// Pages are filtered a batch at a time side by side and written in turn: every page comes out as
// a call of its own makes it, over more pages than one batch holds and with shared fonts and a
// shared form that some areas cut.
TEST(RedactAreas, PagesFilteredSideBySideComeOutAsOneByOne) {
  // Derived from the batch size, so that the run still goes over more than two batches when that
  // constant changes.
  constexpr std::uint32_t kPages = kFilterBatchPages * 2 + 3;
  std::vector<testsupport::NumberedObject> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {7, test::kHelvetica},
      {8,
       "<< /Type /XObject /Subtype /Form /BBox [0 0 200 50] /Resources << /Font << /F1 7 0 R >> >> /Length ? >>"
       "\nstream\nBT /F1 10 Tf 5 20 Td (Shared form words) Tj ET 0 0 200 5 re f\nendstream"},
  };
  std::string kids;
  std::vector<PageArea> areas;
  for (std::uint32_t i = 0; i < kPages; ++i) {
    // Page i takes object 10 + 2i and its content 11 + 2i, so page 0 has 10 and 11 and page 1 has
    // 12 and 13, clear of the shared objects 1, 2, 7 and 8.
    const std::uint32_t page = 10 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    // The baseline drops by 10 for each page, so the pages differ in content and in area; a result
    // that ended up on the wrong page would show.
    const std::string y = std::to_string(700 - 10 * static_cast<int>(i));
    objects.push_back({page,
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R "
                       ">> /XObject << /X1 8 0 R >> >> /Contents " +
                           std::to_string(page + 1) + " 0 R >>"});
    objects.push_back({page + 1, "<< /Length ? >>\nstream\nBT /F1 12 Tf 72 " + y + " Td (Page " + std::to_string(i) +
                                     " holds words) Tj ET q 1 0 0 1 300 100 cm /X1 Do Q\nendstream"});
    // From 2 below the baseline to 10 above it, across part of the line that starts at x 72. For
    // page 4 the baseline is 660 and the area runs from 658 to 670.
    areas.push_back({i, {100, 700.0 - 10 * i - 2, 140, 700.0 - 10 * i + 10}});
    // On pages 0, 3, 6 and so on a second area cuts the shared form. Its text lies on the page at
    // x 305, baseline 120, so the area takes the start of it and leaves the rest, while the form's
    // bar from y 100 to 105 stays clear. The pages between draw the same form uncut, so a cut for
    // one page must not show on the others.
    if (i % 3 == 0) areas.push_back({i, {300, 115, 340, 135}});
  }
  // The page tree node comes last because its Kids list is complete only after the loop.
  objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>"});
  auto together = load(objects);
  auto count = redact_areas(together, areas, {0, 0, 0});
  ASSERT_TRUE(count) << count.error().message();
  // Each page's areas in a call of their own, one page after the other.
  auto in_turn = load(objects);
  // Here each call starts from the document as the calls before it left it, with the forms already
  // copied for earlier pages; the batched call has to give the same contents.
  std::uint64_t counted = 0;
  for (std::uint32_t i = 0; i < kPages; ++i) {
    std::vector<PageArea> own;
    for (const PageArea& area : areas)
      if (area.page_index == i) own.push_back(area);
    auto one = redact_areas(in_turn, own, {0, 0, 0});
    ASSERT_TRUE(one) << one.error().message();
    counted += *one;
  }
  EXPECT_EQ(*count, counted);
  // The content text is compared and not the object numbers, which may depend on the order in
  // which new objects are made.
  for (std::uint32_t i = 0; i < kPages; ++i) EXPECT_EQ(page_text(together, i), page_text(in_turn, i)) << i;
  // Equal results would also come from two runs that removed nothing; this shows that the area of
  // page 4 did break up its line.
  EXPECT_EQ(page_text(together, 4).find("holds words"), std::string::npos);
}

TEST(RedactArea, AreasThatAreNoFiniteRectangleChangeNothing) {
  auto model = load(one_page("0 0 10 10 re f", ""));
  // A copy of the decoded content, taken before the calls, to compare with afterwards.
  const pdf::Bytes before = *doc::doc_page_content(model, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // In the first area both x values are not numbers, so neither can stand in for the other; the
  // other two have an infinite corner on one side.
  for (const Area& area : {Area{nan, 0, nan, 1}, Area{0, 0, inf, 1}, Area{-inf, 0, 1, 1}}) {
    auto result = redact_area(model, 0, area, kWhite);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the redaction area is not a finite rectangle");
  }
  // A refused area leaves the content as it was, without even the q and Q wrapping or a box.
  EXPECT_EQ(*doc::doc_page_content(model, 0), before);
  // One value of a pair not a number: the other stands for both.
  EXPECT_EQ(normalised_area({nan, 5, 3, 1}), (Area{3, 1, 3, 5}));
  // The document has one page, so index 1 is past the end; the error comes through as one of the
  // document kind, not as a bad area.
  auto page = redact_area(model, 1, {0, 0, 1, 1}, kWhite);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, RedactError::Kind::Doc);
}

TEST(RedactArea, StoredBytesThatNoFilterDecodesAreNoContent) {
  auto model = load({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                     {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
                     {4, "<< /Length ? /Filter /FlateDecode >>\nstream\nBT (SECRET) Tj ET\nendstream"}});
  // The stream claims FlateDecode but holds plain text. Taking the raw bytes for content would
  // redact something a viewer does not draw, so the call has to fail, although the area covers the
  // whole page.
  auto result = redact_area(model, 0, {0, 0, 612, 792}, kWhite);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, RedactError::Kind::Decode);
  EXPECT_TRUE(result.error().message().starts_with("failed to decode content stream: ")) << result.error().message();
}

// A form drawn on two pages: 20 is a form whose text says SECRET, /Fm on both pages.
std::vector<test::ts::NumberedObject> form_on_two_pages(
    const std::string& form_resources = "/Resources << /Font << /F1 9 0 R >> >>") {
  // Page 1 (object 3) draws the form moved to (100, 100), page 2 (object 5) draws it at the
  // origin. The font is also in the resources of page 1, for the test that gives the form none of
  // its own. Some tests replace the content of page 1 as objects[3], so object 4 must stay the
  // fourth entry.
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /XObject << /Fm 20 0 R >> /Font << /F1 9 0 R >> >> >>"},
      {4, "<< /Length ? >>\nstream\nq 1 0 0 1 100 100 cm /Fm Do Q\nendstream"},
      {5,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
       "/Resources << /XObject << /Fm 20 0 R >> >> >>"},
      {6, "<< /Length ? >>\nstream\n/Fm Do\nendstream"},
      {9, test::kHelvetica},
      {20, "<< /Type /XObject /Subtype /Form /BBox [0 0 300 50] " + form_resources +
               " /Length ? >>\nstream\nBT /F1 10 Tf 0 10 Td (Keep SECRET) Tj ET\nendstream"},
  };
}

TEST(RedactArea, AFormCoveredInPartIsRedactedAsANewObjectForThisPageOnly) {
  auto model = load(form_on_two_pages());
  // "Keep " is 5 glyphs of Helvetica at 10 pt: 26.11 pt. SECRET starts at x 126.1 on the page.
  const std::uint64_t count = redact(model, {127, 105, 170, 125});
  // Six letters go, but they belong to one show and count once; entering the form adds nothing to
  // the count.
  EXPECT_EQ(count, 1u);
  const auto xobjects0 = *test::page(model, 0).dict_at(model.document, "Resources")->dict_at(model.document, "XObject");
  const auto xobjects1 = *test::page(model, 1).dict_at(model.document, "Resources")->dict_at(model.document, "XObject");
  // The name on the page stays /Fm and what it refers to changes, so the draw in the content needs
  // no new name. Page 2 has its own resources and must still point to object 20.
  EXPECT_NE(xobjects0.ref_at("Fm"), (std::optional<pdf::ObjectRef>{{20, 0}}));
  EXPECT_EQ(xobjects1.ref_at("Fm"), (std::optional<pdf::ObjectRef>{{20, 0}}));
  auto copy = doc::doc_stream_content(model, *xobjects0.ref_at("Fm"));
  ASSERT_TRUE(copy);
  const std::string text(copy->begin(), copy->end());
  EXPECT_NE(text.find("(Keep "), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  EXPECT_TRUE(test::saved_file_holds(model, "SECRET"));  // page 2 still draws the original
}

TEST(RedactArea, AFormWithoutResourcesMeasuresWithThoseItInherits) {
  auto model = load(form_on_two_pages(""));
  // The form has no font of its own, so the widths of /F1 have to come from the resources of the
  // page that draws it.
  redact(model, {127, 105, 170, 125});
  const auto xobjects = *test::page(model, 0).dict_at(model.document, "Resources")->dict_at(model.document, "XObject");
  auto copy = doc::doc_stream_content(model, *xobjects.ref_at("Fm"));
  const std::string text(copy->begin(), copy->end());
  // Measured, so "Keep " stays (an estimate would have taken the whole show).
  EXPECT_NE(text.find("(Keep "), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  // The copy carries the resources it was filtered with.
  EXPECT_TRUE(test::dict(model, *xobjects.ref_at("Fm")).get("Resources"));
}

TEST(RedactArea, TwoDrawsOfOneFormMakeOneCopy) {
  auto objects = form_on_two_pages();
  objects[3] = {4, "<< /Length ? >>\nstream\nq 1 0 0 1 100 100 cm /Fm Do Q q 1 0 0 1 100 300 cm /Fm Do Q\nendstream"};
  auto model = load(objects);
  // Taken before the call, so that the number of new objects can be told from how far the highest
  // number has risen.
  const auto before = model.document.max_object_number;
  // A strip over the full height of the page. In the form's space it runs from x 27 to 70 for both
  // draws, and from y -100 to 692 for the lower and -300 to 492 for the upper. The rectangles
  // differ, but each spans the form's height from 0 to 50, so both draws lose the same and can
  // share a copy.
  redact(model, {127, 0, 170, 792});
  const auto xobjects = *test::page(model, 0).dict_at(model.document, "Resources")->dict_at(model.document, "XObject");
  auto copy = doc::doc_stream_content(model, *xobjects.ref_at("Fm"));
  const std::string text(copy->begin(), copy->end());
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  // One form copy and the page's new content stream.
  EXPECT_EQ(model.document.max_object_number, before + 2);
}

// The form drawn twice, the area over the word of the lower draw only: that draw gets a copy
// of its own under a new name, and the upper one keeps drawing the form as it was.
TEST(RedactArea, TwoDrawsOfOneFormThatTheAreaMeetsApartGetCopiesOfTheirOwn) {
  auto objects = form_on_two_pages();
  objects[3] = {4, "<< /Length ? >>\nstream\nq 1 0 0 1 100 100 cm /Fm Do Q q 1 0 0 1 100 300 cm /Fm Do Q\nendstream"};
  auto model = load(objects);
  // In the form's space the area is y 5 to 25 for the lower draw, across the text, but -195 to
  // -175 for the upper one, outside its BBox of 0 to 50. One shared copy would take the word from
  // the upper draw too.
  redact(model, {127, 105, 170, 125});
  const auto xobjects = *test::page(model, 0).dict_at(model.document, "Resources")->dict_at(model.document, "XObject");
  // The old name keeps the old form, since a draw still needs it; the copy comes in under a name
  // made from it.
  EXPECT_EQ(xobjects.ref_at("Fm"), (std::optional<pdf::ObjectRef>{{20, 0}}));
  const auto copy_ref = xobjects.ref_at("Fm_1");
  ASSERT_TRUE(copy_ref);
  auto copy = doc::doc_stream_content(model, *copy_ref);
  ASSERT_TRUE(copy);
  EXPECT_EQ(std::string(copy->begin(), copy->end()).find("SECRET"), std::string::npos);
  auto content = doc::doc_page_content(model, 0);
  ASSERT_TRUE(content);
  const std::string text(content->begin(), content->end());
  // The search for "/Fm Do" cannot hit "/Fm_1 Do", because an underscore follows the m there.
  const auto lower = text.find("/Fm_1 Do"), upper = text.find("/Fm Do");
  EXPECT_NE(lower, std::string::npos) << text;
  EXPECT_NE(upper, std::string::npos) << text;
  // The lower draw stands first in the content, so the order of the names shows which draw got the
  // copy.
  EXPECT_LT(lower, upper) << text;
}

TEST(RedactArea, DrawsTheFormCannotResolveOrRedactGo) {
  // Nested: the form draws /Missing (not in its resources) and /Deep, a form it cannot decode.
  auto model = load({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /XObject << /Fm 20 0 R /Gone 30 0 R >> >> >>"},
      {4, "<< /Length ? >>\nstream\n/Fm Do 100 0 0 100 0 0 cm /Unknown Do /Gone Do\nendstream"},
      {20,
       "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /Deep 21 0 R >> >> "
       "/Length ? >>\nstream\n100 0 0 100 0 0 cm /Missing Do /Deep Do\nendstream"},
      {21,
       "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode /Length ? >>\nstream\nSECRET\nendstream"},
      {30, "<< /Type /XObject /Subtype /PS /Length ? >>\nstream\nSECRET\nendstream"},
  });
  // The area covers the squares from 0 to 100, which the scaling makes of a unit square or a 1 x 1
  // BBox, in part. What cannot be looked into cannot be cut either, so such a draw goes as a
  // whole. /Fm itself can be read, so it stays as a copy.
  redact(model, {50, 50, 120, 120});
  const std::string text = page_text(model, 0);
  EXPECT_EQ(text.find("/Unknown Do"), std::string::npos) << text;
  EXPECT_EQ(text.find("/Gone Do"), std::string::npos) << text;
  const auto xobjects = *test::page(model, 0).dict_at(model.document, "Resources")->dict_at(model.document, "XObject");
  auto copy = doc::doc_stream_content(model, *xobjects.ref_at("Fm"));
  const std::string form(copy->begin(), copy->end());
  // Both draws are gone from the copy; the matrix change before them paints nothing and stays.
  EXPECT_EQ(form, "100 0 0 100 0 0 cm\n");
  EXPECT_FALSE(xobjects.get("Gone"));  // nothing draws it any more
  // SECRET stands in objects 21 and 30, one reached through the form and one from the page.
  // Dropping the draws alone would leave both streams in the file through the resources that name
  // them.
  EXPECT_FALSE(test::saved_file_holds(model, "SECRET"));
}

TEST(RedactArea, FormsNineLevelsDownCannotBeRedactedAndLeaveTheLevelAbove) {
  std::vector<test::ts::NumberedObject> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /XObject << /X 20 0 R >> >> >>"},
      {4, "<< /Length ? >>\nstream\n/X Do\nendstream"},
  };
  // Forms 20 (depth 0) to 28 (depth 8), each drawing the next; the last one holds a rectangle.
  for (int level = 0; level <= 8; ++level) {
    // Form 20 names 21, form 21 names 22, and so on up to 27, which names 28. The form at level 8
    // draws no other and needs no resources.
    const std::string next =
        level < 8 ? "/Resources << /XObject << /X " + std::to_string(21 + level) + " 0 R >> >> " : "";
    const std::string body = level < 8 ? "/X Do" : "0 0 612 792 re f";
    objects.push_back({static_cast<std::uint32_t>(20 + level), "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] " +
                                                                   next + "/Length ? >>\nstream\n" + body +
                                                                   "\nendstream"});
  }
  auto model = load(objects);
  // Each BBox is the whole page, so the small area meets each form in part: no draw can go for
  // lying inside the area, and each has to be entered until the depth runs out. Entering a form is
  // not counted as a removal.
  const std::uint64_t count = redact(model, {10, 10, 20, 20});
  EXPECT_EQ(count, 1u);  // the draw of the depth-8 form, removed from the depth-7 copy
}

TEST(RedactArea, WhatWasTakenOutLeavesTheFile) {
  // An XObject wholly inside the area goes from the content and from the resources.
  auto inside = load(one_page("q 1 0 0 1 100 100 cm /Fm Do Q", "/Resources << /XObject << /Fm 20 0 R >> >>",
                              {{20,
                                "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length ? >>\nstream\n"
                                "BT /F 1 Tf (SECRET) Tj ET\nendstream"}}));
  // The form's BBox lands on (100, 100) to (110, 110), wholly within the area, so the draw is
  // removed without looking inside.
  redact(inside, {90, 90, 120, 120});
  EXPECT_FALSE(test::saved_file_holds(inside, "SECRET"));

  // Shared resources: page 2 does not draw /Fm, so the shared dictionary loses it too; /Logo,
  // which page 2 draws, stays.
  auto shared = load({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /Resources 10 0 R >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
      {4, "<< /Length ? >>\nstream\nq 1 0 0 1 100 100 cm /Fm Do Q /Logo Do\nendstream"},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>"},
      {6, "<< /Length ? >>\nstream\nq 1 0 0 1 300 300 cm /Logo Do Q\nendstream"},
      {10, "<< /XObject << /Fm 20 0 R /Logo 21 0 R >> >>"},
      {20, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length ? >>\nstream\n(SECRET) Tj\nendstream"},
      {21, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length ? >>\nstream\n(LOGO) Tj\nendstream"},
  });
  // /Fm lies inside the area as before; page 1 draws /Logo at the origin, outside it. Both pages
  // inherit object 10 from the page tree, so an entry may leave it only when neither page draws
  // it.
  redact(shared, {90, 90, 120, 120});
  EXPECT_FALSE(test::saved_file_holds(shared, "SECRET"));
  EXPECT_TRUE(test::saved_file_holds(shared, "LOGO"));
  // Object 10 itself is read here: the shared dictionary has to be changed in place, because an
  // entry left in it would still lead to the removed form.
  const pdf::Dictionary resources = test::dict(shared, {10, 0});
  EXPECT_FALSE(resources.dict_at(shared.document, "XObject")->get("Fm"));
  EXPECT_TRUE(resources.dict_at(shared.document, "XObject")->get("Logo"));
}

// A tiling pattern whose cell shows text, and a shading, painted only under the area: both leave
// the resources and the file. Painted beside the area too, the pattern stays.
TEST(RedactArea, PatternsAndShadingsNoLongerPaintedLeaveTheFile) {
  const std::string pattern =
      "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 50 20] /XStep 50 /YStep 20 "
      "/Resources << /Font << /F 22 0 R >> >> /Length ? >>\nstream\nBT /F 8 Tf 2 6 Td (SECRET) Tj ET\nendstream";
  const std::string shading =
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Name (SHADED) "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >>";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string resources = "/Resources << /Pattern << /P1 20 0 R >> /Shading << /Sh 21 0 R >> >>";
  // The filled square from 100 to 300 lies within the area. In the second case the same pattern
  // also fills one from 400 to 450, outside it, and is still needed.
  const struct {
    const char* content;
    bool pattern_stays;
  } cases[] = {
      {"q /Pattern cs /P1 scn 100 100 200 200 re f Q q 100 100 50 50 re W n /Sh sh Q", false},
      {"q /Pattern cs /P1 scn 100 100 200 200 re f 400 400 50 50 re f Q q 100 100 50 50 re W n /Sh sh Q", true},
  };
  for (const auto& c : cases) {
    auto model = load(one_page(c.content, resources, {{20, pattern}, {21, shading}, {22, font}}));
    redact(model, {90, 90, 310, 310});
    EXPECT_EQ(test::saved_file_holds(model, "SECRET"), c.pattern_stays) << c.content;
    // The sh operator paints the whole current clip, here the square from 100 to 150 inside the
    // area, so the shading goes in both cases. Without the clip it would reach over the whole
    // page.
    EXPECT_FALSE(test::saved_file_holds(model, "SHADED")) << c.content;
    const pdf::Dictionary page = test::page(model, 0);
    const pdf::Dictionary* own = page.dict_at(model.document, "Resources");
    ASSERT_TRUE(own);
    // The entry goes but the Pattern dictionary around it is still looked up, so it has to stay,
    // even when it ends up empty.
    EXPECT_EQ(own->dict_at(model.document, "Pattern")->get("P1") != nullptr, c.pattern_stays) << c.content;
    EXPECT_FALSE(own->dict_at(model.document, "Shading")->get("Sh")) << c.content;
  }

  // Inside a form covered in part, the copy leaves them out of its own resources.
  auto in_form = load(one_page("/Fm Do", "/Resources << /XObject << /Fm 23 0 R >> >>",
                               {{20, pattern},
                                {21, shading},
                                {22, font},
                                {23, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] " + resources +
                                         " /Length ? >>\nstream\n/Pattern cs /P1 scn 100 100 200 200 re f "
                                         "0 g 400 400 50 50 re f q 100 100 50 50 re W n /Sh sh Q\nendstream"}}));
  // The form's gray square from 400 to 450 lies outside the area, so the form is cut and copied,
  // not dropped. "0 g" sets a plain colour before it, so the pattern is painted only under the
  // area. No other draw uses the original form, so it leaves with its pattern and shading.
  redact(in_form, {90, 90, 310, 310});
  EXPECT_FALSE(test::saved_file_holds(in_form, "SECRET"));
  EXPECT_FALSE(test::saved_file_holds(in_form, "SHADED"));
}

// A form without Resources of its own paints with its parent form's patterns: the parent's
// copy keeps them.
TEST(RedactArea, AFormsCopyKeepsThePatternsOfFormsInheritingItsResources) {
  const std::string pattern =
      "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 50 20] /XStep 50 /YStep 20 "
      "/Resources << >> /Length ? >>\nstream\n0 0 50 20 re f\nendstream";
  auto model = load(one_page("/Fm Do", "/Resources << /XObject << /Fm 23 0 R >> >>",
                             {{20, pattern},
                              {23,
                               "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Pattern << /P1 "
                               "20 0 R >> /XObject << /In 24 0 R >> >> /Length ? >>\nstream\n0 g 100 100 50 50 re f "
                               "q 1 0 0 1 300 300 cm /In Do Q\nendstream"},
                              {24,
                               "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Length ? >>\nstream\n"
                               "/Pattern cs /P1 scn 0 0 50 50 re f\nendstream"}}));
  // The area takes the parent's own square from 100 to 150 and stays clear of /In, drawn from 300
  // to 350. The parent's content does not name /P1 at all; going by that content alone would drop
  // the pattern that /In paints with.
  redact(model, {90, 90, 160, 160});
  const pdf::Dictionary page = test::page(model, 0);
  const auto copy = page.dict_at(model.document, "Resources")->dict_at(model.document, "XObject")->ref_at("Fm");
  ASSERT_TRUE(copy);
  // If the parent had not been copied, its untouched resources would pass the check below for the
  // wrong reason.
  ASSERT_NE(*copy, (pdf::ObjectRef{23, 0}));
  const pdf::Dictionary form = test::dict(model, *copy);
  const pdf::Dictionary* resources = form.dict_at(model.document, "Resources");
  ASSERT_TRUE(resources);
  const pdf::Dictionary* patterns = resources->dict_at(model.document, "Pattern");
  ASSERT_TRUE(patterns);
  EXPECT_TRUE(patterns->get("P1"));
}

TEST(RedactArea, AnnotationsOverTheAreaGoWithWhatHangsOnThem) {
  auto model = load(one_page(
      "", "/Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R]",
      {
          {10, "<< /Type /Annot /Subtype /FreeText /Rect [100 100 200 120] /Contents (SECRET) /Popup 11 0 R >>"},
          {11, "<< /Type /Annot /Subtype /Popup /Rect [400 400 500 500] /Parent 10 0 R >>"},
          {12, "<< /Type /Annot /Subtype /Link /Rect [120 90 180 110] /A << /S /URI /URI (mailto:SECRET@x.org) >> >>"},
          {13, "<< /Type /Annot /Subtype /Text /Rect [300 300 320 320] /Contents (kept) /IRT 10 0 R >>"},
          {14, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (field) /V (SECRET) /Rect [150 100 190 115] >>"},
          {15, "<< /Type /Annot /Subtype /Square /Rect [200 100 300 120] >>"},  // touches the edge only
          {20, "<< /Fields [14 0 R] /XFA (SECRET) >>"},
      },
      "/AcroForm 20 0 R"));
  // The area overlaps the rectangles of 10, 12 and 14. Annotation 15 begins at x 200, just where
  // the area ends, and a shared edge is no overlap. Popup 11 lies far away but belongs to 10 and
  // has to go with it.
  redact(model, {110, 95, 200, 118});
  auto annots = doc::doc_page_annotations(model, 0);
  ASSERT_TRUE(annots);
  EXPECT_EQ(*annots, (std::vector<pdf::ObjectRef>{{13, 0}, {15, 0}}));
  // Annotation 13 is a reply to 10 and stays, since it lies outside the area; its link must go, or
  // it would still lead to the removed annotation and its text.
  EXPECT_FALSE(test::dict(model, {13, 0}).get("IRT"));
  const pdf::Dictionary form = test::dict(model, {20, 0});
  // Widget 14 is also a form field: taken from the page's annotations alone, it would still be
  // reached with its value through the field list.
  EXPECT_TRUE(form.array_at(model.document, "Fields")->empty());
  // The XFA data holds a second copy of the form's values, so it is dropped as a whole.
  EXPECT_FALSE(form.get("XFA"));
  EXPECT_FALSE(test::saved_file_holds(model, "SECRET"));
}

TEST(RedactArea, PicturesOfTheOldPageGo) {
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:Thumbnails>SECRET</xmp:Thumbnails>"
      "<xmp:CreatorTool>kept</xmp:CreatorTool></rdf:Description></rdf:RDF></x:xmpmeta>";
  auto model = load(one_page("", "/Thumb 10 0 R /PieceInfo << /App << /Private (SECRET) >> >>",
                             {{10,
                               "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length ? >>\n"
                               "stream\nSECRET\nendstream"},
                              {11, "<< /Type /Metadata /Subtype /XML /Length ? >>\nstream\n" + xmp + "\nendstream"}},
                             "/Metadata 11 0 R"));
  // The page is empty and the area covers nothing, yet the thumbnail, the private application data
  // and the thumbnail in the document metadata go: each may show or hold the page as it was
  // before.
  redact(model, {0, 0, 1, 1});
  EXPECT_FALSE(test::saved_file_holds(model, "SECRET"));
  // The metadata stream is edited, not removed: the element beside the thumbnail stays.
  EXPECT_TRUE(test::saved_file_holds(model, "kept"));
}

TEST(RedactArea, SpansAndStructureElementsThatLostSomethingLoseTheirAlternateText) {
  // Three marked spans, each tied by its MCID to one structure element. The first has its
  // replacement text inline, the second through the named property list /P0; the elements give
  // their K as a bare number or in an array, and both forms have to be matched.
  auto model = load(
      one_page("/Span << /MCID 0 /ActualText (SECRET one) >> BDC BT /F1 10 Tf 100 100 Td (abc) Tj ET EMC "
               "/Figure /P0 BDC 0 0 10 10 re f EMC /P << /MCID 2 /ActualText (kept one) >> BDC 500 500 1 1 re f EMC",
               "/StructParents 0 /Resources << /Font << /F1 9 0 R >> /Properties << /P0 12 0 R >> >>",
               {{9, test::kHelvetica},
                {12, "<< /MCID 1 /Alt (SECRET two) >>"},
                {20, "<< /Type /StructTreeRoot /K [21 0 R 22 0 R 23 0 R] >>"},
                {21, "<< /Type /StructElem /S /Span /Pg 3 0 R /K 0 /ActualText (SECRET three) >>"},
                {22, "<< /Type /StructElem /S /Figure /Pg 3 0 R /K [1] /Alt (SECRET four) >>"},
                {23, "<< /Type /StructElem /S /P /Pg 3 0 R /K 2 /Alt (kept two) >>"}},
               "/StructTreeRoot 20 0 R"));
  // The text at (100, 100), about 16 wide, and the square from 0 to 10 lie in the area; the square
  // at 500 does not. So spans 0 and 1 lose content and their alternate text in the spans and in
  // elements 21 and 22, which would otherwise still say what was taken out.
  redact(model, {0, 0, 120, 120});
  EXPECT_FALSE(test::saved_file_holds(model, "SECRET"));
  // Span 2 lost nothing, so its text stays in the page content, and that of element 23 in the
  // structure tree.
  EXPECT_TRUE(test::saved_file_holds(model, "kept one"));
  EXPECT_TRUE(test::saved_file_holds(model, "kept two"));
}

}  // namespace
}  // namespace vellum::redact
