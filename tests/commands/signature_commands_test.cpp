// The signature and XFDF commands through the driver: a typed name outlined, placed and read back
// by OCR; the handwriting fonts; image stamps refused without a trace; the signature listing
// against pdfsig on the signed corpus; XFDF exported and imported through files.

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "commands_fixture.hpp"
#include "vellum/annot/signatures.hpp"
#include "vellum/util/dates.hpp"
#include "vellum/util/numbers.hpp"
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
  const CommandResult r =
      run_command({"/usr/bin/python3", VELLUM_TYPED_OUTLINE_TOOL, font.string(), text});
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
  const json placed = driver.ok("add_vector_signature_cmd",
                                {{"request",
                                  {{"handle", handle}, {"pageIndex", 0}, {"rect", {100, 500, 400, 600}},
                                   {"signature", typed}, {"contents", "Signature"}}}});
  EXPECT_NE(handle_of(placed), handle);
  driver.ok("save_document", {{"handle", handle_of(placed)}});
  EXPECT_TRUE(passes_qpdf_check(before, path));

  // The rect's area at 300 dpi: x 100..400, y 500..600 from the bottom of a 792 pt page.
  const double scale = 300.0 / 72;
  const CommandResult shot = run_command({"pdftoppm", "-r", "300", "-png", "-singlefile", "-x",
                                          util::format_int(std::lround(90 * scale)), "-y",
                                          util::format_int(std::lround((792 - 610) * scale)), "-W",
                                          util::format_int(std::lround(320 * scale)), "-H",
                                          util::format_int(std::lround(120 * scale)), path.string(),
                                          (folder / "ada").string()});
  ASSERT_EQ(shot.exit_code, 0) << shot.err;
  const CommandResult ocr = run_command({"tesseract", (folder / "ada.png").string(), "-", "--psm", "7"});
  ASSERT_EQ(ocr.exit_code, 0) << ocr.err;
  EXPECT_EQ(std::string(util::trim_white_space(ocr.out)), "Ada");
}

TEST_F(CommandsTest, EachHandwritingFontOutlinesAName) {
  const std::filesystem::path fonts = VELLUM_SIGNATURE_FONTS;
  for (const char* file : {"dancing-script/400Regular/DancingScript_400Regular.ttf",
                           "great-vibes/400Regular/GreatVibes_400Regular.ttf", "caveat/400Regular/Caveat_400Regular.ttf"}) {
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
                {{"handle", handle}, {"pageIndex", 0}, {"rect", {0, 0, 10, 10}}, {"width", 1}, {"height", 1},
                 {"rgbaBase64", "AAAAAA"}},
                {{"Annot", "signature image is not valid base64: Invalid padding"}}},
           Case{"add_image_signature_cmd",
                {{"handle", handle}, {"pageIndex", 0}, {"rect", {0, 0, 10, 10}}, {"width", 2}, {"height", 1},
                 {"rgbaBase64", "AAAAAAAAAA=="}},
                {{"Annot", "signature image is 7 bytes, not 2×1 RGBA"}}},
           Case{"add_vector_signature_cmd",
                {{"handle", handle}, {"pageIndex", 0}, {"rect", {0, 0, 10, 10}}, {"signature", {{"path", "m0 0"}, {"aspect", 1}}}},
                {{"Annot", "not a signature path: unexpected 'm'"}}},
           Case{"add_vector_signature_cmd",
                {{"handle", handle}, {"pageIndex", 0}, {"rect", {0, 0, 10, 10}}, {"signature", {{"path", "Z"}, {"aspect", 1}}}},
                {{"Annot", "annotation has no geometry (empty quad/stroke list)"}}},
           Case{"add_vector_signature_cmd",
                {{"handle", handle + 100}, {"pageIndex", 0}, {"rect", {0, 0, 10, 10}}, {"signature", vector}},
                {{"UnknownHandle", handle + 100}}},
           Case{"outline_typed_signature_cmd", {{"fontBase64", "AAAAAA"}, {"text", "Ada"}},
                {{"Annot", "signature font is not valid base64: Invalid padding"}}},
           // A name is one line: past 80 characters it is refused before the font is read.
           Case{"outline_typed_signature_cmd",
                {{"fontBase64", base64(read_bytes(corpus_dir() / "fonts/DejaVuSans.ttf"))}, {"text", std::string(81, 'a')}},
                {{"Annot", "a typed signature may have at most 80 characters; this one has 81"}}},
       }) {
    EXPECT_EQ(driver.err(c.command, {{"request", c.request}}), c.error) << c.command;
  }
  // The handle still names the untouched document.
  const json again = driver.ok("add_vector_signature_cmd",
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
      const int offset = std::stoi(zone.substr(1, 2)) * 3600 + (zone.size() >= 6 ? std::stoi(zone.substr(4, 2)) * 60 : 0);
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
  const json edited = driver.ok("add_vector_signature_cmd",
                                {{"request",
                                  {{"handle", handle}, {"pageIndex", 0}, {"rect", {10, 10, 110, 60}},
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
  EXPECT_EQ(imported.at("imported").get<int>() + imported.at("skipped").get<int>() +
                imported.at("outOfRange").get<int>(),
            exported.at("exported").get<int>());

  // A file that is no XFDF, cut short, or missing: refused, the document as it was.
  const auto bad = folder / "bad.xfdf";
  const std::string text = read_text(out);
  write_bytes(bad, std::vector<std::uint8_t>(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.size() / 2)));
  const std::uint64_t now = imported.at("document").at("handle").get<std::uint64_t>();
  const json refused = driver.err("import_xfdf_cmd", {{"request", {{"handle", now}, {"inputPath", bad.string()}}}});
  ASSERT_TRUE(refused.contains("Doc")) << refused;
  EXPECT_EQ(refused.at("Doc").get<std::string>().rfind("this doesn't look like an XFDF file: ", 0), 0u) << refused;
  write_bytes(bad, {'<', 'a', '/', '>'});
  EXPECT_EQ(driver.err("import_xfdf_cmd", {{"request", {{"handle", now}, {"inputPath", bad.string()}}}}),
            json({{"Doc", "this doesn't look like an XFDF file: no <xfdf> root element — is this an FDF or a plain XML file?"}}));
  const json missing = driver.err("import_xfdf_cmd", {{"request", {{"handle", now}, {"inputPath", (folder / "none.xfdf").string()}}}});
  EXPECT_TRUE(missing.contains("Io")) << missing;
  // The handle is still the document's, with one undo step (the import).
  const json undone = driver.ok("undo_cmd", {{"handle", now}});
  EXPECT_FALSE(undone.at("can_undo").get<bool>());
}

}  // namespace
}  // namespace vellum::testsupport
