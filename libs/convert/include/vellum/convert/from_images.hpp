#pragma once
// A new PDF with one page per picture, from the bytes of JPEG and PNG files. JPEGs go in as
// they are (DCT-compressed; decoded once only to prove their data fills their frame); PNGs are decoded and stored
// Flate-compressed, with a soft mask where they have real transparency. Each page is the picture's own size (one pixel
// one point, at most 14,400 points on the longer side) or an A4 or Letter sheet on which the picture is fitted inside
// the margin, centred and turned to match; a JPEG's EXIF orientation is honoured. The file has version 1.7 and a
// cross-reference stream.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/convert/error.hpp"

namespace vellum::convert {

// Values in the order of the records' enumeration ("image", "a4", "letter").
enum class ImagePageSize { Image, A4, Letter };

// The PDF's bytes. Errors: NothingToExport for no pictures, BadPicture with the index of the
// first one that is neither a usable JPEG (8-bit, 1, 3 or 4 components, a frame header before
// its first scan, scan data that decodes to the frame's last row) nor a PNG that decodes,
// WritePdf when the object writer fails.
std::expected<std::vector<std::uint8_t>, ConvertError> images_to_pdf(
    std::span<const std::vector<std::uint8_t>> pictures, float margin, ImagePageSize page_size);

// What the marker segments before a JPEG's first scan tell.
struct JpegHeaderInfo {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t components = 0;
  std::uint8_t precision = 0;
  std::uint8_t orientation = 1;  // EXIF, 1 to 8
  bool adobe = false;            // an APP14 "Adobe" segment
};
// The header, or nothing when the scan gives up on the bytes (no frame header is then also
// possible: width, height or components 0).
std::optional<JpegHeaderInfo> scan_jpeg_header(std::span<const std::uint8_t> bytes);

// Four decimals, trailing zeros and point removed, "-0" as "0": 105.16551 gives "105.1655".
std::string format_f32_short(float value);

}  // namespace vellum::convert
