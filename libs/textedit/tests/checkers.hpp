#pragma once
// What the independent tools see of a page we rewrote: pdftotext's words with their boxes,
// mutool trace's glyphs and images, pdffonts' font lines, renders by pdftoppm and mutool, and
// the mapping from user space to the rendered page (through /Rotate and the visible box).

#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "text_helpers.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/textedit/runs.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/pixels.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::textedit::test {

namespace fs = std::filesystem;
namespace ts = vellum::testsupport;

// User space to the displayed page in points, origin top left, as the tools lay a page out.
struct PageView {
  double x0 = 0, y0 = 0, x1 = 612, y1 = 792;
  std::int64_t rotation = 0;

  static PageView of(const doc::DocModel& model, std::uint32_t page) {
    PageView view;
    if (auto box = doc::page_visible_box(model, page)) {
      view.x0 = box->x0;
      view.y0 = box->y0;
      view.x1 = box->x1;
      view.y1 = box->y1;
    }
    if (auto rotation = doc::page_rotation(model, page)) view.rotation = *rotation;
    return view;
  }

  std::array<double, 2> to_display(double x, double y) const {
    const double ux = x - x0, uy = y1 - y, w = x1 - x0, h = y1 - y0;
    switch (rotation) {
      case 90: return {h - uy, ux};
      case 180: return {w - ux, h - uy};
      case 270: return {uy, w - ux};
      default: return {ux, uy};
    }
  }

  // A user-space box, grown by `grow` points, as a box on the displayed page scaled to dpi.
  ts::PixelBox box(double bx0, double by0, double bx1, double by1, double grow, double dpi) const {
    const auto a = to_display(bx0 - grow, by0 - grow);
    const auto b = to_display(bx1 + grow, by1 + grow);
    const double s = dpi / 72;
    return {std::min(a[0], b[0]) * s, std::min(a[1], b[1]) * s, std::max(a[0], b[0]) * s, std::max(a[1], b[1]) * s};
  }
};

struct Word {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

inline std::string unescape_html(std::string s) {
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""},
                                                          {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (auto [from, to] : entities) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + std::string_view(to).size()))
      s.replace(at, std::string_view(from).size(), to);
  }
  return s;
}

inline double number(const std::string& text) { return util::parse_f64(text).value_or(NAN); }

// pdftotext -bbox of one page (1-based).
inline std::vector<Word> pdftotext_words(const fs::path& file, int page) {
  const auto result = ts::run_command({"pdftotext", "-q", "-bbox", "-enc", "UTF-8", "-f", std::to_string(page), "-l",
                                       std::to_string(page), file.string(), "-"});
  static const ts::Pattern word(
      R"re(<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  for (const ts::Match& m : word.all(result.out)) {
    words.push_back({unescape_html(m[5]), number(m[1]), number(m[2]), number(m[3]), number(m[4])});
  }
  return words;
}

// One glyph or image draw of mutool trace, placed on the displayed page (points, top left).
struct Mark {
  std::string what;  // "g <unicode> <glyph>" or "image"
  double x = 0, y = 0;
  std::array<double, 4> linear{};  // the image's matrix a b c d on the displayed page
};

inline std::array<double, 6> matrix_of(const std::string& text) {
  std::array<double, 6> m{};
  std::size_t i = 0;
  static const ts::Pattern part(R"([^ ]+)");
  for (const ts::Match& found : part.all(text)) {
    if (i >= 6) break;
    m[i++] = number(found[0]);
  }
  return m;
}

// mutool trace of one page (1-based): glyph origins and image matrices as drawn on the page.
inline std::vector<Mark> mutool_marks(const fs::path& file, int page) {
  const auto result = ts::run_command({"mutool", "trace", file.string(), std::to_string(page)});
  static const ts::Pattern text_open(R"re(<(fill|stroke|clip|clip_stroke|ignore)_text [^>]*transform="([^"]+)")re");
  static const ts::Pattern glyph(R"re(<g unicode="([^"]*)" glyph="([^"]*)" x="([^"]+)" y="([^"]+)")re");
  static const ts::Pattern image(R"re(<fill_image[^>]*transform="([^"]+)")re");
  std::vector<Mark> marks;
  std::array<double, 6> ctm{1, 0, 0, 1, 0, 0};
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    std::optional<ts::Match> m;
    if ((m = text_open.search(line))) {
      ctm = matrix_of((*m)[2]);
    } else if ((m = glyph.search(line))) {
      const double x = number((*m)[3]), y = number((*m)[4]);
      marks.push_back(
          {"g " + (*m)[1] + " " + (*m)[2], ctm[0] * x + ctm[2] * y + ctm[4], ctm[1] * x + ctm[3] * y + ctm[5], {}});
    } else if ((m = image.search(line))) {
      const auto t = matrix_of((*m)[1]);
      marks.push_back({"image", t[4], t[5], {t[0], t[1], t[2], t[3]}});
    }
  }
  return marks;
}

// pdffonts' lines (the header dropped), for the whole file.
inline std::vector<std::string> pdffonts_lines(const fs::path& file) {
  const auto result = ts::run_command({"pdffonts", file.string()});
  std::vector<std::string> lines;
  std::istringstream in(result.out);
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) {
  }
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// A page rendered to PNG at dpi by "pdftoppm" or "mutool"; empty path when the tool failed.
inline fs::path render(const std::string& tool, const fs::path& file, int page, int dpi, const fs::path& out_base) {
  if (tool == "pdftoppm") {
    const auto r = ts::run_command({"pdftoppm", "-q", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
                                    std::to_string(page), "-singlefile", "-png", file.string(), out_base.string()});
    return r.exit_code == 0 ? fs::path(out_base.string() + ".png") : fs::path();
  }
  const fs::path out = out_base.string() + ".png";
  const auto r = ts::run_command(
      {"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", out.string(), file.string(), std::to_string(page)});
  return r.exit_code == 0 ? out : fs::path();
}

// The text with its first pair of neighbouring, different letters swapped; nothing without one.
inline std::optional<std::string> swapped(const std::string& text) {
  std::vector<char32_t> chars = code_points(text);
  for (std::size_t i = 0; i + 1 < chars.size(); ++i) {
    if (is_letter(chars[i]) && is_letter(chars[i + 1]) && chars[i] != chars[i + 1]) {
      std::swap(chars[i], chars[i + 1]);
      return utf8_of(chars);
    }
  }
  return std::nullopt;
}

inline bool has_replacement(const std::string& text) { return text.find("\uFFFD") != std::string::npos; }

// The run now at the place of `target` with its text, if it is still there (in any font: new
// text may have gone to a standard face).
inline const TextRun* find_run(const std::vector<TextRun>& runs, const TextRun& target, const std::string& text) {
  for (const TextRun& run : runs) {
    if (run.text == text && std::abs(run.matrix[4] - target.matrix[4]) < 1e-3 &&
        std::abs(run.matrix[5] - target.matrix[5]) < 1e-3)
      return &run;
  }
  return nullptr;
}

// A user-space box and how far around it a change may reach.
struct Region {
  double x0, y0, x1, y1, grow;
};

// Zero pixels differ outside the regions between the two files' renders of the page (1-based)
// by pdftoppm and by mutool, at dpi; the renders go to `scratch`.
inline void expect_same_pixels(const fs::path& before, const fs::path& after, int page, const PageView& view,
                               const std::vector<Region>& regions, int dpi, const fs::path& scratch) {
  std::vector<ts::PixelBox> ignored;
  for (const Region& r : regions) {
    ts::PixelBox box = view.box(r.x0, r.y0, r.x1, r.y1, r.grow, dpi);
    ignored.push_back({box.x0 - 1, box.y0 - 1, box.x1 + 1, box.y1 + 1});  // pixel rounding at the edge
  }
  for (const std::string tool : {"pdftoppm", "mutool"}) {
    const std::string base = (scratch / (tool + "-p" + std::to_string(page))).string();
    const fs::path a = render(tool, before, page, dpi, base + "-before");
    const fs::path b = render(tool, after, page, dpi, base + "-after");
    ASSERT_FALSE(a.empty() || b.empty()) << tool << " did not render page " << page;
    const ts::PixelDiff diff = ts::count_differing_pixels(a, b, ignored);
    EXPECT_EQ(diff.error, "") << tool;
    EXPECT_EQ(diff.differing, 0u) << tool << " page " << page << ": pixels changed outside the edited runs";
  }
}

}  // namespace vellum::textedit::test
