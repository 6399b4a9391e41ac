// Scanned pages under an OCR text layer, their images in the codings and colour spaces scans
// come in (JBIG2, JPEG 2000, CMYK JPEG, Lab, 16 bits, ...): one word redacted, the image's
// covered samples overwritten and every other sample left as it was. Judged by other readers:
// pdftotext and a qpdf --qdf search for the word, poppler's images (pdfimages) and its drawing
// of the page (pdftoppm) outside the area. And hostile headers that would make the decoders
// take gigabytes.
#include <gtest/gtest.h>

#include <openjpeg.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "jbig2_decode.hpp"
#include "jpx_decode.hpp"
#include "redact_fixtures.hpp"
#include "vellum/images/png.hpp"
#include "vellum/pdf/compression.hpp"
#include "vellum/redact/page.hpp"
#include "vellum/redact/pixels.hpp"
#include "vellum/redact/xobjects.hpp"
#include "vellum/testsupport/bounded.hpp"
#include "vellum/testsupport/pixels.hpp"

namespace vellum::redact {
namespace {

namespace fs = std::filesystem;
namespace ts = vellum::testsupport;

// --- JBIG2 data: a generic region coded by the MQ arithmetic coder (T.88 annex E) ------------

struct MqState {
  std::uint8_t index = 0;
  std::uint8_t mps = 0;
};

class MqCoder {
 public:
  void encode(std::uint32_t context, int bit) {
    static constexpr struct {
      std::uint16_t qe;
      std::uint8_t nmps, nlps, swap;
    } kTable[] = {
        {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
        {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
        {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
        {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
        {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
        {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
        {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
        {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
        {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
        {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0}};
    MqState& state = states_[context];
    const auto& row = kTable[state.index];
    a_ -= row.qe;
    if (bit == state.mps) {
      if ((a_ & 0x8000) != 0) {
        c_ += row.qe;
        return;
      }
      if (a_ < row.qe) {
        a_ = row.qe;
      } else {
        c_ += row.qe;
      }
      state.index = row.nmps;
    } else {
      if (a_ < row.qe) {
        c_ += row.qe;
      } else {
        a_ = row.qe;
      }
      if (row.swap) state.mps = static_cast<std::uint8_t>(1 - state.mps);
      state.index = row.nlps;
    }
    do {
      a_ = (a_ << 1) & 0xFFFF;
      c_ <<= 1;
      if (--ct_ == 0) byte_out();
    } while ((a_ & 0x8000) == 0);
  }

  // The data, ended by the 0xFF 0xAC marker.
  std::vector<std::uint8_t> finish() {
    const std::uint32_t top = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= top) c_ -= 0x8000;
    c_ <<= ct_;
    byte_out();
    c_ <<= ct_;
    byte_out();
    if (out_.back() != 0xFF) out_.push_back(0xFF);
    out_.push_back(0xAC);
    return {out_.begin() + 1, out_.end()};
  }

 private:
  void byte_out() {
    if (out_.back() == 0xFF) {
      out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
      c_ &= 0xFFFFF;
      ct_ = 7;
      return;
    }
    if (c_ >= 0x8000000) {
      ++out_.back();  // the carry
      if (out_.back() == 0xFF) {
        c_ &= 0x7FFFFFF;
        out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
        c_ &= 0xFFFFF;
        ct_ = 7;
        return;
      }
    }
    out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
    c_ &= 0x7FFFF;
    ct_ = 8;
  }

  std::uint32_t a_ = 0x8000, c_ = 0;
  int ct_ = 12;
  std::vector<std::uint8_t> out_{0};  // a byte before the data, never written out
  std::vector<MqState> states_ = std::vector<MqState>(1 << 16);
};

// A one-bit picture, a sample 1 for black as JBIG2 codes it.
struct Bilevel {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> black;  // one byte a sample
  int at(std::int64_t x, std::int64_t y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0 : black[static_cast<std::size_t>(y) * width + x];
  }
};

void put_be(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(i < 4 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
}

void put_segment(std::vector<std::uint8_t>& out, std::uint32_t number, std::uint8_t type,
                 const std::vector<std::uint8_t>& data, std::uint8_t page = 1) {
  put_be(out, number, 4);
  out.push_back(type);
  out.push_back(0);  // no segments referred to
  out.push_back(page);
  put_be(out, static_cast<std::uint32_t>(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
}

// Embedded JBIG2 data (as JBIG2Decode reads it): a page information segment and an immediate
// generic region of the whole page, template 0 with its nominal adaptive pixels.
std::vector<std::uint8_t> jbig2_page(const Bilevel& picture, std::uint32_t page_width = 0,
                                     std::uint32_t page_height = 0) {
  MqCoder coder;
  for (std::int64_t y = 0; y < picture.height; ++y) {
    for (std::int64_t x = 0; x < picture.width; ++x) {
      const auto p = [&](std::int64_t dx, std::int64_t dy) {
        return static_cast<std::uint32_t>(picture.at(x + dx, y + dy));
      };
      const std::uint32_t context = p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(3, -1) << 4 |
                                    p(2, -1) << 5 | p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 |
                                    p(-3, -1) << 10 | p(2, -2) << 11 | p(1, -2) << 12 | p(0, -2) << 13 |
                                    p(-1, -2) << 14 | p(-2, -2) << 15;
      coder.encode(context, picture.at(x, y));
    }
  }
  std::vector<std::uint8_t> info;
  put_be(info, page_width ? page_width : picture.width, 4);
  put_be(info, page_height ? page_height : picture.height, 4);
  put_be(info, 0, 8);  // resolution unknown
  info.push_back(0);   // flags
  put_be(info, 0, 2);  // not striped
  std::vector<std::uint8_t> region;
  for (std::uint32_t v : {picture.width, picture.height, 0u, 0u}) put_be(region, v, 4);
  region.push_back(0);  // combined by OR
  region.push_back(0);  // arithmetic, template 0, no typical prediction
  for (std::uint8_t v : {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE}) region.push_back(v);
  const std::vector<std::uint8_t> coded = coder.finish();
  region.insert(region.end(), coded.begin(), coded.end());
  std::vector<std::uint8_t> out;
  put_segment(out, 0, 48, info);
  put_segment(out, 1, 38, region);
  return out;
}

// --- JPEG 2000 data through OpenJPEG's encoder, lossless ---------------------------------------

struct JpxSink {
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
};

// Planar samples, one plane a component (its values below 2^precision).
struct JpxPicture {
  std::uint32_t width = 0, height = 0, precision = 8;
  std::vector<std::vector<std::int32_t>> planes;
  OPJ_COLOR_SPACE colour = OPJ_CLRSPC_SRGB;
  int alpha_plane = -1;
  bool codestream = false;  // a bare codestream instead of a JP2 file
};

std::vector<std::uint8_t> jpx_file(const JpxPicture& picture) {
  std::vector<opj_image_cmptparm_t> params(picture.planes.size());
  for (opj_image_cmptparm_t& p : params) {
    std::memset(&p, 0, sizeof p);
    p.dx = p.dy = 1;
    p.w = picture.width;
    p.h = picture.height;
    p.prec = picture.precision;
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(params.size()), params.data(), picture.colour);
  EXPECT_TRUE(image);
  if (!image) return {};
  image->x1 = picture.width;
  image->y1 = picture.height;
  for (std::size_t i = 0; i < picture.planes.size(); ++i) {
    std::copy(picture.planes[i].begin(), picture.planes[i].end(), image->comps[i].data);
    image->comps[i].alpha = static_cast<int>(i) == picture.alpha_plane ? 1 : 0;
  }
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = 0;  // lossless
  parameters.cp_disto_alloc = 1;
  parameters.numresolution = 3;
  opj_codec_t* codec = opj_create_compress(picture.codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  opj_setup_encoder(codec, &parameters, image);
  JpxSink sink;
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  opj_stream_set_user_data(stream, &sink, nullptr);
  opj_stream_set_write_function(stream, [](void* buffer, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
    auto& s = *static_cast<JpxSink*>(user);
    if (s.bytes.size() < s.at + n) s.bytes.resize(s.at + n);
    std::memcpy(s.bytes.data() + s.at, buffer, n);
    s.at += n;
    return n;
  });
  opj_stream_set_skip_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T {
    auto& s = *static_cast<JpxSink*>(user);
    s.at = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(s.at) + n);
    if (s.bytes.size() < s.at) s.bytes.resize(s.at);
    return n;
  });
  opj_stream_set_seek_function(stream, [](OPJ_OFF_T to, void* user) -> OPJ_BOOL {
    auto& s = *static_cast<JpxSink*>(user);
    s.at = static_cast<std::size_t>(to);
    if (s.bytes.size() < s.at) s.bytes.resize(s.at);
    return OPJ_TRUE;
  });
  const bool ok =
      opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
  EXPECT_TRUE(ok);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return sink.bytes;
}

// --- the scanned page --------------------------------------------------------------------------

// The page (300 x 100 pt) draws the scan over all of it, 2 samples a point, and the OCR layer
// (text in render mode 3) over the scan's words; SECRET is redacted.
constexpr std::uint32_t kScanWidth = 600, kScanHeight = 200;
const std::string kOcrLayer = "BT 3 Tr /F1 20 Tf 10 40 Td (ALPHA) Tj 100 0 Td (SECRET) Tj 110 0 Td (OMEGA) Tj ET";
constexpr Area kSecretArea{108, 34, 194, 57};
// The samples the area touches (columns and rows from the top left), and those inside it whole.
constexpr ts::PixelBox kTouchedSamples{216, 86, 388, 132};
constexpr ts::PixelBox kInsideSamples{217, 87, 387, 131};

// Ink of the scanned words: letter-like strokes under each OCR word, rows 76..124 (points
// 38..62 of the page).
bool scan_ink(std::uint32_t x, std::uint32_t y) {
  struct Word {
    std::uint32_t x0, x1, letters;
  };
  static constexpr Word kWords[] = {{20, 150, 5}, {220, 382, 6}, {440, 588, 5}};
  if (y < 76 || y >= 124) return false;
  for (const Word& w : kWords) {
    if (x < w.x0 || x >= w.x1) continue;
    const std::uint32_t cell = (w.x1 - w.x0) / w.letters, at = (x - w.x0) % cell, letter = (x - w.x0) / cell;
    if (at >= cell - 5) return false;  // the space between letters
    const bool stem = at < 6 + letter % 3;
    const bool bar = ((y - 76) / 8 + letter) % 3 == 0;
    return stem || bar;
  }
  return false;
}

struct ScanCase {
  const char* name;
  std::string image;                           // the image XObject's dictionary entries and stream
  std::vector<test::ts::NumberedObject> more;  // other objects it refers to (from 20)
  std::string draw = "q 300 0 0 100 0 0 cm /Im Do Q";
  bool same_images = true;    // pdfimages lists the same images before and after
  bool poppler_draws = true;  // else the page is judged by MuPDF's drawing
  // What pdfimages shows of the first image's fill (no ink: white, or a palette's lightest).
  std::optional<std::array<int, 3>> fill = std::array<int, 3>{255, 255, 255};
};

std::string stream_of(const std::string& entries, const std::vector<std::uint8_t>& data) {
  return "<< " + entries + " /Length ? >>\nstream\n" + std::string(data.begin(), data.end()) + "\nendstream";
}

Bilevel scan_bilevel() {
  Bilevel b{kScanWidth, kScanHeight, std::vector<std::uint8_t>(kScanWidth * kScanHeight)};
  for (std::uint32_t y = 0; y < kScanHeight; ++y)
    for (std::uint32_t x = 0; x < kScanWidth; ++x) b.black[y * kScanWidth + x] = scan_ink(x, y) ? 1 : 0;
  return b;
}

// A paper-coloured scan with a little grain and dark blue words, one plane a component.
JpxPicture colour_scan(std::uint32_t precision = 8) {
  JpxPicture p{kScanWidth, kScanHeight, precision, std::vector<std::vector<std::int32_t>>(3)};
  const std::int32_t top = (1 << precision) - 1;
  for (std::uint32_t y = 0; y < kScanHeight; ++y) {
    for (std::uint32_t x = 0; x < kScanWidth; ++x) {
      const bool ink = scan_ink(x, y);
      const std::int32_t grain = static_cast<std::int32_t>((x * 7 + y * 13) % 9);
      const std::int32_t paper[3] = {236 + grain, 228 + grain, 205 + grain / 2}, blue[3] = {20, 30, 110 + grain};
      for (int c = 0; c < 3; ++c) p.planes[c].push_back((ink ? blue[c] : paper[c]) * top / 255);
    }
  }
  return p;
}

// Every sample of the image inside the area holds one value, whatever was there: the fill, as
// pdfimages shows it in RGB, where given.
void expect_uniform_inside(const fs::path& png, const std::string& what,
                           const std::optional<std::array<int, 3>>& fill) {
  auto pixels = images::decode_png(ts::read_bytes(png));
  ASSERT_TRUE(pixels) << what;
  ASSERT_EQ(pixels->width, kScanWidth) << what;
  const std::size_t n = pixels->channels;
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    return pixels->samples.data() + (std::size_t{y} * kScanWidth + x) * n;
  };
  const auto x0 = static_cast<std::uint32_t>(kInsideSamples.x0), y0 = static_cast<std::uint32_t>(kInsideSamples.y0);
  std::size_t odd = 0;
  for (auto y = y0; y < static_cast<std::uint32_t>(kInsideSamples.y1); ++y)
    for (auto x = x0; x < static_cast<std::uint32_t>(kInsideSamples.x1); ++x)
      odd += std::memcmp(at(x, y), at(x0, y0), n) != 0;
  EXPECT_EQ(odd, 0u) << what << ": samples inside the area that are not the fill";
  if (!fill) return;
  const std::uint8_t* got = at(x0, y0);
  const std::array<int, 3> seen{got[0], got[n > 2 ? 1 : 0], got[n > 2 ? 2 : 0]};
  EXPECT_EQ(seen, *fill) << what << ": the fill inside the area";
}

class ScanImages : public testing::TestWithParam<ScanCase> {};

// Both halves: the word gone from the text and the file, every other word there; poppler's
// images the same outside the samples the area touches and no-ink inside it, its drawing of the
// page the same outside the area widened by 3 px; nothing went whole.
TEST_P(ScanImages, TheCoveredSamplesAloneChange) {
  const ScanCase& c = GetParam();
  std::vector<test::ts::NumberedObject> objects =
      test::one_page(c.draw + "\n" + kOcrLayer, "/Resources << /XObject << /Im 5 0 R >> /Font << /F1 6 0 R >> >>",
                     {{5, c.image}, {6, test::kHelvetica}});
  objects[2].body =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R "
      "/Resources << /XObject << /Im 5 0 R >> /Font << /F1 6 0 R >> >> >>";
  objects.insert(objects.end(), c.more.begin(), c.more.end());
  ts::TempDir dir;
  const fs::path in = dir.path() / "in.pdf", out = dir.path() / "out.pdf";
  const auto bytes = ts::build_pdf(objects);
  ts::write_bytes(in, bytes);
  auto model = doc::doc_load(bytes);
  ASSERT_TRUE(model) << model.error().message();
  const PageArea area{0, kSecretArea};
  auto report = redact_areas_reporting(*model, std::span(&area, 1), {0, 0, 0});
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_TRUE(report->removed_whole.empty()) << c.name << ": the image went whole";
  auto saved = doc::doc_save_full(*model);
  ASSERT_TRUE(saved);
  ts::write_bytes(out, *saved);
  EXPECT_TRUE(ts::passes_qpdf_check(out));

  const std::string text = ts::pdftotext(out);
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  EXPECT_NE(text.find("ALPHA"), std::string::npos) << text;
  EXPECT_NE(text.find("OMEGA"), std::string::npos) << text;
  const fs::path qdf = dir.path() / "qdf.pdf";
  ts::run_command({"qpdf", "--qdf", "--object-streams=disable", out.string(), qdf.string()});
  const auto plain = ts::read_bytes(qdf);
  EXPECT_FALSE(plain.empty());
  EXPECT_EQ(std::search(plain.begin(), plain.end(), std::begin("SECRET"), std::end("SECRET") - 1), plain.end());

  if (c.same_images) {
    for (const auto& [file, stem] : {std::pair{in, "a"}, std::pair{out, "b"}}) {
      auto listed = ts::run_command({"pdfimages", "-png", file.string(), (dir.path() / stem).string()});
      ASSERT_EQ(listed.exit_code, 0) << listed.err;
    }
    for (int i = 0; fs::exists(dir.path() / ("a-00" + std::to_string(i) + ".png")); ++i) {
      const fs::path before = dir.path() / ("a-00" + std::to_string(i) + ".png");
      const fs::path after = dir.path() / ("b-00" + std::to_string(i) + ".png");
      const ts::PixelDiff outside = ts::count_differing_pixels(before, after, {kTouchedSamples});
      EXPECT_EQ(outside.error, "") << c.name;
      EXPECT_EQ(outside.differing, 0u) << c.name << ": image " << i << " changed outside the area";
      EXPECT_GT(ts::count_differing_pixels(before, after).differing, 0u) << c.name << ": image " << i << " unchanged";
      expect_uniform_inside(after, c.name, i == 0 ? c.fill : std::nullopt);
    }
  }
  for (const auto& [file, stem] : {std::pair{in, "pa"}, std::pair{out, "pb"}}) {
    const std::string png = (dir.path() / stem).string();
    auto drawn = c.poppler_draws
                     ? ts::run_command({"pdftoppm", "-r", "144", "-png", "-singlefile", file.string(), png})
                     : ts::run_command({"mutool", "draw", "-q", "-r", "144", "-o", png + ".png", file.string()});
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
  }
  // The area at 2 px a point, widened by 3 px; y from the top.
  const ts::PixelBox widened{kSecretArea.x0 * 2 - 3, (100 - kSecretArea.y1) * 2 - 3, kSecretArea.x1 * 2 + 3,
                             (100 - kSecretArea.y0) * 2 + 3};
  const ts::PixelDiff drawn = ts::count_differing_pixels(dir.path() / "pa.png", dir.path() / "pb.png", {widened});
  EXPECT_EQ(drawn.error, "");
  EXPECT_EQ(drawn.differing, 0u) << c.name << ": the page changed outside the area";
}

// The image kinds and what pdfimages shows of them.
std::vector<ScanCase> scan_cases() {
  const std::string one_bit = "/Type /XObject /Subtype /Image /Width 600 /Height 200 /BitsPerComponent 1";
  const std::string eight_rgb = "/Type /XObject /Subtype /Image /Width 600 /Height 200 /BitsPerComponent 8";
  std::vector<ScanCase> cases;
  cases.push_back({"Jbig2Gray",
                   stream_of(one_bit + " /ColorSpace /DeviceGray /Filter /JBIG2Decode", jbig2_page(scan_bilevel())),
                   {}});
  // Ink painted through a JBIG2 stencil mask (1 for black: Decode turns it round).
  cases.push_back({"Jbig2StencilMask",
                   stream_of("/Type /XObject /Subtype /Image /Width 600 /Height 200 /ImageMask true /Decode [1 0] "
                             "/Filter [/FlateDecode /JBIG2Decode]",
                             *pdf::deflate_bytes(jbig2_page(scan_bilevel()))),
                   {},
                   "q 0.1 0.2 0.6 rg 300 0 0 100 0 0 cm /Im Do Q",
                   true,
                   true,
                   std::nullopt});
  cases.push_back(
      {"JpxRgbFromItsOwnHeader", stream_of(eight_rgb + " /Filter /JPXDecode", jpx_file(colour_scan())), {}});
  JpxPicture gray = colour_scan();
  gray.planes.resize(1);
  gray.colour = OPJ_CLRSPC_GRAY;
  gray.codestream = true;
  cases.push_back(
      {"JpxGrayCodestream", stream_of(eight_rgb + " /ColorSpace /DeviceGray /Filter /JPXDecode", jpx_file(gray)), {}});
  cases.push_back(
      {"Jpx16Bit", stream_of(eight_rgb + " /ColorSpace /DeviceRGB /Filter /JPXDecode", jpx_file(colour_scan(16))), {}});
  // Opacity in the data: where it is 0 the page shows through (poppler 22 draws such data as
  // noise, MuPDF as it is meant).
  JpxPicture with_alpha = colour_scan();
  with_alpha.planes.emplace_back();
  for (std::uint32_t y = 0; y < kScanHeight; ++y)
    for (std::uint32_t x = 0; x < kScanWidth; ++x) with_alpha.planes[3].push_back(x < 40 || y < 20 ? 0 : 255);
  with_alpha.alpha_plane = 3;
  cases.push_back(
      {"JpxOpacityInData",
       stream_of(eight_rgb + " /ColorSpace /DeviceRGB /SMaskInData 1 /Filter /JPXDecode", jpx_file(with_alpha)),
       {},
       "q 0 1 0 rg 0 0 300 100 re f 300 0 0 100 0 0 cm /Im Do Q",
       false,
       false});
  // The layers of a mixed raster scan: a colour foreground shown through a JBIG2 soft mask.
  cases.push_back(
      {"JpxThroughJbig2SoftMask",
       stream_of(eight_rgb + " /ColorSpace /DeviceRGB /SMask 20 0 R /Filter /JPXDecode", jpx_file(colour_scan())),
       {{20, stream_of(one_bit + " /Type /XObject /Subtype /Image /ColorSpace /DeviceGray /Decode [1 0] "
                                 "/Filter /JBIG2Decode",
                       jbig2_page(scan_bilevel()))}},
       "q 1 1 0.8 rg 0 0 300 100 re f 300 0 0 100 0 0 cm /Im Do Q"});
  // CMYK JPEG as Adobe writes it (YCCK, inverted: Decode turns it round).
  std::vector<std::uint8_t> cmyk_row(kScanWidth * 4);
  ts::JpegFixture jpeg{kScanWidth, kScanHeight, 4, [&](std::uint32_t y) {
                         for (std::uint32_t x = 0; x < kScanWidth; ++x) {
                           const bool ink = scan_ink(x, y);
                           const std::uint8_t v[4] = {
                               static_cast<std::uint8_t>(ink ? 40 : 250), static_cast<std::uint8_t>(ink ? 60 : 245),
                               static_cast<std::uint8_t>(ink ? 90 : 235), static_cast<std::uint8_t>(ink ? 30 : 255)};
                           std::copy(v, v + 4, cmyk_row.begin() + x * 4);
                         }
                         return cmyk_row.data();
                       }};
  jpeg.adobe = true;
  jpeg.ycck = true;
  cases.push_back({"CmykJpegInverted",
                   stream_of(eight_rgb + " /ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0] /Filter /DCTDecode",
                             ts::jpeg_file(jpeg)),
                   {}});
  // Lab samples, deflated.
  std::vector<std::uint8_t> lab;
  for (std::uint32_t y = 0; y < kScanHeight; ++y)
    for (std::uint32_t x = 0; x < kScanWidth; ++x)
      lab.insert(lab.end(), {static_cast<std::uint8_t>(scan_ink(x, y) ? 60 : 240),
                             static_cast<std::uint8_t>(scan_ink(x, y) ? 140 : 130),
                             static_cast<std::uint8_t>(scan_ink(x, y) ? 90 : 150)});
  cases.push_back(
      {"LabSamples",
       stream_of(eight_rgb + " /ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>] "
                             "/Filter /FlateDecode",
                 *pdf::deflate_bytes(lab)),
       {}});
  // A palette whose first entry is black, as 4-bit indices.
  cases.push_back({"IndexedFourBits",
                   stream_of("/Type /XObject /Subtype /Image /Width 600 /Height 200 /BitsPerComponent 4 "
                             "/ColorSpace [/Indexed /DeviceRGB 2 <000000 F0E8D0 1E2A70>] /Filter /FlateDecode",
                             *pdf::deflate_bytes([] {
                               std::vector<std::uint8_t> rows(300 * kScanHeight);
                               for (std::uint32_t y = 0; y < kScanHeight; ++y)
                                 for (std::uint32_t x = 0; x < kScanWidth; ++x)
                                   rows[y * 300 + x / 2] |=
                                       static_cast<std::uint8_t>((scan_ink(x, y) ? 2 : 1) << (x % 2 ? 0 : 4));
                               return rows;
                             }())),
                   {},
                   "q 300 0 0 100 0 0 cm /Im Do Q",
                   true,
                   true,
                   std::array<int, 3>{0xF0, 0xE8, 0xD0}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScanImages, testing::ValuesIn(scan_cases()),
                         [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Headers that claim pictures far beyond the decoders' bound, over data that holds almost
// nothing: the image goes whole without the decoder taking the memory the header asks for
// (the run's peak grows by less than the claim, in a child whose address space is limited).
TEST(HostileScanImages, HugeClaimsAreRefusedBeforeTheMemoryIsTaken) {
  const Bilevel tiny{8, 8, std::vector<std::uint8_t>(64)};
  JpxPicture small{64, 64, 8, {std::vector<std::int32_t>(64 * 64, 100)}, OPJ_CLRSPC_GRAY, -1, true};
  std::vector<std::uint8_t> huge_jpx = jpx_file(small);
  // The codestream's SIZ marker holds the sizes: the reference grid and its one tile made
  // 12000 x 12000 (about 550 MiB of samples as OpenJPEG holds them).
  const std::uint8_t siz[] = {0xFF, 0x51};
  auto at = std::search(huge_jpx.begin(), huge_jpx.end(), std::begin(siz), std::end(siz));
  ASSERT_NE(at, huge_jpx.end());
  for (int field : {0, 1, 4, 5}) {  // Xsiz, Ysiz, XTsiz, YTsiz
    const std::uint32_t side = 12000;
    for (int b = 0; b < 4; ++b) at[6 + 4 * field + b] = static_cast<std::uint8_t>(side >> (24 - 8 * b));
  }
  struct Claim {
    const char* what;
    std::string image;
  };
  const Claim claims[] = {
      // A page of 90000 x 90000 (about 1 GB of bits) over an 8 x 8 region.
      {"JBIG2 page", stream_of("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                               "/BitsPerComponent 1 /Filter /JBIG2Decode",
                               jbig2_page(tiny, 90000, 90000))},
      {"JPEG 2000 grid", stream_of("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8 /Filter /JPXDecode",
                                   huge_jpx)},
  };
  for (const Claim& claim : claims) {
    auto model = test::load(test::one_page("q 300 0 0 100 0 0 cm /Im Do Q", "/Resources << /XObject << /Im 5 0 R >> >>",
                                           {{5, claim.image}}));
    const ts::LimitedRun run = ts::run_with_memory_limit(std::uint64_t{3} << 30, [&] {
      rusage before{}, after{};
      getrusage(RUSAGE_SELF, &before);
      auto result = redact_xobject(model, {5, 0}, std::vector<Area>{{0, 0, 0.5, 0.5}}, XObjectKind::Image, 0);
      getrusage(RUSAGE_SELF, &after);
      if (!result || result->outcome != XObjectRedaction::Outcome::CannotRedact) return 2;
      // ru_maxrss is in KiB.
      return after.ru_maxrss - before.ru_maxrss < (std::int64_t{256} << 10) ? 0 : 3;
    });
    if (!run.limited) GTEST_SKIP() << "no address-space limit under the sanitizers";
    EXPECT_TRUE(run.ok()) << claim.what << ": " << run.description();
  }
}

// The decoders' own bound: a picture needing one byte more than the limit is not decoded.
TEST(HostileScanImages, TheDecodersStopAtTheirLimit) {
  const JpxPicture gray{64, 64, 8, {std::vector<std::int32_t>(64 * 64, 100)}, OPJ_CLRSPC_GRAY};
  const std::vector<std::uint8_t> jpx = jpx_file(gray);
  detail::JpxRequest request;
  request.limit = 64 * 64 * 4;  // one component, four bytes a sample
  auto decoded = detail::jpx_decode(jpx, request);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->samples, std::vector<std::uint8_t>(64 * 64, 100));
  request.limit -= 1;
  EXPECT_FALSE(detail::jpx_decode(jpx, request));

  const std::vector<std::uint8_t> jbig2 = jbig2_page(scan_bilevel());
  auto rows = detail::jbig2_decode(jbig2, {}, kScanWidth, kScanHeight, 1 << 20);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), std::size_t{75} * kScanHeight);
  // The page alone takes 15,000 bytes.
  EXPECT_FALSE(detail::jbig2_decode(jbig2, {}, kScanWidth, kScanHeight, 15000));
}

// Real scans whose JBIG2 data draws on dictionaries of symbols in JBIG2Globals, and fax data:
// an area over a few lines of text changes the page inside it only.
class ScanFile : public ts::CorpusFileTest {};

TEST_P(ScanFile, AnAreaChangesTheScanInsideItOnly) {
  if (IsSkipped()) return;
  auto model = doc::doc_load(input_bytes());
  ASSERT_TRUE(model) << model.error().message();
  const PageArea area{0, {150, 400, 420, 470}};
  auto report = redact_areas_reporting(*model, std::span(&area, 1), {0, 0, 0});
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_TRUE(report->removed_whole.empty()) << "the scan went whole";
  auto saved = doc::doc_save_full(*model);
  ASSERT_TRUE(saved);
  ts::write_bytes(output("out.pdf"), *saved);
  EXPECT_TRUE(ts::passes_qpdf_check(input_check(), output("out.pdf")));
  for (const auto& [file, stem] : {std::pair{input(), "a"}, std::pair{output("out.pdf"), "b"}}) {
    auto drawn = ts::run_command(
        {"pdftoppm", "-r", "50", "-png", "-singlefile", "-f", "1", "-l", "1", file.string(), output(stem).string()});
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
  }
  // At 50 dpi, y from the top, widened by 3 px.
  const double k = 50.0 / 72;
  const ts::PixelBox widened{150 * k - 3, (792 - 470) * k - 3, 420 * k + 3, (792 - 400) * k + 3};
  const ts::PixelDiff diff = ts::count_differing_pixels(output("a.png"), output("b.png"), {widened});
  EXPECT_EQ(diff.error, "");
  EXPECT_EQ(diff.differing, 0u) << "the page changed outside the area";
  EXPECT_GT(ts::count_differing_pixels(output("a.png"), output("b.png")).differing, 0u) << "nothing changed inside";
}

INSTANTIATE_TEST_SUITE_P(Corpus, ScanFile, testing::Values("scanned/ocrmypdf-jbig2.pdf", "scanned/ocrmypdf-ccitt.pdf"),
                         ts::corpus_param_name);

}  // namespace
}  // namespace vellum::redact
