/*
 * Renders one PDF page with pdftoppm, mutool or the engine's Pdfium and brings each result into
 * one form: packed RGB rows, a scale and the page height, so a colour can be looked up in page
 * points whichever renderer made it. The two tools write a PPM into a temporary folder, which is
 * parsed here, and their page height comes from pdfinfo; the engine hands over four-byte pixels
 * and its own page size. The engine starts on first use and is shared by later calls. A failed
 * render has width 0, and every lookup in it answers black.
 */
#include "page_pixels.hpp"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

#include "vellum/engine/engine.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::testsupport {

namespace {

// A binary PPM (P6, maxval 255) as pdftoppm and mutool write it.
bool read_ppm(const std::filesystem::path& file, PagePixels& out) {
  const std::vector<std::uint8_t> bytes = read_bytes(file);
  std::size_t pos = 0;
  // Reads the next header word, skipping whitespace before it; at the end of the data it returns
  // an empty string.
  auto token = [&]() {
    while (pos < bytes.size() && (bytes[pos] == ' ' || bytes[pos] == '\n' || bytes[pos] == '\r' || bytes[pos] == '\t'))
      ++pos;
    std::string t;
    while (pos < bytes.size() &&
           !(bytes[pos] == ' ' || bytes[pos] == '\n' || bytes[pos] == '\r' || bytes[pos] == '\t')) {
      t += static_cast<char>(bytes[pos++]);
    }
    return t;
  };
  if (token() != "P6") return false;
  auto w = util::parse_u64(token());
  auto h = util::parse_u64(token());
  if (!w || !h || token() != "255") return false;
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could swallow
  // pixel bytes that happen to equal a space or newline.
  ++pos;
  out.width = static_cast<int>(*w);
  out.height = static_cast<int>(*h);
  const std::size_t size = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3;
  // A truncated file fails here with width and height already set, which is why callers return a
  // fresh result instead of `out`.
  if (bytes.size() < pos + size) return false;
  out.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                 bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
  return true;
}

double page_height_of(const std::filesystem::path& file, int page) {
  auto info = run_command({"pdfinfo", "-f", util::format_int(page), "-l", util::format_int(page), file.string()});
  // pdfinfo right-aligns the page number, so one digit has four spaces before it and two digits
  // have three.
  const std::string key = "Page" + std::string(page < 10 ? "    " : "   ") + util::format_int(page) + " size:";
  const auto at = info.out.find(key);
  if (at == std::string::npos) return 0;
  // From "612 x 792 pts" this takes 792; the 3 skips " x ".
  const auto by = info.out.find(" x ", at);
  const auto end = info.out.find(" pts", by);
  return util::parse_f64(info.out.substr(by + 3, end - by - 3)).value_or(0);
}

const engine::EngineHandle& engine_handle() {
  // Built once, on the first call. If the start throws, the static stays unset and the next call
  // tries again.
  static const std::unique_ptr<engine::EngineHandle> handle = [] {
    std::optional<std::filesystem::path> folder;
    if (const char* env = std::getenv("VELLUM_PDFIUM_DIR"); env && *env) {
      folder = std::filesystem::path(env);
    } else {
      folder = engine::locate_pdfium_folder();
    }
    auto spawned = engine::spawn_engine_thread(folder);
    if (!spawned) throw std::runtime_error("the engine did not start: " + spawned.error().message());
    return std::make_unique<engine::EngineHandle>(std::move(*spawned));
  }();
  return *handle;
}

}  // namespace

Rgb PagePixels::at(double x, double y) const {
  // floor, not a plain cast: a cast would turn -0.3 into 0 and place a point outside the page in
  // the first column.
  const int px = static_cast<int>(std::floor(x * scale));
  // Rows run downwards while page points run upwards. At scale 2 on a 792 point page, y = 700
  // gives row 184.
  const int py = static_cast<int>(std::floor((page_height - y) * scale));
  if (px < 0 || py < 0 || px >= width || py >= height) return {0, 0, 0};
  const std::size_t i =
      (static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

PagePixels poppler_page(const std::filesystem::path& file, int page, int dpi, const std::vector<std::string>& extra) {
  TempDir dir;
  PagePixels out{"pdftoppm"};
  std::vector<std::string> argv = {
      "pdftoppm",   "-r", util::format_int(dpi), "-f", util::format_int(page), "-l", util::format_int(page),
      "-singlefile"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(file.string());
  // With -singlefile pdftoppm adds only ".ppm" to this name, hence page.ppm below.
  argv.push_back((dir / "page").string());
  if (run_command(argv).exit_code != 0 || !read_ppm(dir / "page.ppm", out)) return PagePixels{"pdftoppm"};
  out.scale = dpi / 72.0;
  out.page_height = page_height_of(file, page);
  return out;
}

PagePixels mupdf_page(const std::filesystem::path& file, int page, int dpi) {
  TempDir dir;
  PagePixels out{"mutool draw"};
  const auto target = dir / "page.ppm";
  if (run_command({"mutool", "draw", "-q", "-r", util::format_int(dpi), "-o", target.string(), file.string(),
                   util::format_int(page)})
              .exit_code != 0 ||
      !read_ppm(target, out)) {
    return PagePixels{"mutool draw"};
  }
  out.scale = dpi / 72.0;
  out.page_height = page_height_of(file, page);
  return out;
}

PagePixels pdfium_page(const std::filesystem::path& file, int page, int dpi) {
  PagePixels out{"pdfium"};
  const engine::EngineHandle& engine = engine_handle();
  auto handle = engine.open_path(file);
  if (!handle) return out;
  auto sizes = engine.page_sizes(*handle);
  if (!sizes || static_cast<std::size_t>(page) > sizes->size()) return out;
  const auto& size = (*sizes)[static_cast<std::size_t>(page - 1)];
  // The engine takes a width in pixels, not a dpi: 612 points at 144 dpi make 1224.
  const auto width = static_cast<std::uint32_t>(std::lround(size.width * dpi / 72.0));
  auto bitmap = engine.render_page_uncached(*handle, static_cast<std::uint32_t>(page - 1), width);
  engine.release_document(*handle);
  if (!bitmap) return out;
  out.width = static_cast<int>(bitmap->width);
  out.height = static_cast<int>(bitmap->height);
  // Taken from the real width, since rounding shifts it: 595.28 points at 100 dpi give 827 pixels,
  // not 826.78.
  out.scale = bitmap->width / size.width;
  out.page_height = size.height;
  out.rgb.reserve(bitmap->pixels.size() / 4 * 3);
  // Keeps the first three bytes of each four and drops the last.
  for (std::size_t i = 0; i + 3 < bitmap->pixels.size(); i += 4) {
    out.rgb.insert(out.rgb.end(), bitmap->pixels.begin() + static_cast<std::ptrdiff_t>(i),
                   bitmap->pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  return out;
}

Rgb over_white(const std::array<float, 3>& colour, float opacity) {
  Rgb out{};
  // Black at opacity 0.5 gives 127.5, rounded to 128.
  for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(std::lround(255.0 * (1.0 - opacity + opacity * colour[i])));
  return out;
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  for (int i = 0; i < 3; ++i) {
    // The limit itself passes: with tolerance 2, 100 matches 102 but not 103.
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

std::string text(const Rgb& c) {
  return "(" + util::format_int(c[0]) + ", " + util::format_int(c[1]) + ", " + util::format_int(c[2]) + ")";
}

}  // namespace vellum::testsupport
