#pragma once
// Page images: a rendered page as a PNG or JPEG file that records its resolution, and any RGBA
// pixel block as a PNG that keeps its transparency.
//
// Pixel blocks are RGBA, 8 bits per channel, rows top to bottom, exactly width x height x 4
// bytes. Every failure is the same detail-less nothing; callers give their own message.
// Nothing is kept between calls.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vellum::convert {

using Bytes = std::vector<std::uint8_t>;

// Values in the order of the records' enumeration ("png", "jpeg").
enum class PageImageFormat { Png, Jpeg };

// The page flattened onto white: an 8-bit RGB PNG (rows unfiltered) with a pHYs chunk of dpi
// right after IHDR, or a quality-90 JPEG whose JFIF header says dpi dots per inch
// (min(dpi, 65535)). None when the buffer does not fit the size, or the encoder refuses (a JPEG
// side beyond 65,500).
std::optional<Bytes> encode_page_image(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                       PageImageFormat format, std::uint32_t dpi);

// An RGB PNG when every alpha is 255, else an RGBA PNG; with write_density, the pHYs chunk of
// dpi. None when the buffer does not fit the size or the encoder fails.
std::optional<Bytes> encode_rgba_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                     bool write_density, std::uint32_t dpi);

// The PNG with a pHYs chunk (pixels per metre = round(dpi / 0.0254), metre unit) inserted right
// after its IHDR chunk; a buffer that does not begin with a 33-byte signature and IHDR comes back
// unchanged. An existing pHYs chunk is not looked for.
Bytes insert_png_phys(std::span<const std::uint8_t> png, std::uint32_t dpi);

// Each pixel over white, alpha dropped: 3 bytes per pixel, bytes past the last whole pixel
// ignored.
Bytes flatten_onto_white(std::span<const std::uint8_t> rgba);

}  // namespace vellum::convert
