// A page whose drawing decodes to gigabytes (a content stream, a font program: each a few
// megabytes of deflate; a picture of a few bytes whose header claims a raster of gigabytes) is
// never handed to Pdfium: its tiles, its text and the exports answer
// why, searches pass over it, and the driver, limited to 1.5 GiB of address space, serves the
// other pages and goes on, after an edit too.

#include <gtest/gtest.h>

#include <string>

#include "commands_fixture.hpp"
#include "vellum/testsupport/bounded.hpp"
#include "vellum/testsupport/pixels.hpp"

namespace vellum::testsupport {
namespace {

using json = nlohmann::json;

// Goes to the DispatchProcess constructor, which starts the driver under prlimit with it: 3 × 2^29
// = 1610612736 bytes. Less than a third of the five GiB a bomb inflates to, so decoding one in
// full cannot fit.
constexpr std::uint64_t kDecodingDriverAddressSpace = std::uint64_t{3} << 29;  // 1.5 GiB
// The 64-bit operand is needed: 5 × 2^30 = 5368709120 does not fit in 32 bits.
constexpr std::uint64_t kFiveGiB = std::uint64_t{5} << 30;

// A stream object whose deflate data inflates to five GiB; the entries go in front of the filter.
// The data is binary and is copied by iterators, since a C string would end at its first zero
// byte.
std::string bomb_body(const std::string& entries) {
  const std::vector<std::uint8_t> data = deflated_repeats(kFiveGiB);
  return "<< " + entries + " /Filter /FlateDecode /Length ? >>\nstream\n" + std::string(data.begin(), data.end()) +
         "\nendstream";
}

// Page 1 is plain text in Helvetica. Page 2 has the bomb as its content stream, object 6. Page 3
// has the same short text as page 1, but its font's program, object 11, is the bomb. Each refused
// page therefore has one cause, and the object numbers must stay in step with the messages the
// test expects.
std::vector<std::uint8_t> bombed_pages() {
  const std::string text = "<< /Length ? >>\nstream\nBT /F1 24 Tf 72 700 Td (Hello bounded world) Tj ET\nendstream";
  return build_pdf(std::vector<NumberedObject>{
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>"},
      {4, text},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>"},
      {6, bomb_body("")},
      {7,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R /Resources << /Font << /F1 9 0 R >> >> "
       ">>"},
      {8, text},
      {9, "<< /Type /Font /Subtype /TrueType /BaseFont /Bounded /FirstChar 32 /LastChar 126 /FontDescriptor 10 0 R >>"},
      {10,
       "<< /Type /FontDescriptor /FontName /Bounded /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
       "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 11 0 R >>"},
      {11, bomb_body("")},
  });
}

// Asks for a tile by path, as in {"tile": "/7/1/200"} for handle 7, page index 1 and a width of
// 200. An error comes back as {"err": message}, so a single comparison checks both that the tile
// was refused and why.
json tile(DispatchProcess& driver, std::uint64_t handle, int page) {
  const auto drawn =
      driver.send_line(json({{"tile", "/" + std::to_string(handle) + "/" + std::to_string(page) + "/200"}}).dump());
  return drawn.ok ? json(drawn.value) : json({{"err", drawn.value}});
}

TEST(DecodingBounds, PagesThatDecodeToGigabytesAreNotHandedToTheRenderer) {
  if (!corpus_available()) GTEST_SKIP() << "the corpus is not available";
  TempDir folder;
  const auto file = folder / "bombed.pdf";
  write_bytes(file, bombed_pages());
  // Declared after the folder, so it is destroyed first: the driver has ended before the folder
  // goes. Its destructor also fails the test if the driver died or ended with an error.
  DispatchProcess driver(kDecodingDriverAddressSpace);
  const json opened = driver.ok("open_document", {{"path", file.string()}});
  ASSERT_EQ(opened["page_count"], 3);
  const std::uint64_t handle = handle_of(opened);

  // The messages count pages from 1 and tile() from 0, so index 1 is "page 2".
  const std::string content = "render failed: page 2 is not drawn: its content decodes to more than 256 MiB";
  const std::string font =
      "render failed: page 3 is not drawn: a font it draws (object 11) decodes to more than 256 MiB";
  EXPECT_EQ(tile(driver, handle, 0)["width"], 200);
  EXPECT_EQ(tile(driver, handle, 1), json({{"err", content}}));
  EXPECT_EQ(tile(driver, handle, 2), json({{"err", font}}));
  // Searches pass over the pages, reads of them answer why.
  const json found = driver.ok("search_document_cmd", {{"request", {handle, "bounded", false, false}}});
  // The word stands on page 1 and also in page 3's content, so a single hit shows that page 3 was
  // passed over.
  ASSERT_EQ(found["hits"].size(), 1u) << found.dump();
  EXPECT_EQ(found["hits"][0]["pageIndex"], 0);
  const json text =
      driver.err("export_text_cmd", {{"request", {{"handle", handle}, {"outputPath", (folder / "t.txt").string()}}}});
  // Looked for in the dumped reply, so the test does not depend on how the error object is nested.
  // Page 2 is the first of the refused pages.
  EXPECT_NE(text.dump().find("page 2 is not drawn"), std::string::npos) << text.dump();

  // An edit's revision is measured afresh and gated the same.
  const json rotated = driver.ok("rotate_pages_cmd", {{"handle", handle}, {"pageIndices", {0}}, {"deltaDegrees", 90}});
  EXPECT_EQ(tile(driver, handle_of(rotated), 1), json({{"err", content}}));
  // 200 × 612 / 792 = 154.5, rounded to 155.
  EXPECT_EQ(tile(driver, handle_of(rotated), 0)["height"], 155);  // turned: 792 by 612 points
}

// An image object around already encoded data. The entries carry the size the dictionary states,
// which may differ from what the data's own header says.
std::string picture_body(const std::string& entries, const std::vector<std::uint8_t>& data) {
  return "<< /Type /XObject /Subtype /Image " + entries + " /Length ? >>\nstream\n" +
         std::string(data.begin(), data.end()) + "\nendstream";
}

TEST(DecodingBounds, PicturesWhoseHeadersClaimGigabytesAreNotHandedToTheRenderer) {
  if (!corpus_available()) GTEST_SKIP() << "the corpus is not available";
  // Each header claims 20000 by 20000 pixels of three components, 1.2 GB, under a dictionary
  // that says 16 by 16; an inline image claims as much itself. A true JPEG beside them draws.
  const std::string small = "/Width 16 /Height 16 /BitsPerComponent 8 ";
  // Left open on purpose: drawing() and the inline image's page each add their own contents and
  // the closing brackets.
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] ";
  // These pages share content stream 20, which paints /Im0 over the whole page; only the object
  // that /Im0 names differs. drawing(11) is a page that paints object 11.
  const auto drawing = [&](int image) {
    return page + "/Contents 20 0 R /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> >>";
  };
  // One row of 16 pixels, 48 bytes, with 0xE0 in the first component and 0x20 in the other two.
  // The callback below returns this same row for each line, so the vector must outlive the
  // jpeg_file call.
  std::vector<std::uint8_t> row(16 * 3);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = i % 3 == 0 ? 0xE0 : 0x20;
  const std::vector<std::uint8_t> red =
      jpeg_file({.width = 16, .height = 16, .components = 3, .row = [&](std::uint32_t) { return row.data(); }});
  // The true JPEG with its frame header saying 20000 by 20000: its scan ends early.
  std::vector<std::uint8_t> grown = red;
  // Looks for the baseline frame header, FF C0. After the marker come two bytes of length and one
  // of precision, then the height at i + 5 and the width at i + 7. The bound keeps i + 8 inside
  // the data.
  for (std::size_t i = 0; i + 8 < grown.size(); ++i) {
    if (grown[i] == 0xFF && grown[i + 1] == 0xC0) {
      // Both sizes are big-endian: 20000 is 0x4E20, so 0x4E goes first and 0x20 second.
      grown[i + 5] = grown[i + 7] = 20000 >> 8;
      grown[i + 6] = grown[i + 8] = 20000 & 0xFF;
      break;
    }
  }
  TempDir folder;
  const auto file = folder / "pictures.pdf";
  // Pages 1 to 5 are, in order, the true JPEG, a JPEG header claiming the large size, a JPEG 2000
  // codestream claiming it, the inline image, and the true JPEG with its header changed. The
  // dictionaries of 10 to 13 state 16 by 16, only 768 bytes at three components, so a check that
  // trusted them would let these pictures through.
  write_bytes(
      file, build_pdf(std::vector<NumberedObject>{
                {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>"},
                {3, drawing(10)},
                {4, drawing(11)},
                {5, drawing(12)},
                {6, page + "/Contents 21 0 R >>"},
                {7, drawing(13)},
                {10, picture_body(small + "/ColorSpace /DeviceRGB /Filter /DCTDecode", red)},
                {11, picture_body(small + "/ColorSpace /DeviceRGB /Filter /DCTDecode", jpeg_claiming(20000, 20000, 3))},
                {12, picture_body(small + "/Filter /JPXDecode", jpx_codestream_claiming(20000, 20000, 3))},
                {13, picture_body(small + "/ColorSpace /DeviceRGB /Filter /DCTDecode", grown)},
                {20, "<< /Length ? >>\nstream\nq 200 0 0 200 0 0 cm /Im0 Do Q\nendstream"},
                {21,
                 "<< /Length ? >>\nstream\nq 200 0 0 200 0 0 cm BI /W 20000 /H 20000 /CS /RGB /BPC 8 "
                 "ID \x01\x02\x03 EI Q\nendstream"},
            }));
  DispatchProcess driver(kDecodingDriverAddressSpace);
  const json opened = driver.ok("open_document", {{"path", file.string()}});
  ASSERT_EQ(opened["page_count"], 5);
  const std::uint64_t handle = handle_of(opened);

  const std::string past = " decodes to more than 256 MiB";
  EXPECT_EQ(tile(driver, handle, 0)["width"], 200);
  EXPECT_EQ(tile(driver, handle, 1),
            json({{"err", "render failed: page 2 is not drawn: an image it draws (object 11)" + past}}));
  EXPECT_EQ(tile(driver, handle, 2),
            json({{"err", "render failed: page 3 is not drawn: an image it draws (object 12)" + past}}));
  // An inline image has no object number, so the message names the page's content instead.
  EXPECT_EQ(tile(driver, handle, 3),
            json({{"err", "render failed: page 4 is not drawn: an image in its content" + past}}));
  EXPECT_EQ(tile(driver, handle, 4),
            json({{"err", "render failed: page 5 is not drawn: an image it draws (object 13)" + past}}));
  // The pictures of the pages answer the same, and the driver goes on.
  std::filesystem::create_directory(folder / "pages");
  const json pictures = driver.err("export_page_images_cmd", {{"request",
                                                               {{"handle", handle},
                                                                {"folder", (folder / "pages").string()},
                                                                {"stem", "p"},
                                                                {"options", {{"format", "png"}, {"dpi", 72}}}}}});
  // Page 1 can be drawn, so the export's error comes from page 2, the first refused one, with the
  // same reason its tile gave.
  EXPECT_NE(pictures.dump().find("page 2 is not drawn: an image it draws (object 11)" + past), std::string::npos)
      << pictures.dump();
  // The same process still draws after four refused tiles and a failed export. The page is square,
  // so a width of 200 gives a height of 200.
  EXPECT_EQ(tile(driver, handle, 0)["height"], 200);
}

}  // namespace
}  // namespace vellum::testsupport
