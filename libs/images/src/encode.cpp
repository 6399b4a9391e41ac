// Samples to new image streams, from a whole image or read a row at a time.

#include <algorithm>
#include <new>

#include "vellum/images/jpeg.hpp"
#include "vellum/images/rows.hpp"
#include "vellum/images/samples.hpp"
#include "vellum/pdf/compression.hpp"

namespace vellum::images {

namespace {

// The JFIF density plays no part inside a PDF, where the page's matrix sizes the image.
constexpr std::uint32_t kJfifDensity = 72;

// Callers have already narrowed components to 1 or 3, which is why anything but 1 can be named
// DeviceRGB here. The old ColorSpace is replaced to match the channels the JPEG really has.
pdf::Stream jpeg_stream(const pdf::Dictionary& dict, std::uint32_t width, std::uint32_t height,
                        std::uint32_t components, std::vector<std::uint8_t> jpeg) {
  pdf::Stream stream;
  stream.dict = image_dict_for_samples(dict, width, height);
  stream.dict.set("Filter", pdf::Object::name("DCTDecode"));
  stream.dict.set("ColorSpace", pdf::Object::name(components == 1 ? "DeviceGray" : "DeviceRGB"));
  // Length is taken before the move below, which would leave jpeg without its bytes.
  stream.dict.set("Length", pdf::Object(static_cast<std::int64_t>(jpeg.size())));
  stream.set_bytes(std::move(jpeg));
  return stream;
}

// The samples' stream without a filter, as encode_flate_image starts it.
pdf::Stream raw_stream(const pdf::Dictionary& dict, std::uint32_t width, std::uint32_t height, std::size_t size) {
  pdf::Stream stream;
  stream.dict = image_dict_for_samples(dict, width, height);
  stream.dict.remove("Filter");
  stream.dict.set("Length", pdf::Object(static_cast<std::int64_t>(size)));
  return stream;
}

// The rows reduced to width × height (already held to the source's sizes) into out.
bool read_at_size(ImageRows& rows, std::uint32_t width, std::uint32_t height, const RowFn& out) {
  // At the source's own size the rows go straight to out; otherwise the reducer sits between and
  // calls out with the reduced rows.
  if (width == rows.width() && height == rows.height()) return rows.read(out);
  RowReducer reducer(rows.width(), rows.height(), rows.components(), width, height, out);
  return rows.read([&reducer](std::span<const std::uint8_t> row) { return reducer.add(row); });
}

}  // namespace

// Works on a copy, so entries not touched here carry over to the new image. DecodeParms goes
// because it describes the old filter's coding, which the new data does not use.
pdf::Dictionary image_dict_for_samples(const pdf::Dictionary& dict, std::uint32_t width, std::uint32_t height) {
  pdf::Dictionary out = dict;
  out.set("Width", pdf::Object(static_cast<std::int64_t>(width)));
  out.set("Height", pdf::Object(static_cast<std::int64_t>(height)));
  out.set("BitsPerComponent", pdf::Object(8));
  out.remove("DecodeParms");
  return out;
}

std::optional<pdf::Stream> encode_jpeg_stream(const pdf::Dictionary& dict, const DecodedImage& image,
                                              std::uint8_t quality) {
  // Checked before the cast to 8 bits below, where a count of 257 would turn into 1.
  if (image.components != 1 && image.components != 3) return std::nullopt;
  auto jpeg = encode_jpeg(image.samples, image.width, image.height, static_cast<std::uint8_t>(image.components),
                          quality, kJfifDensity);
  if (!jpeg) return std::nullopt;
  return jpeg_stream(dict, image.width, image.height, image.components, std::move(*jpeg));
}

pdf::Stream encode_flate_image(const pdf::Dictionary& dict, const DecodedImage& image) {
  pdf::Stream stream = raw_stream(dict, image.width, image.height, image.samples.size());
  stream.set_bytes(image.samples);
  // Comes after set_bytes, since it works on the bytes the stream already holds.
  pdf::deflate_stream(stream);
  return stream;
}

std::optional<pdf::Stream> encode_jpeg_rows(const pdf::Dictionary& dict, ImageRows& rows, std::uint32_t width,
                                            std::uint32_t height, std::uint8_t quality) {
  const std::uint32_t components = rows.components();
  if (components != 1 && components != 3) return std::nullopt;
  // Sizes can only shrink: for a source 800 wide, 1000 becomes 800 and 0 becomes 1. The source
  // must be at least 1 × 1, as std::clamp is undefined when its upper bound lies below the lower.
  width = std::clamp<std::uint32_t>(width, 1, rows.width());
  height = std::clamp<std::uint32_t>(height, 1, rows.height());
  JpegWriter writer(width, height, static_cast<std::uint8_t>(components), quality, kJfifDensity);
  // A side over JPEG_MAX_DIMENSION shows up here, before any row is read from the source.
  if (!writer.ok()) return std::nullopt;
  if (!read_at_size(rows, width, height,
                    [&writer](std::span<const std::uint8_t> row) { return writer.write_row(row); }))
    return std::nullopt;
  // Gives nothing unless exactly height rows were written, so a source that ends early cannot
  // yield a cut-off JPEG.
  auto jpeg = writer.finish();
  if (!jpeg) return std::nullopt;
  return jpeg_stream(dict, width, height, components, std::move(*jpeg));
}

std::optional<pdf::Stream> encode_flate_rows(const pdf::Dictionary& dict, ImageRows& rows, std::uint32_t width,
                                             std::uint32_t height) {
  width = std::clamp<std::uint32_t>(width, 1, rows.width());
  height = std::clamp<std::uint32_t>(height, 1, rows.height());
  // Widened before multiplying: 70000 × 70000 × 3 is 14,700,000,000, far beyond 32 bits.
  const std::uint64_t size = std::uint64_t{width} * height * rows.components();
  pdf::Stream stream = raw_stream(dict, width, height, static_cast<std::size_t>(size));
  pdf::Deflater deflater;
  // Rows are compressed as they arrive, so the uncompressed image is never held whole on this
  // path.
  if (!read_at_size(rows, width, height, [&deflater](std::span<const std::uint8_t> row) { return deflater.add(row); }))
    return std::nullopt;
  // The saving is added to the packed size instead of subtracted from size, which would wrap
  // around for an image smaller than the saving.
  if (auto packed = deflater.finish(); packed && packed->size() + pdf::kMinimumDeflateSaving <= size) {
    stream.dict.set("Filter", pdf::Object::name("FlateDecode"));
    // Replaces the uncompressed length that raw_stream set.
    stream.dict.set("Length", pdf::Object(static_cast<std::int64_t>(packed->size())));
    stream.set_bytes(std::move(*packed));
    return stream;
  }
  // Samples deflate does not shrink are stored as they are: read once more, into room made once.
  pdf::Bytes samples;
  try {
    // With the full room reserved, the inserts below need no reallocation, and running out of
    // memory is met here, where it becomes an empty result.
    samples.reserve(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // This is a second pass over the same rows, so the source has to be able to deliver them again
  // from the first one.
  if (!read_at_size(rows, width, height, [&samples](std::span<const std::uint8_t> row) {
        samples.insert(samples.end(), row.begin(), row.end());
        return true;
      }))
    return std::nullopt;
  // The dictionary needs no change: raw_stream left it without a Filter and with Length equal to
  // size.
  stream.set_bytes(std::move(samples));
  return stream;
}

}  // namespace vellum::images
