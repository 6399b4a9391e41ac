/*
 * Starts a single engine for the test process on first use and gives the tests their input
 * documents and a common form for comparing bitmaps. Documents opened through the helper all live
 * in that engine, so each test releases its own handles. Bitmaps from the engine (four bytes a
 * pixel) and from netpbm files are both brought to packed RGB, three bytes a pixel, before the
 * mean difference is taken.
 */
#include "engine_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vellum::engine::testing {

std::optional<fs::path> test_pdfium_folder() {
  // An empty variable counts as unset and falls through to the engine's own search.
  if (const char* env = std::getenv("VELLUM_PDFIUM_DIR"); env && *env) return fs::path(env);
  return locate_pdfium_folder();
}

const EngineHandle& shared_engine() {
  // Never destroyed: the render thread then serves until the process ends.
  static const EngineHandle* engine = [] {
    auto spawned = spawn_engine_thread(test_pdfium_folder());
    // Throwing leaves the static uninitialised, so the next call tries to start the engine again.
    if (!spawned) throw std::runtime_error("the engine did not start: " + spawned.error().message());
    return new EngineHandle(std::move(*spawned));
  }();
  return *engine;
}

DocumentHandle open_or_fail(const std::vector<std::uint8_t>& bytes) {
  auto handle = shared_engine().open_bytes(bytes);
  EXPECT_TRUE(handle.has_value()) << (handle ? "" : handle.error().message());
  // Uses EXPECT because gtest's ASSERT macros cannot return from a function with a result; after a
  // failure the caller goes on with handle 0.
  return handle.value_or(0);
}

std::vector<std::uint8_t> corpus_bytes(const std::string& relative, const fs::path& scratch) {
  return testsupport::read_bytes(testsupport::plain_corpus_copy(relative, scratch));
}

std::vector<std::uint8_t> page_pdf(float width, float height, const std::string& content,
                                   const std::string& resources) {
  std::ostringstream page;
  page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << width << " " << height << "] /Resources " << resources
       << " /Contents 4 0 R >>";
  return testsupport::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 page.str(), "<< /Length ? >>\nstream\n" + content + "\nendstream"});
}

namespace {
std::string next_token(std::istream& in) {
  std::string token;
  while (in >> token) {
    // A token that starts with # opens a comment, and the rest of its line is dropped before the
    // next token is read.
    if (token[0] != '#') return token;
    std::string rest;
    std::getline(in, rest);
  }
  throw std::runtime_error("truncated netpbm header");
}
}  // namespace

Raster read_netpbm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  in >> magic;
  Raster raster;
  int channels = 3;
  if (magic == "P6") {
    raster.width = std::stoi(next_token(in));
    raster.height = std::stoi(next_token(in));
    next_token(in);  // maximum value, 255
  } else if (magic == "P7") {
    std::string key;
    while (in >> key && key != "ENDHDR") {
      std::string value;
      in >> value;
      if (key == "WIDTH") raster.width = std::stoi(value);
      if (key == "HEIGHT") raster.height = std::stoi(value);
      if (key == "DEPTH") channels = std::stoi(value);
    }
  } else {
    throw std::runtime_error("not a PPM or PAM file: " + file.string());
  }
  // Samples may hold bytes that look like white space, so exactly one byte is skipped and the rest
  // is read unformatted.
  in.get();  // the single white-space byte before the samples
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(raster.width) * raster.height * channels);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
  raster.rgb.resize(static_cast<std::size_t>(raster.width) * raster.height * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(raster.width) * raster.height; ++i) {
    for (int c = 0; c < 3; ++c) {
      // With fewer than three channels the first is repeated, so a grey sample of 90 becomes 90,
      // 90, 90; a fourth channel is dropped.
      raster.rgb[i * 3 + c] = channels >= 3 ? samples[i * channels + c] : samples[i * channels];
    }
  }
  return raster;
}

Raster rgb_of(const RenderedPage& page) {
  Raster raster;
  raster.width = static_cast<int>(page.width);
  raster.height = static_cast<int>(page.height);
  raster.rgb.resize(static_cast<std::size_t>(page.width) * page.height * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(page.width) * page.height; ++i)
    for (int c = 0; c < 3; ++c) raster.rgb[i * 3 + c] = page.pixels[i * 4 + c];
  return raster;
}

double mean_channel_difference(const Raster& a, const Raster& b) {
  int width = std::min(a.width, b.width);
  int height = std::min(a.height, b.height);
  // Without a common area the answer is the largest possible difference, so an empty raster cannot
  // pass as a match.
  if (width <= 0 || height <= 0) return 255;
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        // Each raster is indexed by its own width: pixel 0 of row 2 starts at 60 in a raster 10
        // wide and at 72 in one 12 wide.
        int pa = a.rgb[(static_cast<std::size_t>(y) * a.width + x) * 3 + c];
        int pb = b.rgb[(static_cast<std::size_t>(y) * b.width + x) * 3 + c];
        sum += std::abs(pa - pb);
      }
  return sum / (static_cast<double>(width) * height * 3);
}

}  // namespace vellum::engine::testing
