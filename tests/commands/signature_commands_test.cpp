// The signature and XFDF commands through the driver: a typed name outlined, placed and read back
// by OCR; the handwriting fonts; image stamps refused without a trace; the signature listing
// against pdfsig on the signed corpus; XFDF exported and imported through files.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "commands_fixture.hpp"
#include "page_pixels.hpp"
#include "vellum/annot/signatures.hpp"
#include "vellum/util/dates.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/page_frame.hpp"
#include "vellum/util/text.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// A blank US Letter page, nothing on it for OCR to read but what a test places.
std::filesystem::path blank_page(const std::filesystem::path& folder) {
  const auto path = folder / "blank.pdf";
  write_bytes(path, build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                               {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}}));
  return path;
}

// fontTools' aspect of the text in the font.
double fonttools_aspect(const std::filesystem::path& font, const std::string& text) {
  const CommandResult r = run_command({"/usr/bin/python3", VELLUM_TYPED_OUTLINE_TOOL, font.string(), text});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return util::parse_f64(r.out.substr(0, r.out.find(' '))).value_or(-1);
}

TEST_F(CommandsTest, ATypedNameIsPlacedAndReadBackByOcr) {
  const auto font = corpus_dir() / "fonts/DejaVuSans.ttf";
  const json typed = driver.ok("outline_typed_signature_cmd",
                               {{"request", {{"fontBase64", base64(read_bytes(font))}, {"text", "Ada"}}}});
  const double aspect = typed.at("aspect").get<double>();
  EXPECT_NEAR(aspect, fonttools_aspect(font, "Ada"), 1e-3);

  const auto path = blank_page(folder.path());
  const auto before = qpdf_check(path);
  const auto handle = handle_of(open(path));
  const json placed = driver.ok("add_vector_signature_cmd", {{"request",
                                                              {{"handle", handle},
                                                               {"pageIndex", 0},
                                                               {"rect", {100, 500, 400, 600}},
                                                               {"signature", typed},
                                                               {"contents", "Signature"}}}});
  EXPECT_NE(handle_of(placed), handle);
  driver.ok("save_document", {{"handle", handle_of(placed)}});
  EXPECT_TRUE(passes_qpdf_check(before, path));

  // The rect's area at 300 dpi: x 100..400, y 500..600 from the bottom of a 792 pt page.
  const double scale = 300.0 / 72;
  const CommandResult shot = run_command(
      {"pdftoppm", "-r", "300", "-png", "-singlefile", "-x", util::format_int(std::lround(90 * scale)), "-y",
       util::format_int(std::lround((792 - 610) * scale)), "-W", util::format_int(std::lround(320 * scale)), "-H",
       util::format_int(std::lround(120 * scale)), path.string(), (folder / "ada").string()});
  ASSERT_EQ(shot.exit_code, 0) << shot.err;
  const CommandResult ocr = run_command({"tesseract", (folder / "ada.png").string(), "-", "--psm", "7"});
  ASSERT_EQ(ocr.exit_code, 0) << ocr.err;
  EXPECT_EQ(std::string(util::trim_white_space(ocr.out)), "Ada");
}

// A letter page turned by /Rotate, blank: shown 792 wide and 612 high.
std::filesystem::path turned_page(const std::filesystem::path& folder, int rotation) {
  const auto path = folder / ("turned-" + util::format_int(rotation) + ".pdf");
  write_bytes(path, build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                               {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " +
                                       util::format_int(rotation) + " >>"}}));
  return path;
}

// The pixels of one colour in a part of a render, by where they lie as the page is shown.
struct Inked {
  int count = 0;
  double x = 0, y = 0;  // their centre, pixels from the left and from the top
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

Inked inked(const PagePixels& page, int x0, int y0, int x1, int y1, bool (*match)(const std::uint8_t*)) {
  Inked out;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (!match(&page.rgb[3 * (static_cast<std::size_t>(y) * page.width + x)])) continue;
      ++out.count;
      out.x += x;
      out.y += y;
      out.left = std::min(out.left, x);
      out.right = std::max(out.right, x);
      out.top = std::min(out.top, y);
      out.bottom = std::max(out.bottom, y);
    }
  }
  if (out.count > 0) {
    out.x /= out.count;
    out.y /= out.count;
  }
  return out;
}

bool dark(const std::uint8_t* p) { return p[0] < 100 && p[1] < 100 && p[2] < 100; }
bool reddish(const std::uint8_t* p) { return p[0] > 180 && p[1] < 90 && p[2] < 90; }
bool bluish(const std::uint8_t* p) { return p[2] > 180 && p[0] < 90 && p[1] < 90; }
bool greenish(const std::uint8_t* p) { return p[1] > 150 && p[0] < 90 && p[2] < 90; }

// Typed, picture and drawn signatures placed on pages of /Rotate 90 and 270 come out as the user
// placed them on the page as shown: poppler's render of the saved file reads the typed name back
// by OCR, shows the picture's left half left and its top strip on top, and the drawing's long
// stroke across.
TEST_F(CommandsTest, SignaturesStandUprightOnTurnedPages) {
  const auto font = corpus_dir() / "fonts/DejaVuSans.ttf";
  const json typed = driver.ok("outline_typed_signature_cmd",
                               {{"request", {{"fontBase64", base64(read_bytes(font))}, {"text", "Ada"}}}});
  // A 40 x 20 picture: a green strip along its top, red on the left below it, blue on the right.
  std::vector<std::uint8_t> picture;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      const std::array<std::uint8_t, 4> pixel = y < 5    ? std::array<std::uint8_t, 4>{0, 200, 0, 255}
                                                : x < 20 ? std::array<std::uint8_t, 4>{230, 0, 0, 255}
                                                         : std::array<std::uint8_t, 4>{0, 0, 230, 255};
      picture.insert(picture.end(), pixel.begin(), pixel.end());
    }
  }
  // Where each goes on the page as shown (points from the lower left): three bands, each 300
  // wide and 150 high, of the picture's and the name's aspect 2.
  const util::Rect typed_shown{60, 420, 360, 570};
  const util::Rect picture_shown{420, 420, 720, 570};
  const util::Rect drawn_shown{60, 60, 360, 210};
  for (const int rotation : {90, 270}) {
    SCOPED_TRACE("Rotate " + util::format_int(rotation));
    const util::PageFrame frame = util::page_frame(rotation, util::Rect{0, 0, 612, 792});
    const auto user = [&](const util::Rect& r) {
      const util::Rect u = frame.user_rect(r);
      return json{u.x0, u.y0, u.x1, u.y1};
    };
    const auto path = turned_page(folder.path(), rotation);
    auto handle = handle_of(open(path));
    handle = handle_of(driver.ok("add_vector_signature_cmd", {{"request",
                                                               {{"handle", handle},
                                                                {"pageIndex", 0},
                                                                {"rect", user(typed_shown)},
                                                                {"signature", typed},
                                                                {"contents", "Signature"}}}}));
    handle = handle_of(driver.ok("add_image_signature_cmd", {{"request",
                                                              {{"handle", handle},
                                                               {"pageIndex", 0},
                                                               {"rect", user(picture_shown)},
                                                               {"width", 40},
                                                               {"height", 20},
                                                               {"rgbaBase64", base64(picture)}}}}));
    // The drawn one as the page sends it: ink whose points are taken from the page as shown to
    // user space, a long stroke along the bottom of its box and a short one up its left side.
    json strokes = json::array();
    for (const auto& stroke : std::vector<std::vector<util::Point>>{{{70, 70}, {350, 70}}, {{70, 70}, {70, 200}}}) {
      json points = json::array();
      for (const util::Point p : stroke) {
        const util::Point u = frame.to_user(p);
        points.push_back({u.x, u.y});
      }
      strokes.push_back(points);
    }
    handle = handle_of(driver.ok("add_annotation_cmd", {{"request",
                                                         {{"handle", handle},
                                                          {"pageIndex", 0},
                                                          {"rect", user(drawn_shown)},
                                                          {"color", {0, 0, 0}},
                                                          {"opacity", 1},
                                                          {"annotation", {{"kind", "ink"}, {"strokes", strokes}}}}}}));
    driver.ok("save_document", {{"handle", handle}});
    EXPECT_TRUE(passes_qpdf_check(path));

    // 72 dpi: a pixel a point, the page as shown 792 x 612.
    const PagePixels page = poppler_page(path, 1, 72);
    ASSERT_EQ(page.width, 792);
    ASSERT_EQ(page.height, 612);
    const auto rows = [&](const util::Rect& r) {
      return std::pair<int, int>(612 - static_cast<int>(r.y1), 612 - static_cast<int>(r.y0));
    };

    // The name: its ink wider than high, and read back by OCR from the band as shown.
    const auto [typed_top, typed_bottom] = rows(typed_shown);
    const Inked name = inked(page, 60, typed_top, 360, typed_bottom, dark);
    ASSERT_GT(name.count, 200);
    EXPECT_GT(name.right - name.left, 3 * (name.bottom - name.top) / 2) << "the name runs across the page";
    const CommandResult shot =
        run_command({"pdftoppm", "-r", "300", "-png", "-singlefile", "-x", util::format_int(50 * 300 / 72), "-y",
                     util::format_int((typed_top - 10) * 300 / 72), "-W", util::format_int(320 * 300 / 72), "-H",
                     util::format_int(170 * 300 / 72), path.string(), (folder.path() / "name").string()});
    ASSERT_EQ(shot.exit_code, 0) << shot.err;
    const CommandResult ocr = run_command({"tesseract", (folder.path() / "name.png").string(), "-", "--psm", "7"});
    ASSERT_EQ(ocr.exit_code, 0) << ocr.err;
    EXPECT_EQ(std::string(util::trim_white_space(ocr.out)), "Ada");

    // The picture: red left of blue, the green strip above both, filling the band across.
    const auto [picture_top, picture_bottom] = rows(picture_shown);
    const Inked red = inked(page, 420, picture_top, 720, picture_bottom, reddish);
    const Inked blue = inked(page, 420, picture_top, 720, picture_bottom, bluish);
    const Inked green = inked(page, 420, picture_top, 720, picture_bottom, greenish);
    ASSERT_GT(red.count, 1000);
    ASSERT_GT(blue.count, 1000);
    ASSERT_GT(green.count, 1000);
    EXPECT_LT(red.x + 100, blue.x) << "the left half is on the left";
    EXPECT_LT(green.y + 40, red.y) << "the top strip is on top";
    EXPECT_LT(green.y + 40, blue.y);
    EXPECT_GT(green.right - green.left, 250) << "the picture fills the band across";

    // The drawing: its long stroke across the bottom, the short one up the left.
    const auto [drawn_top, drawn_bottom] = rows(drawn_shown);
    const Inked ink = inked(page, 60, drawn_top, 360, drawn_bottom, dark);
    ASSERT_GT(ink.count, 100);
    EXPECT_GT(ink.right - ink.left, 250);
    EXPECT_LT(ink.bottom - ink.top, 150);
    EXPECT_LT(ink.x, 60 + 150) << "most of the ink is on the left half";
    EXPECT_GT(ink.y, drawn_top + 75) << "and in the lower half";
    driver.ok("close_document", {{"handle", handle}});
  }
}

TEST_F(CommandsTest, EachHandwritingFontOutlinesAName) {
  const std::filesystem::path fonts = VELLUM_SIGNATURE_FONTS;
  for (const char* file :
       {"dancing-script/400Regular/DancingScript_400Regular.ttf", "great-vibes/400Regular/GreatVibes_400Regular.ttf",
        "caveat/400Regular/Caveat_400Regular.ttf"}) {
    const auto font = fonts / file;
    if (!std::filesystem::exists(font)) GTEST_SKIP() << "web/node_modules lacks " << file << " (npm ci)";
    const json typed = driver.ok("outline_typed_signature_cmd",
                                 {{"request", {{"fontBase64", base64(read_bytes(font))}, {"text", "Ann Example"}}}});
    EXPECT_NEAR(typed.at("aspect").get<double>(), fonttools_aspect(font, "Ann Example"), 1e-3) << file;
    EXPECT_EQ(typed.at("path").get<std::string>().substr(0, 1), "M") << file;
  }
}

TEST_F(CommandsTest, SignatureRequestsRefusedWithoutATrace) {
  const auto handle = handle_of(open(blank_page(folder.path())));
  struct Case {
    const char* command;
    json request;
    json error;
  };
  const json vector = {{"path", "M0 0 L1 1 L0 1 Z"}, {"aspect", 1}};
  for (const Case& c : {
           Case{"add_image_signature_cmd",
                {{"handle", handle},
                 {"pageIndex", 0},
                 {"rect", {0, 0, 10, 10}},
                 {"width", 1},
                 {"height", 1},
                 {"rgbaBase64", "AAAAAA"}},
                {{"Annot", "signature image is not valid base64: Invalid padding"}}},
           Case{"add_image_signature_cmd",
                {{"handle", handle},
                 {"pageIndex", 0},
                 {"rect", {0, 0, 10, 10}},
                 {"width", 2},
                 {"height", 1},
                 {"rgbaBase64", "AAAAAAAAAA=="}},
                {{"Annot", "signature image is 7 bytes, not 2×1 RGBA"}}},
           Case{"add_vector_signature_cmd",
                {{"handle", handle},
                 {"pageIndex", 0},
                 {"rect", {0, 0, 10, 10}},
                 {"signature", {{"path", "m0 0"}, {"aspect", 1}}}},
                {{"Annot", "not a signature path: unexpected 'm'"}}},
           Case{"add_vector_signature_cmd",
                {{"handle", handle},
                 {"pageIndex", 0},
                 {"rect", {0, 0, 10, 10}},
                 {"signature", {{"path", "Z"}, {"aspect", 1}}}},
                {{"Annot", "annotation has no geometry (empty quad/stroke list)"}}},
           Case{"add_vector_signature_cmd",
                {{"handle", handle + 100}, {"pageIndex", 0}, {"rect", {0, 0, 10, 10}}, {"signature", vector}},
                {{"UnknownHandle", handle + 100}}},
           Case{"outline_typed_signature_cmd",
                {{"fontBase64", "AAAAAA"}, {"text", "Ada"}},
                {{"Annot", "signature font is not valid base64: Invalid padding"}}},
           // A name is one line: past 80 characters it is refused before the font is read.
           Case{"outline_typed_signature_cmd",
                {{"fontBase64", base64(read_bytes(corpus_dir() / "fonts/DejaVuSans.ttf"))},
                 {"text", std::string(81, 'a')}},
                {{"Annot", "a typed signature may have at most 80 characters; this one has 81"}}},
       }) {
    EXPECT_EQ(driver.err(c.command, {{"request", c.request}}), c.error) << c.command;
  }
  // The handle still names the untouched document.
  const json again =
      driver.ok("add_vector_signature_cmd",
                {{"request", {{"handle", handle}, {"pageIndex", 0}, {"rect", {0, 0, 10, 10}}, {"signature", vector}}}});
  EXPECT_EQ(driver.err("undo_cmd", {{"handle", handle}}), json({{"UnknownHandle", handle}}));
  driver.ok("undo_cmd", {{"handle", handle_of(again)}});
}

struct PdfsigSignature {
  std::string time, type, ranges;
  bool total = false;
};

std::vector<PdfsigSignature> pdfsig(const std::filesystem::path& file) {
  const std::string tz = "TZ=UTC";
  const CommandResult r = run_command({"env", tz, "pdfsig", "-nocert", "-no-ocsp", file.string()});
  std::vector<PdfsigSignature> out;
  std::size_t pos = 0;
  while (pos < r.out.size()) {
    std::size_t end = r.out.find('\n', pos);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(pos, end - pos);
    pos = end + 1;
    auto value = [&](const char* key) -> std::optional<std::string> {
      const std::string prefix = std::string("  - ") + key + ": ";
      if (line.rfind(prefix, 0) != 0) return std::nullopt;
      return line.substr(prefix.size());
    };
    if (line.rfind("Signature #", 0) == 0) out.emplace_back();
    if (out.empty()) continue;
    if (auto v = value("Signing Time")) out.back().time = *v;
    if (auto v = value("Signature Type")) out.back().type = *v;
    if (auto v = value("Signed Ranges")) out.back().ranges = *v;
    if (line == "  - Total document signed") out.back().total = true;
  }
  return out;
}

// A PDF date as pdfsig shows it in UTC ("Nov 01 2020 00:00:00"); a missing one as time 0.
std::string pdfsig_time(const std::optional<std::string>& pdf_date) {
  std::time_t seconds = 0;
  if (pdf_date) {
    const std::string iso = util::pdf_date_to_iso(*pdf_date).value_or("1970-01-01T00:00:00");
    std::tm tm{};
    tm.tm_year = std::stoi(iso.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(iso.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(iso.substr(8, 2));
    tm.tm_hour = std::stoi(iso.substr(11, 2));
    tm.tm_min = std::stoi(iso.substr(14, 2));
    tm.tm_sec = std::stoi(iso.substr(17, 2));
    seconds = timegm(&tm);
    const std::string zone = iso.substr(19);
    if (zone.size() >= 3 && (zone[0] == '+' || zone[0] == '-')) {
      const int offset =
          std::stoi(zone.substr(1, 2)) * 3600 + (zone.size() >= 6 ? std::stoi(zone.substr(4, 2)) * 60 : 0);
      seconds += zone[0] == '+' ? -offset : offset;
    }
  }
  char text[64];
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::strftime(text, sizeof text, "%b %d %Y %H:%M:%S", &utc);
  return text;
}

std::string ranges_text(const std::array<std::int64_t, 4>& r) {
  return "[" + std::to_string(r[0]) + " - " + std::to_string(r[0] + r[1]) + "], [" + std::to_string(r[2]) + " - " +
         std::to_string(r[2] + r[3]) + "]";
}

// Whether the bytes between the two signed pieces are one hexadecimal string, brackets and all.
bool gap_is_contents(const std::vector<std::uint8_t>& file, const std::array<std::int64_t, 4>& r) {
  const std::size_t from = static_cast<std::size_t>(r[0] + r[1]);
  const std::size_t to = static_cast<std::size_t>(r[2]);
  if (to <= from + 1 || to > file.size() || file[from] != '<' || file[to - 1] != '>') return false;
  for (std::size_t i = from + 1; i + 1 < to; ++i) {
    if (!std::isxdigit(file[i])) return false;
  }
  return true;
}

class SignedFile : public CorpusFileTest {};

TEST_P(SignedFile, ListingAgreesWithPdfsig) {
  DispatchProcess driver;
  const json listed = driver.ok("open_document", {{"path", input().string()}});
  const std::uint64_t handle = listed.at("handle").get<std::uint64_t>();
  const json signatures = driver.ok("list_signatures_cmd", {{"handle", handle}});
  auto scanned = annot::scan_signature_dicts(input_bytes());
  ASSERT_TRUE(scanned);
  ASSERT_EQ(signatures.size(), scanned->size());
  const std::vector<PdfsigSignature> theirs = pdfsig(input());
  ASSERT_EQ(signatures.size(), theirs.size());
  for (std::size_t i = 0; i < scanned->size(); ++i) {
    const annot::SignatureDictInfo& s = (*scanned)[i];
    ASSERT_TRUE(s.byte_range) << i;
    // pdfsig lists fields, not dictionaries: pair them by the signed ranges.
    const auto match = std::find_if(theirs.begin(), theirs.end(),
                                    [&](const PdfsigSignature& p) { return p.ranges == ranges_text(*s.byte_range); });
    ASSERT_NE(match, theirs.end()) << ranges_text(*s.byte_range);
    const json& mine = signatures[i];
    const std::string sub_filter = mine.at("subFilter").is_null() ? "" : mine.at("subFilter").get<std::string>();
    EXPECT_EQ(sub_filter == "ETSI.RFC3161" ? "unknown" : sub_filter, match->type) << i;
    EXPECT_EQ(pdfsig_time(mine.at("signingTime").is_null() ? std::nullopt
                                                           : std::optional(mine.at("signingTime").get<std::string>())),
              match->time)
        << i;
    // pdfsig also wants the gap to be the Contents string exactly, brackets included; a range that
    // signs the brackets (pdf.js's file) is still structurally sound here.
    EXPECT_EQ(mine.at("byteRangeIsStructurallySound").get<bool>() && gap_is_contents(input_bytes(), *s.byte_range),
              match->total)
        << i;
    EXPECT_FALSE(mine.at("isVerified").get<bool>());
  }

  // One edit by the app appends an update: nothing covers the whole file any more.
  const json edited =
      driver.ok("add_vector_signature_cmd", {{"request",
                                              {{"handle", handle},
                                               {"pageIndex", 0},
                                               {"rect", {10, 10, 110, 60}},
                                               {"signature", {{"path", "M0 0 L1 1 L0 1 Z"}, {"aspect", 1}}}}}});
  const std::uint64_t after = edited.at("handle").get<std::uint64_t>();
  for (const json& s : driver.ok("list_signatures_cmd", {{"handle", after}})) {
    EXPECT_FALSE(s.at("byteRangeIsStructurallySound").get<bool>());
  }
  driver.ok("save_document", {{"handle", after}});
  for (const PdfsigSignature& p : pdfsig(input())) EXPECT_FALSE(p.total) << p.ranges;
}

INSTANTIATE_TEST_SUITE_P(Corpus, SignedFile, testing::ValuesIn(corpus_params({"signed"})), corpus_param_name);

TEST_F(CommandsTest, XfdfThroughFiles) {
  const auto source = copy("annotated/qpdf-comment-annotation.pdf");
  const auto handle = handle_of(open(source));
  const auto out = folder / "out.xfdf";
  const json exported = driver.ok("export_xfdf_cmd", {{"request", {{"handle", handle}, {"outputPath", out.string()}}}});
  EXPECT_EQ(exported.at("path"), out.string());
  ASSERT_GT(exported.at("exported").get<int>(), 0);
  EXPECT_EQ(xmllint_problems(read_text(out)), "");
  EXPECT_NE(read_text(out).find("<f href=\"qpdf-comment-annotation.pdf\"/>"), std::string::npos);

  const auto target = handle_of(open(blank_page(folder.path())));
  const json imported = driver.ok("import_xfdf_cmd", {{"request", {{"handle", target}, {"inputPath", out.string()}}}});
  EXPECT_NE(imported.at("document").at("handle").get<std::uint64_t>(), target);
  EXPECT_EQ(
      imported.at("imported").get<int>() + imported.at("skipped").get<int>() + imported.at("outOfRange").get<int>(),
      exported.at("exported").get<int>());

  // A file that is no XFDF, cut short, or missing: refused, the document as it was.
  const auto bad = folder / "bad.xfdf";
  const std::string text = read_text(out);
  write_bytes(bad,
              std::vector<std::uint8_t>(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.size() / 2)));
  const std::uint64_t now = imported.at("document").at("handle").get<std::uint64_t>();
  const json refused = driver.err("import_xfdf_cmd", {{"request", {{"handle", now}, {"inputPath", bad.string()}}}});
  ASSERT_TRUE(refused.contains("Doc")) << refused;
  EXPECT_EQ(refused.at("Doc").get<std::string>().rfind("this doesn't look like an XFDF file: ", 0), 0u) << refused;
  write_bytes(bad, {'<', 'a', '/', '>'});
  EXPECT_EQ(
      driver.err("import_xfdf_cmd", {{"request", {{"handle", now}, {"inputPath", bad.string()}}}}),
      json({{"Doc",
             "this doesn't look like an XFDF file: no <xfdf> root element — is this an FDF or a plain XML file?"}}));
  const json missing =
      driver.err("import_xfdf_cmd", {{"request", {{"handle", now}, {"inputPath", (folder / "none.xfdf").string()}}}});
  EXPECT_TRUE(missing.contains("Io")) << missing;
  // The handle is still the document's, with one undo step (the import).
  const json undone = driver.ok("undo_cmd", {{"handle", now}});
  EXPECT_FALSE(undone.at("can_undo").get<bool>());
}

}  // namespace
}  // namespace vellum::testsupport
