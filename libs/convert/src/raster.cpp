// Page image encoding.
#include "vellum/convert/raster.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vellum/images/jpeg.hpp"
#include "vellum/images/png.hpp"

namespace vellum::convert {

namespace {

constexpr int kJpegQuality = 90;

// Widening before the multiplication avoids 32-bit wrap: 32768 by 32768 pixels need 4294967296
// bytes, which would come out as 0 in 32 bits.
bool fits(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  return static_cast<std::uint64_t>(width) * height * 4 == rgba.size();
}

void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

}  // namespace

Bytes flatten_onto_white(std::span<const std::uint8_t> rgba) {
  const std::size_t pixels = rgba.size() / 4;
  Bytes out(pixels * 3);
  const std::uint8_t* in = rgba.data();
  std::uint8_t* to = out.data();
  for (std::size_t p = 0; p < pixels; ++p, in += 4, to += 3) {
    const unsigned alpha = in[3];
    // A rendered page is opaque nearly everywhere, where the blend is the colour itself.
    if (alpha == 255) {
      std::memcpy(to, in, 3);
      continue;
    }
    // The colour is weighted by alpha here, so the input must hold straight, not premultiplied,
    // colour. With alpha 128 and channel 100 this is (12800 + 32385) / 255 = 177; alpha 0 gives
    // 255 whatever the colour.
    for (std::size_t c = 0; c < 3; ++c) to[c] = static_cast<std::uint8_t>((alpha * in[c] + 255 * (255 - alpha)) / 255);
  }
  return out;
}

Bytes insert_png_phys(std::span<const std::uint8_t> png, std::uint32_t dpi) {
  // The 8-byte signature and the 25-byte IHDR chunk fill the first 33 bytes, with the chunk type
  // at offset 12. Other input comes back as an unchanged copy.
  if (png.size() < 33 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) return Bytes(png.begin(), png.end());
  // PNG density is per metre: 300 dpi becomes 11811. The clamp below keeps the cast in range for a
  // huge dpi.
  const double per_metre = std::round(static_cast<double>(dpi) / 0.0254);
  const auto p = static_cast<std::uint32_t>(std::clamp(per_metre, 0.0, 4294967295.0));
  Bytes chunk;
  chunk.reserve(21);
  // The length counts the data alone: two 4-byte densities and the unit byte.
  put32(chunk, 9);
  for (char c : {'p', 'H', 'Y', 's'}) chunk.push_back(static_cast<std::uint8_t>(c));
  put32(chunk, p);
  put32(chunk, p);
  chunk.push_back(1);
  // The CRC covers type and data but not the length field, hence 4 + 9 = 13 bytes from offset 4.
  put32(chunk, static_cast<std::uint32_t>(crc32(0L, chunk.data() + 4, 13)));
  Bytes out;
  out.reserve(png.size() + chunk.size());
  // pHYs has to precede the image data, and the place right after IHDR ensures that.
  out.insert(out.end(), png.begin(), png.begin() + 33);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

std::optional<Bytes> encode_page_image(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                       PageImageFormat format, std::uint32_t dpi) {
  if (!fits(rgba, width, height)) return std::nullopt;
  const Bytes rgb = flatten_onto_white(rgba);
  if (format == PageImageFormat::Jpeg) {
    // JPEG stores each dimension in 16 bits.
    if (width > 65535 || height > 65535) return std::nullopt;
    return images::encode_jpeg(rgb, width, height, 3, kJpegQuality, std::min<std::uint32_t>(dpi, 65535));
  }
  // Rendered pages deflate as well unfiltered, in a third of the time.
  auto png = images::encode_png(rgb, width, height, 3, {.rows = images::PngRows::Unfiltered});
  if (!png) return std::nullopt;
  return insert_png_phys(*png, dpi);
}

std::optional<Bytes> encode_rgba_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                     bool write_density, std::uint32_t dpi) {
  if (!fits(rgba, width, height)) return std::nullopt;
  bool opaque = true;
  for (std::size_t i = 3; i < rgba.size() && opaque; i += 4) opaque = rgba[i] == 255;
  std::optional<Bytes> png;
  if (opaque) {
    // Every alpha is 255 here, so dropping it loses nothing and no blend is needed.
    Bytes rgb(rgba.size() / 4 * 3);
    for (std::size_t p = 0, n = rgba.size() / 4; p < n; ++p) std::memcpy(&rgb[p * 3], &rgba[p * 4], 3);
    png = images::encode_png(rgb, width, height, 3);
  } else {
    png = images::encode_png(rgba, width, height, 4);
  }
  if (!png) return std::nullopt;
  if (write_density) return insert_png_phys(*png, dpi);
  return png;
}

}  // namespace vellum::convert
