// Tiled watermarks: checks and their texts, geometry, the logo, and what other readers find.

#include "vellum/stamps/watermark.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vellum/doc/content.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/pixels.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "turned_pages.hpp"

namespace vellum::stamps {
namespace {

namespace ts = vellum::testsupport;

// Checks tiled watermarks at three depths: refusals and their messages, the exact operators
// written to the page, and what poppler's tools find in a saved file. Most tests start from a
// text-only spec, change a field or two, stamp a loaded model and cut the watermark's block out of
// the page content as raw text. Numbers are compared as printed, with two decimals, so a change in
// formatting fails these tests as surely as a change in layout. The tests on real files save
// incrementally, run the qpdf check and then look for words and images; turned pages are turned
// and cropped before they are stamped.
doc::DocModel loaded_model(const std::vector<std::uint8_t>& bytes) {
  auto model = doc::doc_load(bytes);
  EXPECT_TRUE(model) << model.error().message();
  return std::move(*model);
}

// Returns the block from its opening "q", skipping the line break and the "Q" that closes the
// page's own content. The first match is the right one, because the cells inside the block also
// close with "Q" and open with "q". It suits pages whose own content lacks that sequence; without
// a match the whole content comes back.
std::string last_stream(const doc::DocModel& model, std::uint32_t page) {
  auto content = doc::doc_page_content(model, page);
  EXPECT_TRUE(content);
  const std::string all(content->begin(), content->end());
  const std::size_t at = all.find("\nQ\nq\n");
  return at == std::string::npos ? all : all.substr(at + 3);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

WatermarkSpec text_spec(std::string text) {
  WatermarkSpec spec;
  spec.text = std::move(text);
  spec.opacity = 0.4f;
  return spec;
}

// Builds pixels whose values tell their place: red is the byte offset modulo 251, so pixel 1 has
// red 4, and alpha alternates between 128 and 255. Green and blue stay 0. The width is widened
// first so that the buffer size is worked out in size_t.
WatermarkLogo logo_of(std::uint32_t width, std::uint32_t height) {
  WatermarkLogo logo{std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0), width, height};
  for (std::size_t i = 0; i < logo.rgba.size(); i += 4) {
    logo.rgba[i] = static_cast<std::uint8_t>(i % 251);
    logo.rgba[i + 3] = static_cast<std::uint8_t>((i / 4) % 2 ? 255 : 128);
  }
  return logo;
}

TEST(WatermarkChecks, RefusalTexts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    WatermarkSpec spec;
    const char* message;
  };
  // Starts from a spec that would be accepted and changes one thing, so each message can only come
  // from that change.
  auto with = [](auto change) {
    WatermarkSpec spec = text_spec("DRAFT");
    change(spec);
    return spec;
  };
  const Case cases[] = {
      {"blank text", text_spec(" \t "), "a watermark needs text, a logo, or both"},
      {"opacity 1.5", with([](auto& s) { s.opacity = 1.5f; }), "opacity must be within 0..=1, got 1.5"},
      {"opacity 2", with([](auto& s) { s.opacity = 2; }), "opacity must be within 0..=1, got 2"},
      {"opacity NaN", with([&](auto& s) { s.opacity = nan; }), "opacity must be within 0..=1, got NaN"},
      {"opacity -0.25", with([](auto& s) { s.opacity = -0.25f; }), "opacity must be within 0..=1, got -0.25"},
      {"orientation 90", with([](auto& s) { s.orientation_deg = 90; }), "orientation must be 0 or 45 degrees, got 90"},
      {"text scale 0", with([](auto& s) { s.text_scale = 0; }), "text scale must be a positive finite number, got 0"},
      {"text scale inf", with([&](auto& s) { s.text_scale = inf; }),
       "text scale must be a positive finite number, got inf"},
      {"text scale -inf", with([&](auto& s) { s.text_scale = -inf; }),
       "text scale must be a positive finite number, got -inf"},
      {"text scale NaN", with([&](auto& s) { s.text_scale = nan; }),
       "text scale must be a positive finite number, got NaN"},
      {"a logo one byte short", with([](auto& s) {
         s.logo = logo_of(10, 10);
         s.logo->rgba.pop_back();
       }),
       "logo buffer is 399 bytes but 10x10 RGBA needs 400"},
      {"an empty logo", with([](auto& s) {
         // The buffer length matches here, 0 bytes for 0 needed, so a comparison of lengths alone
         // would let this logo through; a side of zero has to be refused as well.
         s.logo = WatermarkLogo{{}, 0, 5};
       }),
       "logo buffer is 0 bytes but 0x5 RGBA needs 0"},
      // Sides whose product times four wraps past 2^64 to 4 and to 0: neither passes as whole.
      {"sides that wrap to 4 bytes", with([](auto& s) {
         // The sides are 2^31 + 65537 and 2^31 - 65535. Their product is 2^62 + 1, and times four
         // that is 2^64 + 4, which wraps to the 4 bytes the buffer really has.
         s.logo = WatermarkLogo{std::vector<std::uint8_t>(4, 255), 2147549185u, 2147418113u};
       }),
       "logo buffer is 4 bytes but 2147549185x2147418113 RGBA needs more than 18446744073709551615"},
      {"sides that wrap to 0 bytes", with([](auto& s) {
         s.logo = WatermarkLogo{{}, 2147483648u, 2147483648u};
       }),
       "logo buffer is 0 bytes but 2147483648x2147483648 RGBA needs more than 18446744073709551615"},
      {"the largest sides", with([](auto& s) {
         // The product of these sides still fits in 64 bits, and only the multiplication by four
         // overflows, so checking the first product isn't enough.
         s.logo = WatermarkLogo{{}, 4294967295u, 4294967295u};
       }),
       "logo buffer is 0 bytes but 4294967295x4294967295 RGBA needs more than 18446744073709551615"},
      {"sides just within 64 bits", with([](auto& s) {
         // 2^31 x 2^30 x 4 is 2^63, which fits, so the message gives the exact number instead of
         // "more than".
         s.logo = WatermarkLogo{{}, 1u << 31, 1u << 30};
       }),
       "logo buffer is 0 bytes but 2147483648x1073741824 RGBA needs 9223372036854775808"},
  };
  for (const Case& c : cases) {
    doc::DocModel model = loaded_model(ts::simple_pdf(1));
    const std::size_t objects = model.document.objects.size();
    auto marked = stamp_watermark(model, c.spec);
    ASSERT_FALSE(marked) << c.name;
    EXPECT_EQ(marked.error().message(), c.message) << c.name;
    EXPECT_EQ(model.document.objects.size(), objects) << c.name << ": checked before anything changed";
  }
  WatermarkSpec zero = text_spec("x");
  zero.opacity = -0.0f;
  doc::DocModel model = loaded_model(ts::simple_pdf(1));
  EXPECT_TRUE(stamp_watermark(model, zero)) << "negative zero counts as 0";
}

// A page box of billions of points (a damaged file's) would repeat the cell a hundred million
// times: refused, in 64 bits, before anything is added; a tall page of real size is marked.
TEST(WatermarkChecks, PagesTooLargeForTheGrid) {
  auto page_of = [](const std::string& box) {
    return ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                          {3, "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " >>"}});
  };
  doc::DocModel huge = loaded_model(page_of("[0 0 595 2147483647]"));
  const std::size_t objects = huge.document.objects.size();
  // The cell is 0.16 x 595 = 95.2 wide and half as high, and each gap is half the cell's side, so
  // the pitch is 142.8 by 71.4. That makes 5 columns and 30076804 rows, the 150384020 in the
  // message.
  auto refused = stamp_watermark(huge, text_spec("DRAFT"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "page 1 is too large for a watermark: it would repeat 150384020 times, at most 10000 times on a page are "
            "supported");
  EXPECT_EQ(huge.document.objects.size(), objects);
  // Here the least cell size applies, 40 by 24 with a pitch of 60 by 36: 4 columns and about 400
  // rows, well under the limit of 10000.
  doc::DocModel tall = loaded_model(page_of("[0 0 200 14400]"));
  EXPECT_TRUE(stamp_watermark(tall, text_spec("DRAFT")));
}

TEST(WatermarkChecks, Locations) {
  EXPECT_EQ(parse_watermark_location("top"), WatermarkLocation::Top);
  EXPECT_EQ(parse_watermark_location("bottom"), WatermarkLocation::Bottom);
  EXPECT_EQ(parse_watermark_location("top-bottom"), WatermarkLocation::TopBottom);
  EXPECT_EQ(parse_watermark_location("full"), WatermarkLocation::Full);
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c :
       {Case{"diagonal", "unknown watermark location \"diagonal\" (expected top, bottom, top-bottom or full)"},
        Case{"Top", "unknown watermark location \"Top\" (expected top, bottom, top-bottom or full)"},
        Case{"say \"hi\"\\\n",
             "unknown watermark location \"say \\\"hi\\\"\\\\\\n\" (expected top, bottom, "
             "top-bottom or full)"}}) {
    // Names are matched exactly, case included, and the message quotes the input with quotes,
    // backslashes and line feeds escaped, so it stays on one line.
    auto parsed = parse_watermark_location(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), c.message);
  }
}

// A band is x, y, width and height, with y counted down from the top of the page. Its height is
// one cell, 0.08 x 612 = 48.96, cut to what the page has. With both bands on a page 30 points
// high, each gets half, so they meet at 15 and don't overlap.
TEST(WatermarkGeometry, Bands) {
  EXPECT_EQ(watermark_bands(WatermarkLocation::Full, 612, 792), (std::vector<WatermarkBand>{{0, 0, 612, 792}}));
  EXPECT_EQ(watermark_bands(WatermarkLocation::Top, 612, 792), (std::vector<WatermarkBand>{{0, 0, 612, 48.96f}}));
  EXPECT_EQ(watermark_bands(WatermarkLocation::Bottom, 612, 792),
            (std::vector<WatermarkBand>{{0, 792 - 48.96f, 612, 48.96f}}));
  EXPECT_EQ(watermark_bands(WatermarkLocation::Top, 612, 30), (std::vector<WatermarkBand>{{0, 0, 612, 30}}))
      << "a page lower than a cell gives one band as high as the page";
  EXPECT_EQ(watermark_bands(WatermarkLocation::TopBottom, 612, 30),
            (std::vector<WatermarkBand>{{0, 0, 612, 15}, {0, 15, 612, 15}}));
}

// The cell is 0.16 x 612 = 97.92 by 48.96, with gaps of 48.96 and 24.48. Half a gap comes before
// the first cell, so its centre is at 24.48 + 48.96 = 73.44 across and 792 - 12.24 - 24.48 =
// 755.28 up. The grid runs until the page is covered: 612 / 146.88 and 792 / 73.44 are rounded up
// to 5 and 11.
TEST(WatermarkGeometry, LetterPageAtDensityOne) {
  doc::DocModel model = loaded_model(ts::simple_pdf(1));
  WatermarkSpec spec = text_spec("CONFIDENTIAL");
  ASSERT_TRUE(stamp_watermark(model, spec));
  const std::string block = last_stream(model, 0);
  EXPECT_EQ(occurrences(block, "1 0 0 1 "), 55u) << "5 columns and 11 rows";
  EXPECT_EQ(block.find("q\n1 0 0 1 73.44 755.28 cm\n"), block.find("q\n1 0 0 1 ")) << "the first cell comes first";
  EXPECT_NE(block.find("1 0 0 1 220.32 755.28 cm"), std::string::npos) << "one pitch (146.88) further";
  EXPECT_NE(block.find("1 0 0 1 73.44 681.84 cm"), std::string::npos) << "one row (73.44) lower";
  // Text only: size = max(min(48.96 x 0.7, 97.92 / 12 x 1.7), 10) = 13.87...; line width 2; the
  // page's own Helvetica has no WinAnsiEncoding, so a new font; half of 12 half-em characters
  // left of the centre.
  EXPECT_NE(block.find("2.00 w\n0 0 0 RG\n1 1 1 rg\nBT\n/VCXHelv 13.87 Tf\n2 Tr\n-41.62 -4.86 Td\n"), std::string::npos)
      << block.substr(0, 400);
  EXPECT_NE(block.find("(CONFIDENTIAL) Tj"), std::string::npos);
  EXPECT_EQ(block.find(" 0.71 0.71 -0.71 0.71 0 0 cm"), std::string::npos);
  // The graphics state is set once, before the first cell, and holds for all of them until the
  // block's closing "Q", the second of the two checked next.
  EXPECT_TRUE(block.starts_with("q\n/VCXWmGs gs\n"));
  EXPECT_TRUE(block.ends_with("Q\nQ\n"));
}

// Densities outside 0.15 to 3 count as the nearer limit, so 0.1 gives the cells of 0.15 and 10
// those of 3. The cell keeps its 97.92 by 48.96: at 0.15 the pitch is 424.32 by 212.16, which
// needs 2 columns and 4 rows to cover the page.
TEST(WatermarkGeometry, DensityChangesGapsOnly) {
  // 0.15: gaps 326.4 and 163.2, so 2 x 4 cells; 3: gaps 16.32 and 8.16, so 6 x 14.
  for (auto [density, cells] : {std::pair{0.1f, 8u}, {10.0f, 84u}, {0.15f, 8u}, {3.0f, 84u}}) {
    doc::DocModel model = loaded_model(ts::simple_pdf(1));
    WatermarkSpec spec = text_spec("A");
    spec.density = density;
    ASSERT_TRUE(stamp_watermark(model, spec));
    const std::string block = last_stream(model, 0);
    EXPECT_EQ(occurrences(block, "1 0 0 1 "), cells) << density;
  }
}

// Offsets count from the cell's centre, in the cell's own turned axes. The logo hangs from the top
// edge, so its lower edge is at 24.48 - 29.38 = -4.90. The text is centred in the lower 40 %, at
// -14.69, and its baseline lies 0.35 of the size further down: -14.69 - 4.80 = -19.49.
TEST(WatermarkGeometry, TurnedCellsAndTheLogo) {
  doc::DocModel model = loaded_model(ts::simple_pdf(2));
  WatermarkSpec spec = text_spec("A");
  spec.orientation_deg = 45;
  spec.logo = logo_of(20, 10);
  spec.pages = std::vector<std::uint32_t>{1};
  ASSERT_TRUE(stamp_watermark(model, spec));
  const std::string block = last_stream(model, 1);
  EXPECT_EQ(occurrences(block, "cm\n0.71 0.71 -0.71 0.71 0 0 cm\n"), occurrences(block, "q\n1 0 0 1 "))
      << "every cell turns after its translation";
  // The logo fits the top 60 % of the cell (29.376 high): s = 2.9376, so 58.75 x 29.38, centred.
  EXPECT_NE(block.find("q\n58.75 0 0 29.38 -29.38 -4.90 cm\n/VCXWmLogo Do\nQ\n"), std::string::npos)
      << block.substr(0, 300);
  // The text under it: size from the remaining 40 %: max(min(19.58 x 0.7, 166.46), 10) = 13.71.
  EXPECT_NE(block.find("/VCXHelv 13.71 Tf\n2 Tr\n-3.43 -19.49 Td"), std::string::npos);
  EXPECT_EQ(last_stream(model, 0).find("VCXWm"), std::string::npos) << "page 1 is not listed";
}

TEST(WatermarkText, Escaping) {
  doc::DocModel model = loaded_model(ts::simple_pdf(1));
  // ( ) \, Latin-1, the euro and the dash (in WinAnsiEncoding), U+0100 and a CJK letter (not).
  ASSERT_TRUE(stamp_watermark(model, text_spec(" (a)\\ \xC3\xA9\xE2\x82\xAC\xE2\x80\x93\xC4\x80\xE4\xB8\xAD ")));
  const std::string block = last_stream(model, 0);
  // Brackets and the backslash get a backslash, since they would otherwise end or change the PDF
  // string. Characters outside WinAnsiEncoding become "?", where a page number's label would be
  // refused.
  EXPECT_NE(block.find("( \\(a\\)\\\\ \xE9\x80\x96?"
                       "? ) Tj"),
            std::string::npos)
      << "leading and trailing spaces kept";
}

// The text is written in WinAnsiEncoding, so only a page font that says so is reused; the one
// font made for the other pages is shared by them.
TEST(WatermarkText, FontsInWinAnsiEncodingOnly) {
  doc::DocModel model = loaded_model(ts::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /H 9 0 R >> >> >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /W 10 0 R >> >> >>"},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
      {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
  }));
  ASSERT_TRUE(stamp_watermark(model, text_spec("\xC3\xA9t\xC3\xA9")));
  EXPECT_NE(last_stream(model, 0).find("/VCXHelv "), std::string::npos);
  EXPECT_NE(last_stream(model, 1).find("/W "), std::string::npos);
  EXPECT_NE(last_stream(model, 2).find("/VCXHelv "), std::string::npos);
  // Reads the reference from the page's own resources without following it, so equal results mean
  // one shared object and not two fonts that look alike.
  auto ref_of = [&](std::uint32_t page) {
    const pdf::Dictionary& page_dict = *model.document.follow(doc::doc_page_list(model)[page])->as_dict();
    return page_dict.dict_at(model.document, "Resources")->dict_at(model.document, "Font")->ref_at("VCXHelv");
  };
  EXPECT_EQ(ref_of(0), ref_of(2)) << "one font object for every page that needs one";
  // A reader shows the Latin-1 letters, not what StandardEncoding would make of their bytes.
  ts::TempDir dir;
  auto saved = doc::doc_save_incremental(model);
  ASSERT_TRUE(saved);
  ts::write_bytes(dir / "marked.pdf", *saved);
  // Page 1 is the one whose own Helvetica names no encoding, so the accents only come back right
  // if the text uses the added font.
  EXPECT_NE(ts::pdftotext(dir / "marked.pdf", 1).find("\xC3\xA9t\xC3\xA9"), std::string::npos);
}

TEST(WatermarkLogoImage, ImageAndSoftMask) {
  doc::DocModel model = loaded_model(ts::simple_pdf(1));
  const WatermarkLogo logo = logo_of(40, 30);
  auto ref = build_logo_xobject(model, logo);
  ASSERT_TRUE(ref);
  const pdf::Stream& image = *model.document.find(*ref)->as_stream();
  EXPECT_TRUE(image.dict.get("ColorSpace")->is_name("DeviceRGB"));
  EXPECT_EQ(*image.dict.get("Width"), pdf::Object(40));
  auto mask_ref = image.dict.get("SMask")->as_reference();
  ASSERT_TRUE(mask_ref);
  const pdf::Stream& mask = *model.document.find(*mask_ref)->as_stream();
  EXPECT_TRUE(mask.dict.get("ColorSpace")->is_name("DeviceGray"));
  EXPECT_TRUE(mask.dict.get("Filter")->is_name("FlateDecode"));
  auto decoded = doc::doc_stream_content(model, *mask_ref);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 1200u);
  // The mask holds one byte per pixel, 40 x 30 = 1200, and starts with the alternating alpha of
  // logo_of. The colours take three bytes per pixel with alpha left out, so byte 3 is the red of
  // pixel 1, which is byte 4 in the RGBA buffer.
  EXPECT_EQ((*decoded)[0], 128);
  EXPECT_EQ((*decoded)[1], 255);
  auto rgb = doc::doc_stream_content(model, *ref);
  ASSERT_EQ(rgb->size(), 3600u);
  EXPECT_EQ((*rgb)[3], logo.rgba[4]);
}

// On a real file: the qpdf rule, the text back from pdftotext, the logo and its mask in pdfimages.
class WatermarkOnCorpus : public ts::CorpusFileTest {};

TEST_P(WatermarkOnCorpus, ReadersFindIt) {
  doc::DocModel model = loaded_model(input_bytes());
  WatermarkSpec spec = text_spec("\xC3\x89t\xC3\xA9 \xE2\x82\xAC\xE2\x80\x93");
  spec.logo = logo_of(64, 32);
  spec.location = WatermarkLocation::TopBottom;
  ASSERT_TRUE(stamp_watermark(model, spec));
  auto saved = doc::doc_save_incremental(model);
  ASSERT_TRUE(saved);
  ts::write_bytes(output("marked.pdf"), *saved);
  EXPECT_TRUE(ts::passes_qpdf_check(input_check(), output("marked.pdf")));
  const std::string text = ts::pdftotext(output("marked.pdf"), 1);
  EXPECT_NE(text.find("\xC3\x89t\xC3\xA9 \xE2\x82\xAC\xE2\x80\x93"), std::string::npos) << text.substr(0, 400);
  auto list = ts::run_command({"pdfimages", "-f", "1", "-l", "1", "-list", output("marked.pdf").string()});
  // The columns matched are type, width, height, colour, components and bits per component. The
  // mask is listed as an image of its own, with the logo's size and a single gray component.
  EXPECT_TRUE(ts::Pattern(R"(\bimage\s+64\s+32\s+rgb\s+3\s+8)").found_in(list.out)) << list.out;
  EXPECT_TRUE(ts::Pattern(R"(\bsmask\s+64\s+32\s+gray\s+1\s+8)").found_in(list.out)) << list.out;
}

INSTANTIATE_TEST_SUITE_P(Corpus, WatermarkOnCorpus,
                         testing::Values("plain/samplefiles-pdflatex-4-pages.pdf",
                                         "plain/samplefiles-libreoffice-writer.pdf"),
                         ts::corpus_param_name);

// A logo whose top half is magenta and bottom half cyan, so a render shows which way up it is.
WatermarkLogo two_tone_logo() {
  WatermarkLogo logo{std::vector<std::uint8_t>(8 * 8 * 4, 255), 8, 8};
  for (std::size_t i = 0; i < 64; ++i) {
    const bool top = i < 32;
    // Pixels run row by row from the top, so the first 32 are the upper four rows. Taking green
    // out of white leaves magenta and taking red out leaves cyan; alpha stays 255.
    logo.rgba[i * 4 + (top ? 1 : 0)] = 0;
  }
  return logo;
}

// On real pages turned and cut off the origin, a top band lies along the top the user sees:
// its words read across the page there and span the visible width, and its logos stand
// upright above them (pdftoppm draws the page as shown).
class WatermarkOnTurnedPages : public ts::CorpusFileTest {};

TEST_P(WatermarkOnTurnedPages, TheBandCoversTheTopShown) {
  for (int rotation : {90, 180, 270}) {
    doc::DocModel model = loaded_model(input_bytes());
    const turned::ShownSize shown = turned::turn_and_crop(model, 0, rotation);
    WatermarkSpec spec = text_spec("WMARK");
    // At full opacity the logo's colours reach the render unmixed, which the strict colour
    // thresholds below depend on.
    spec.opacity = 1;
    spec.logo = two_tone_logo();
    spec.location = WatermarkLocation::Top;
    spec.pages = std::vector<std::uint32_t>{0};
    ASSERT_TRUE(stamp_watermark(model, spec));
    auto saved = doc::doc_save_incremental(model);
    ASSERT_TRUE(saved);
    const std::string name = "top-" + std::to_string(rotation);
    const std::filesystem::path file = output(name + ".pdf");
    ts::write_bytes(file, *saved);
    EXPECT_TRUE(ts::passes_qpdf_check(input_check(), file)) << rotation;

    // Works the layout out again from the width as shown, not the page's own width. For 767 points
    // the cell is 122.72 wide, the row ends at 61.36 x 1.25 = 76.7 and the pitch is 184.08.
    const double cell_w = std::max(0.16 * shown.width, 40.0);
    // One row of cells: half a gap (a quarter cell at density 1) above each, nothing clipped.
    const double row = std::max(cell_w * 0.5, 24.0) * 1.25;
    const double pitch = cell_w * 1.5;
    const auto words = turned::shown_words(file, 1, "WMARK");
    ASSERT_GE(words.size(), 2u) << rotation;
    double left = shown.width, right = 0;
    for (const ts::BboxWord& w : words) {
      EXPECT_GT(w.x1 - w.x0, 2 * (w.y1 - w.y0)) << rotation << ": reads across the page as shown";
      EXPECT_GE(w.y0, 0) << rotation;
      EXPECT_LE(w.y1, row + 1) << rotation << ": in the top row";
      left = std::min(left, w.x0);
      right = std::max(right, w.x1);
    }
    // The band has to reach both sides: the first word starts within one cell width of the left
    // edge, and the last ends less than one pitch from the right edge.
    EXPECT_LT(left, cell_w) << rotation;
    EXPECT_GT(right, shown.width - pitch) << rotation;

    // At 72 dpi one pixel is one point, so the pixel boxes compare directly with the sizes above.
    // With -singlefile the output is the given name plus ".png", without a page number.
    auto drawn = ts::run_command({"pdftoppm", "-cropbox", "-r", "72", "-f", "1", "-l", "1", "-png", "-singlefile",
                                  file.string(), output(name).string()});
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
    const std::filesystem::path png = output(name + ".png");
    const auto magenta = ts::box_of_pixels(png, [](auto r, auto g, auto b) { return r > 200 && g < 60 && b > 200; });
    const auto cyan = ts::box_of_pixels(png, [](auto r, auto g, auto b) { return r < 60 && g > 200 && b > 200; });
    ASSERT_TRUE(magenta && cyan) << rotation;
    // Rows count down from the top, so the magenta half has to end where the cyan half begins,
    // give or take a pixel. Each box spans all logos of its colour, so one logo upside down would
    // break this.
    EXPECT_LE(magenta->y1, cyan->y0 + 1) << rotation << ": the logo stands upright";
    EXPECT_LE(cyan->y1, row + 1) << rotation << ": in the top row";
    EXPECT_LT(magenta->x0, cell_w) << rotation;
    EXPECT_GT(magenta->x1, shown.width - pitch) << rotation;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, WatermarkOnTurnedPages,
                         testing::Values("plain/samplefiles-pdflatex-4-pages.pdf",
                                         "plain/samplefiles-libreoffice-writer.pdf"),
                         ts::corpus_param_name);

}  // namespace
}  // namespace vellum::stamps
