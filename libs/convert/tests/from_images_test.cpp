// PDF from pictures: header scanning, placement, objects, and what qpdf, poppler, mupdf and
// Pillow make of the files.
#include "vellum/convert/from_images.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "vellum/images/jpeg.hpp"
#include "vellum/images/png.hpp"
#include "vellum/testsupport/pixels.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::convert {
namespace {

using testsupport::run_command;
using testsupport::TempDir;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// High byte first, the order of JPEG segment fields and of a TIFF block marked MM: 4000 becomes 0F
// A0. Bits above the low sixteen are lost.
void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// An EXIF APP1 segment holding one orientation.
Bytes exif_segment(unsigned orientation) {
  // A big-endian TIFF header whose directory starts at offset 8 and has one entry: tag 0x0112,
  // type 3 (a 16-bit number), count 1. The value comes next.
  Bytes tiff{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1};
  put16(tiff, orientation);
  // Two bytes pad the value to its four-byte field, and four zero bytes say that no further
  // directory follows. The block is then 18 + 2 + 6 = 26 bytes.
  tiff.insert(tiff.end(), {0, 0, 0, 0, 0, 0});
  Bytes b{0xFF, 0xE1};
  // The length counts its own two bytes, the six of the Exif prefix and the TIFF block, but not
  // the marker: 2 + 6 + 26 = 34.
  put16(b, static_cast<unsigned>(2 + 6 + tiff.size()));
  b.insert(b.end(), {'E', 'x', 'i', 'f', 0, 0});
  b.insert(b.end(), tiff.begin(), tiff.end());
  return b;
}

// A JPEG header alone: SOI, optional APP1 EXIF with an orientation, optional APP14 Adobe, a
// frame header, an SOS without scan data. The writer refuses it whatever its fields say.
Bytes jpeg_header(unsigned width, unsigned height, unsigned components, unsigned precision = 8,
                  unsigned orientation = 0, bool adobe = false, bool frame = true) {
  Bytes b{0xFF, 0xD8};
  // Zero is no EXIF orientation, so it stands for leaving the segment out.
  if (orientation != 0) {
    const Bytes exif = exif_segment(orientation);
    b.insert(b.end(), exif.begin(), exif.end());
  }
  if (adobe) {
    // The length 14 covers itself, the five letters, a two-byte version, four flag bytes and the
    // transform byte, which is 0 here.
    b.insert(b.end(), {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});
  }
  if (frame) {
    b.insert(b.end(), {0xFF, 0xC0});
    // Eight bytes are the length itself, precision, height, width and component count; each
    // component adds three. Three components give 17.
    put16(b, 8 + 3 * components);
    b.push_back(static_cast<std::uint8_t>(precision));
    // A frame header stores height before width, the reverse of this function's parameters.
    put16(b, height);
    put16(b, width);
    b.push_back(static_cast<std::uint8_t>(components));
    // Each component gets an identifier from 1, sampling factors 1 x 1 and quantization table 0.
    for (unsigned c = 0; c < components; ++c) b.insert(b.end(), {static_cast<std::uint8_t>(c + 1), 0x11, 0});
  }
  // The scan header has length 2, so it names no components, and the end marker follows at once.
  b.insert(b.end(), {0xFF, 0xDA, 0, 2, 0xFF, 0xD9});
  return b;
}

// A whole JPEG of one grey, written by libjpeg: gray, YCbCr or CMYK (with an Adobe segment when
// asked), and an EXIF orientation segment right after SOI when one is given.
Bytes jpeg_picture(unsigned width, unsigned height, unsigned components, unsigned orientation = 0, bool adobe = false) {
  // One row serves the whole picture: the callback returns the same pointer for each y, so the row
  // has to outlive the jpeg_file call.
  const Bytes row(std::size_t{width} * components, 128);
  Bytes file = testsupport::jpeg_file(
      {width, height, static_cast<int>(components), [&](std::uint32_t) { return row.data(); }, adobe});
  if (orientation != 0) {
    const Bytes exif = exif_segment(orientation);
    // Offset 2 is just past the SOI marker, which has to stay first in the file.
    file.insert(file.begin() + 2, exif.begin(), exif.end());
  }
  return file;
}

// Where the bytes hold the frame header's height and width (after FF C0, the length and the
// precision), or 0 when there is none.
std::size_t frame_sizes_at(const Bytes& jpeg) {
  // This is a plain byte search from behind SOI, and it finds baseline frames (C0) alone. The
  // bound keeps all four size bytes, i + 5 to i + 8, inside the data. A match returns at least 7,
  // so 0 is free to mean that nothing was found.
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return i + 5;
  return 0;
}

// Gives the offset of the FF that opens the first SOS marker, or 0 when there is none. Cutting a
// file at this offset keeps its tables and frame header and drops the scan header with its data.
// Like frame_sizes_at, it searches bytes and does not walk the segments.
std::size_t scan_at(const Bytes& jpeg) {
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i;
  return 0;
}

// Built from a byte range, so zero bytes in stream data do not end the text and a search reaches
// what lies behind them.
std::string pdf_text(const Bytes& pdf) { return std::string(pdf.begin(), pdf.end()); }

// Cuts out the first run from "q " to the next " Q", both included. This needs the page content to
// be stored uncompressed and to come before other bytes that read "q ". With several pages it
// gives the first match alone.
std::string content_of(const Bytes& pdf) {
  const std::string text = pdf_text(pdf);
  const auto start = text.find("q ");
  const auto end = text.find(" Q", start);
  return start == std::string::npos ? std::string() : text.substr(start, end + 2 - start);
}

// Converts pictures that are expected to succeed. A refusal is recorded as a failure with its
// message, and the caller gets empty bytes to search instead of reading a result that is not
// there.
Bytes made(std::vector<Bytes> pictures, float margin, ImagePageSize size) {
  auto pdf = images_to_pdf(pictures, margin, size);
  EXPECT_TRUE(pdf) << (pdf ? "" : pdf.error().message());
  return pdf ? *pdf : Bytes{};
}

// At most four decimals are kept and trailing zeros go, along with a bare point. A negative number
// that rounds to zero loses its sign too, so the last case gives "0" and not "-0".
TEST(FromImages, NumbersInThePlacement) {
  EXPECT_EQ(format_f32_short(2.5f), "2.5");
  EXPECT_EQ(format_f32_short(36.0f), "36");
  EXPECT_EQ(format_f32_short(105.16551f), "105.1655");
  EXPECT_EQ(format_f32_short(-0.00001f), "0");
}

// The cm operator maps the unit square, in which a PDF image is drawn, to its place on the page,
// so an upright picture has its drawn width and height as first and fourth numbers and its lower
// left corner as the last two. On A4 and Letter the page takes the picture's direction, and the
// picture is scaled to fit inside the margins and centred.
TEST(FromImages, PagesAndPlacements) {
  struct Case {
    const char* what;
    Bytes picture;
    float margin;
    ImagePageSize size;
    const char* content;
    const char* media_box;
  };
  // For A4 landscape the room is 841.89 - 72 = 769.89 wide, so 1000 x 500 pixels scale to 769.89 x
  // 384.945, and (595.276 - 384.945) / 2 = 105.1655 centres it. Own-size pages ignore the margin,
  // and their long side stops at 14400: 30000 x 300 scales by 0.48. A margin of 500 becomes 612 /
  // 3 = 204, leaving 204 in the width; a negative one counts as 0. Orientation 6 swaps the page's
  // sides, and its matrix sends the picture's top left corner to the page's top right.
  const Case cases[] = {
      {"a4 landscape", jpeg_picture(1000, 500, 3), 36, ImagePageSize::A4,
       "q 769.89 0 0 384.945 36 105.1655 cm /Im0 Do Q", "/MediaBox [0 0 841.89 595.276]"},
      {"letter", jpeg_picture(800, 600, 3), 36, ImagePageSize::Letter, "q 720 0 0 540 36 36 cm /Im0 Do Q",
       "/MediaBox [0 0 792.0 612.0]"},
      {"own size", jpeg_picture(640, 480, 1), 36, ImagePageSize::Image, "q 640 0 0 480 0 0 cm /Im0 Do Q",
       "/MediaBox [0 0 640.0 480.0]"},
      {"capped", jpeg_picture(30000, 300, 3), 0, ImagePageSize::Image, "q 14400 0 0 144 0 0 cm /Im0 Do Q",
       "/MediaBox [0 0 14400.0 144.0]"},
      {"margin at most a third", jpeg_picture(100, 100, 3), 500, ImagePageSize::Letter,
       "q 204 0 0 204 204 294 cm /Im0 Do Q", "/MediaBox [0 0 612.0 792.0]"},
      {"negative margin", jpeg_picture(100, 100, 3), -10, ImagePageSize::Letter, "q 612 0 0 612 0 90 cm /Im0 Do Q",
       "/MediaBox [0 0 612.0 792.0]"},
      {"orientation 6", jpeg_picture(4000, 3000, 3, 6), 0, ImagePageSize::Image, "q 0 -4000 3000 0 0 4000 cm /Im0 Do Q",
       "/MediaBox [0 0 3000.0 4000.0]"},
  };
  for (const auto& c : cases) {
    const Bytes pdf = made({c.picture}, c.margin, c.size);
    EXPECT_EQ(content_of(pdf), c.content) << c.what;
    EXPECT_NE(pdf_text(pdf).find(c.media_box), std::string::npos) << c.what << "\n" << pdf_text(pdf).substr(0, 900);
  }
  // The turn lives in the matrix alone: the image object keeps the stored size, as its JPEG data
  // is not turned.
  const std::string rotated = pdf_text(made({jpeg_picture(4000, 3000, 3, 6)}, 0, ImagePageSize::Image));
  EXPECT_NE(rotated.find("/Width 4000 /Height 3000"), std::string::npos);
}

TEST(FromImages, JpegColourSpacesAndDecode) {
  // Adobe CMYK files store inverted inks, and the Decode array turns each of the four channels
  // back. Without the Adobe segment the values are taken as they are, so the next file must have
  // no Decode.
  std::string cmyk = pdf_text(made({jpeg_picture(10, 10, 4, 0, true)}, 0, ImagePageSize::Image));
  EXPECT_NE(cmyk.find("/ColorSpace /DeviceCMYK"), std::string::npos);
  EXPECT_NE(cmyk.find("/Decode [1 0 1 0 1 0 1 0]"), std::string::npos);
  std::string plain = pdf_text(made({jpeg_picture(10, 10, 4)}, 0, ImagePageSize::Image));
  EXPECT_EQ(plain.find("/Decode"), std::string::npos);
  EXPECT_NE(pdf_text(made({jpeg_picture(10, 10, 1)}, 0, ImagePageSize::Image)).find("/DeviceGray"), std::string::npos);
}

TEST(FromImages, PngTransparencyMakesASoftMask) {
  // There is an alpha channel, but each value in it is 255. The mask depends on the alpha values,
  // not on the channel being present.
  Bytes opaque(4 * 4 * 4, 255);
  auto rgba = images::encode_png(opaque, 4, 4, 4);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(pdf_text(made({*rgba}, 0, ImagePageSize::Image)).find("/SMask"), std::string::npos);
  // Grey and alpha alternate, so index 1 is the alpha of the first pixel. The other pixels keep
  // alpha 200, which is not opaque either.
  Bytes gray(4 * 4 * 2, 200);
  gray[1] = 0;  // one transparent pixel
  auto ga = images::encode_png(gray, 4, 4, 2);
  ASSERT_TRUE(ga);
  const std::string text = pdf_text(made({*ga}, 0, ImagePageSize::Image));
  EXPECT_NE(text.find("/SMask"), std::string::npos);
  // A grey picture with alpha stays grey in the PDF and is not widened to RGB.
  EXPECT_EQ(text.find("/DeviceRGB"), std::string::npos);
}

// One bad picture refuses the whole export, and the message gives its place counted from 1. Good
// pictures are put before some of the bad ones to show that the number follows the position.
TEST(FromImages, Refusals) {
  auto png = images::encode_png(Bytes(3 * 4 * 4, 9), 4, 4, 3);
  ASSERT_TRUE(png);
  // The PNG signature takes 8 bytes and its IHDR chunk 25, so 40 bytes end inside the header of
  // the following chunk, before any pixel data.
  const Bytes truncated(png->begin(), png->begin() + 40);
  const Bytes good = jpeg_picture(10, 10, 3);
  // A 64×48 picture whose frame header claims 65535×65535: its data fills a corner.
  Bytes claims_more = jpeg_picture(64, 48, 3);
  const std::size_t sizes = frame_sizes_at(claims_more);
  // A zero here would make the fill below overwrite the start of the file instead of the sizes.
  ASSERT_NE(sizes, 0u);
  // Four FF bytes cover height and width together, making each 65535.
  std::fill_n(claims_more.begin() + static_cast<std::ptrdiff_t>(sizes), 4, 0xFF);
  // The same picture ended before its scan.
  const Bytes whole = jpeg_picture(64, 48, 3);
  Bytes no_scan(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(scan_at(whole)));
  // An end marker closes the file again, so what it lacks is the scan and not a proper ending.
  no_scan.insert(no_scan.end(), {0xFF, 0xD9});
  // Scan data that ends within the first row of blocks of its frame.
  const Bytes wide = jpeg_picture(2048, 48, 3);
  // Of the 40 bytes kept from the SOS marker on, the scan header of three components takes 14.
  // That leaves 26 bytes of coded data for rows 2048 pixels wide.
  const Bytes first_blocks(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(scan_at(wide) + 40));
  struct Case {
    const char* what;
    std::vector<Bytes> pictures;
    const char* message;
  };
  const Case cases[] = {
      {"none", {}, "there is nothing to export"},
      {"one byte", {good, Bytes{0xFF}}, "picture 2 is not a JPEG or PNG that can go into a PDF"},
      {"GIF",
       {Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}},
       "picture 1 is not a JPEG or PNG that can go into a PDF"},
      {"truncated PNG third", {good, *png, truncated}, "picture 3 is not a JPEG or PNG that can go into a PDF"},
      {"12-bit JPEG", {jpeg_header(10, 10, 3, 12)}, "picture 1 is not a JPEG or PNG that can go into a PDF"},
      {"two components", {jpeg_header(10, 10, 2)}, "picture 1 is not a JPEG or PNG that can go into a PDF"},
      {"no frame header",
       {jpeg_header(10, 10, 3, 8, 0, false, false)},
       "picture 1 is not a JPEG or PNG that can go into a PDF"},
      {"a header that claims 65535×65535 on a 64×48 picture",
       {good, claims_more},
       "picture 2 is not a JPEG or PNG that can go into a PDF"},
      {"a frame header and no scan data",
       {jpeg_header(640, 480, 3)},
       "picture 1 is not a JPEG or PNG that can go into a PDF"},
      {"tables and frame of a picture, then its end",
       {good, good, no_scan},
       "picture 3 is not a JPEG or PNG that can go into a PDF"},
      {"scan data that does not cross the frame once",
       {first_blocks},
       "picture 1 is not a JPEG or PNG that can go into a PDF"},
  };
  for (const auto& c : cases) {
    auto pdf = images_to_pdf(c.pictures, 36, ImagePageSize::A4);
    // Fatal, because the next line reads the error, which exists only after a refusal.
    ASSERT_FALSE(pdf) << c.what;
    EXPECT_EQ(pdf.error().message(), c.message) << c.what;
  }
}

// A picture of two halves, dark above and light below, 64 × 64, as libjpeg writes it.
Bytes halves_picture(bool progressive) {
  // The halves meet at row 32, a multiple of both 8 and 16, so no coding block mixes dark and
  // light whether or not the colour is subsampled.
  Bytes dark(64 * 3, 40), light(64 * 3, 220);
  return testsupport::jpeg_file(
      {64, 64, 3, [&](std::uint32_t y) { return y < 32 ? dark.data() : light.data(); }, false, false, 90, progressive});
}

// The grey level (0..255) mupdf draws at a point of the page at 72 dpi, the page being the picture.
int drawn_grey(const fs::path& pdf, const fs::path& dir, int x, int y) {
  // At 72 dpi a point is one pixel, so on an own-size page x and y are the picture's own pixel
  // coordinates, with y counted from the top. Each call draws the page anew over the same d.png.
  auto drawn = run_command({"mutool", "draw", "-q", "-r", "72", "-o", (dir / "d.png").string(), pdf.string()});
  EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
  auto probed =
      run_command({"/usr/bin/python3", "-c",
                   "import sys\nfrom PIL import Image\n"
                   "print(Image.open(sys.argv[1]).convert('L').getpixel((int(sys.argv[2]), int(sys.argv[3]))))",
                   (dir / "d.png").string(), std::to_string(x), std::to_string(y)});
  EXPECT_EQ(probed.exit_code, 0) << probed.err;
  // The failed exit code is already recorded above; -1 just keeps std::stoi away from output that
  // holds no number.
  return probed.exit_code == 0 ? std::stoi(probed.out) : -1;
}

// Files that merely end early are accepted, unlike those in Refusals whose data does not fill one
// row of blocks. The result must be a valid PDF in which the part that was stored can be seen.
TEST(FromImages, JpegsThatEndEarlyAreDrawnAsReadersDrawThem) {
  TempDir dir;
  const Bytes baseline = halves_picture(false);
  const Bytes progressive = halves_picture(true);
  // Makes sure that the two bytes without_end removes are the end marker and not scan data.
  ASSERT_EQ(Bytes(baseline.end() - 2, baseline.end()), (Bytes{0xFF, 0xD9}));
  const auto without_end = [](const Bytes& b) { return Bytes(b.begin(), b.end() - 2); };
  // Cut three quarters of the way through the scan data: the dark half is all there.
  const std::size_t scan = scan_at(baseline);
  // The fraction is taken of the bytes from the SOS marker to the end of the file, so tables and
  // headers stay complete whatever their size.
  const Bytes truncated(baseline.begin(),
                        baseline.begin() + static_cast<std::ptrdiff_t>(scan + (baseline.size() - scan) * 3 / 4));
  struct Case {
    const char* what;
    Bytes picture;
    bool whole;  // the light half is drawn too
  };
  const Case cases[] = {
      {"no end marker", without_end(baseline), true},
      {"truncated in its scan data", truncated, false},
      {"progressive, no end marker", without_end(progressive), true},
  };
  for (const Case& c : cases) {
    auto pdf = images_to_pdf(std::vector<Bytes>{c.picture}, 0, ImagePageSize::Image);
    ASSERT_TRUE(pdf) << c.what << ": " << pdf.error().message();
    const fs::path file = dir / "made.pdf";
    testsupport::write_bytes(file, *pdf);
    EXPECT_TRUE(testsupport::passes_qpdf_check(file)) << c.what;
    // Row 8 lies well inside the dark half, whose samples are 40; row 56 below lies in the light
    // half, with 220. The limits 80 and 180 leave room for JPEG loss. For the truncated file the
    // light half is not probed, since its rows are partly missing.
    EXPECT_LT(drawn_grey(file, dir.path(), 32, 8), 80) << c.what;
    if (c.whole) {
      EXPECT_GT(drawn_grey(file, dir.path(), 32, 56), 180) << c.what;
    }
  }
}

// ---- Against independent tools, on the corpus pictures.

const char* kPictures[] = {"ocrmypdf-baiona_alpha.png",       "ocrmypdf-baiona_cmyk.jpg", "ocrmypdf-baiona_color.jpg",
                           "ocrmypdf-baiona_colormapped.png", "ocrmypdf-typewriter.png",  "pikepdf-28fish.jpg",
                           "pikepdf-congress_im0.jpg",        "pikepdf-pike-cartoon.png", "samplefiles-smile.png"};

// Mean absolute difference between two pictures over white (Pillow), their sizes checked too;
// the second one is EXIF-transposed first when asked.
std::string mean_difference(const fs::path& a, const fs::path& b, bool transpose = false) {
  // The script prints either the word sizes with both sizes, or the mean difference over the three
  // colour channels on a scale of 0 to 255, and exits with 0 in both cases. Pictures with alpha or
  // a palette go straight to RGBA, which keeps their transparency; others, such as CMYK, pass
  // through RGB first.
  auto compared = run_command({"/usr/bin/python3", "-c", R"(
import sys
from PIL import Image, ImageChops, ImageOps, ImageStat
def flat(path, transpose):
    im = Image.open(path)
    if transpose == '1':
        im = ImageOps.exif_transpose(im)
    im = im.convert('RGBA') if im.mode in ('RGBA', 'LA', 'P') else im.convert('RGB').convert('RGBA')
    white = Image.new('RGBA', im.size, (255, 255, 255, 255))
    return Image.alpha_composite(white, im).convert('RGB')
x = flat(sys.argv[1], '0'); y = flat(sys.argv[2], sys.argv[3])
if x.size != y.size:
    print('sizes', x.size, y.size); sys.exit(0)
print('%.3f' % (sum(ImageStat.Stat(ImageChops.difference(x, y)).mean) / 3))
)",
                               a.string(), b.string(), transpose ? "1" : "0"});
  EXPECT_EQ(compared.exit_code, 0) << compared.err;
  return compared.out;
}

// Pictures of different size count as 999, above each limit the tests compare with, so a wrong
// page size fails the same check as wrong pixels.
double as_number(const std::string& text) { return text.rfind("sizes", 0) == 0 ? 999 : std::stod(text); }

TEST(FromImages, CorpusPicturesMakeCleanFiles) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  TempDir dir;
  std::vector<Bytes> all;
  // The order of kPictures fixes the rest of the test: entry i is page i + 1, and the lists and
  // file names below rely on it.
  for (const char* name : kPictures)
    all.push_back(testsupport::read_bytes(testsupport::corpus_dir() / "images" / name));
  for (auto size : {ImagePageSize::Image, ImagePageSize::A4, ImagePageSize::Letter}) {
    // The name carries the enumerator's number. The steps after this loop read all-0.pdf as the
    // file with own-size pages, so ImagePageSize::Image has to be 0.
    const fs::path file = dir / ("all-" + std::to_string(static_cast<int>(size)) + ".pdf");
    testsupport::write_bytes(file, made(all, 36, size));
    EXPECT_TRUE(testsupport::passes_qpdf_check(file));
    auto info = run_command({"pdfinfo", file.string()});
    EXPECT_NE(info.out.find("PDF version:     1.7"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Pages:           9"), std::string::npos);
    // The file must have a cross-reference stream and no classic table. The line feed in front of
    // xref in the second search keeps it from matching the word startxref.
    EXPECT_NE(pdf_text(testsupport::read_bytes(file)).find("/Type /XRef"), std::string::npos);
    EXPECT_EQ(pdf_text(testsupport::read_bytes(file)).find("\nxref\n"), std::string::npos);
    auto sizes = run_command({"pdfinfo", "-f", "1", "-l", "9", file.string()});
    if (size == ImagePageSize::A4) {
      // The corpus has upright and sideways pictures, so both directions of A4 must occur in one
      // file.
      EXPECT_NE(sizes.out.find("595.276 x 841.89 pts (A4)"), std::string::npos);
      EXPECT_NE(sizes.out.find("841.89 x 595.276 pts (A4)"), std::string::npos);
    }
    if (size == ImagePageSize::Letter) {
      EXPECT_NE(sizes.out.find("792 x 612 pts (letter)"), std::string::npos);
    }
  }

  // pdfimages -list: sizes, colour spaces and soft masks, picture by picture.
  auto listed = run_command({"pdfimages", "-list", (dir / "all-0.pdf").string()});
  ASSERT_EQ(listed.exit_code, 0);
  // baiona_alpha's alpha is opaque throughout: no soft mask.
  const char* expected[] = {
      "1     0 image     640   682  rgb     3   8  image  no", "2     1 image     640   682  cmyk    4   8  jpeg   no",
      "3     2 image     640   682  rgb     3   8  jpeg   no", "4     3 image     640   682  rgb     3   8  image  no",
      "5     4 image    4000  2864  rgb     3   8  image  no", "6     5 image     424   712  rgb     3   8  jpeg   no",
      "7     6 image     330   502  rgb     3   8  jpeg   no", "8     7 image     640   304  rgb     3   8  image  no",
      "8     8 smask     640   304  gray    1   8  image  no", "9     9 image      16    16  rgb     3   8  image  no"};
  // Each row is searched as exact text, column spacing included.
  for (const char* line : expected) EXPECT_NE(listed.out.find(line), std::string::npos) << line << "\n" << listed.out;

  // JPEG streams are the files byte for byte; PNG samples and alpha are the pictures'.
  auto extracted = run_command({"pdfimages", "-j", "-png", (dir / "all-0.pdf").string(), (dir / "x").string()});
  ASSERT_EQ(extracted.exit_code, 0);
  EXPECT_EQ(testsupport::read_bytes(dir / "x-002.jpg"), all[2]);
  EXPECT_EQ(testsupport::read_bytes(dir / "x-005.jpg"), all[5]);
  EXPECT_EQ(testsupport::read_bytes(dir / "x-006.jpg"), all[6]);
  // The CMYK picture is fetched by object number, with its stream left undecoded. This ties the
  // test to the order in which objects are written: one more object ahead of it would move it away
  // from 5.
  auto raw = run_command({"qpdf", "--show-object=5", "--raw-stream-data", (dir / "all-0.pdf").string()});
  EXPECT_EQ(Bytes(raw.out.begin(), raw.out.end()), all[1]);
  // PNG storage is lossless, so these comparisons ask for equal bytes and allow no tolerance. The
  // pictures are compared as RGB, and the cartoon's alpha separately against the extracted mask.
  auto png_pixels = run_command({"/usr/bin/python3", "-c", R"(
import sys
from PIL import Image
d = sys.argv[1]; c = sys.argv[2]
def same(a, b, mode):
    return Image.open(a).convert(mode).tobytes() == Image.open(b).convert(mode).tobytes()
print(same(d + '/x-000.png', c + '/ocrmypdf-baiona_alpha.png', 'RGB'),
      same(d + '/x-003.png', c + '/ocrmypdf-baiona_colormapped.png', 'RGB'),
      same(d + '/x-004.png', c + '/ocrmypdf-typewriter.png', 'RGB'),
      same(d + '/x-007.png', c + '/pikepdf-pike-cartoon.png', 'RGB'),
      Image.open(d + '/x-008.png').tobytes() == Image.open(c + '/pikepdf-pike-cartoon.png').getchannel('A').tobytes(),
      same(d + '/x-009.png', c + '/samplefiles-smile.png', 'RGB'))
)",
                                 dir.path().string(), (testsupport::corpus_dir() / "images").string()});
  EXPECT_EQ(png_pixels.out, "True True True True True True\n") << png_pixels.err;

  // Rendered at 72 dpi, "image" pages are the pictures, over white, by poppler and by mupdf.
  // (poppler's pixels come from its Cairo backend: its Splash one, pdftoppm's, resamples a
  // picture drawn at one pixel per pixel with a fraction of a pixel's blur.)
  auto sized = run_command(
      {"pdftoppm", "-r", "72", "-f", "9", "-l", "9", "-png", (dir / "all-0.pdf").string(), (dir / "s").string()});
  ASSERT_EQ(sized.exit_code, 0);
  // Checks the page size alone: a result that does not start with sizes means that both pictures
  // measure the same, and the difference itself is ignored.
  EXPECT_EQ(
      mean_difference(dir / "s-9.png", testsupport::corpus_dir() / "images/samplefiles-smile.png").rfind("sizes", 0),
      std::string::npos);
  auto rendered = run_command({"pdftocairo", "-r", "72", "-png", (dir / "all-0.pdf").string(), (dir / "r").string()});
  ASSERT_EQ(rendered.exit_code, 0);
  auto drawn =
      run_command({"mutool", "draw", "-q", "-r", "72", "-o", (dir / "m%d.png").string(), (dir / "all-0.pdf").string()});
  ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
  // Page files count from 1 and kPictures from 0. With nine pages the renderers add no leading
  // zeros to the names.
  for (int i = 0; i < 9; ++i) {
    if (i == 1) continue;  // CMYK: compared with its colour twin below
    const fs::path picture = testsupport::corpus_dir() / "images" / kPictures[i];
    EXPECT_LE(as_number(mean_difference(dir / ("r-" + std::to_string(i + 1) + ".png"), picture)), 2.0) << kPictures[i];
    EXPECT_LE(as_number(mean_difference(dir / ("m" + std::to_string(i + 1) + ".png"), picture)), 2.0) << kPictures[i];
  }
  // Page 2 shows the CMYK picture and page 3 the RGB one of the same subject. Converting the inks
  // to RGB shifts the colours, hence a limit of 12 instead of 2.
  EXPECT_LE(as_number(mean_difference(dir / "r-2.png", dir / "r-3.png")), 12.0);
}

TEST(FromImages, ExifOrientationsAsPillowTransposes) {
  TempDir dir;
  // An asymmetric picture: a dark corner at the top left, a stripe along the top.
  const std::uint32_t w = 60, h = 40;
  Bytes rgb(w * h * 3, 255);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Red takes v and the other two channels 255 - v / 2: the corner is (0, 255, 255), the
      // stripe (120, 195, 195) and the rest (240, 135, 135). With the unequal sides, this makes
      // the eight orientations differ from one another, so a wrong turn or mirroring shows up.
      std::uint8_t v = (x < 20 && y < 15) ? 0 : (y < 5 ? 120 : 240);
      for (int c = 0; c < 3; ++c) rgb[(y * w + x) * 3 + c] = static_cast<std::uint8_t>(c == 0 ? v : 255 - v / 2);
    }
  auto base = images::encode_jpeg(rgb, w, h, 3, 95, 72);
  ASSERT_TRUE(base);
  testsupport::write_bytes(dir / "base.jpg", *base);
  std::vector<Bytes> pictures;
  for (int o = 1; o <= 8; ++o) {
    const fs::path file = dir / ("o" + std::to_string(o) + ".jpg");
    // Each file has the same picture data and differs in its tag. With -n the orientation is given
    // as a number and not as a description.
    auto tagged = run_command({"exiftool", "-q", "-n", "-Orientation=" + std::to_string(o), "-o", file.string(),
                               (dir / "base.jpg").string()});
    ASSERT_EQ(tagged.exit_code, 0) << tagged.err;
    pictures.push_back(testsupport::read_bytes(file));
  }
  // Page o holds orientation o, since the files were added in that order.
  testsupport::write_bytes(dir / "o.pdf", made(pictures, 0, ImagePageSize::Image));
  EXPECT_TRUE(testsupport::passes_qpdf_check(dir / "o.pdf"));
  auto rendered = run_command({"pdftocairo", "-r", "72", "-png", (dir / "o.pdf").string(), (dir / "p").string()});
  ASSERT_EQ(rendered.exit_code, 0);
  for (int o = 1; o <= 8; ++o) {
    // Pillow turns the tagged JPEG by its tag, while the rendered page is compared as drawn.
    // Orientations 5 to 8 swap the sides, so their pages must be 40 x 60; a page left at 60 x 40
    // would count as 999.
    EXPECT_LE(as_number(mean_difference(dir / ("p-" + std::to_string(o) + ".png"),
                                        dir / ("o" + std::to_string(o) + ".jpg"), true)),
              2.0)
        << "orientation " << o;
  }
}

}  // namespace
}  // namespace vellum::convert
