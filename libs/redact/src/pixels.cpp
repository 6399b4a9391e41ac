// Image XObjects under a redaction area: every sample an area touches overwritten, the image
// (and its soft mask) written anew as new objects.
#include "vellum/redact/pixels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "internal.hpp"
#include "vellum/images/samples.hpp"

namespace vellum::redact {

namespace {

// floor or ceil of a value, saturated to [0, limit]; a NaN counts as 0.
std::uint32_t sample_index(double value, std::uint32_t limit, bool up) {
  if (std::isnan(value)) return 0;
  const double rounded = up ? std::ceil(value) : std::floor(value);
  if (rounded <= 0) return 0;
  if (rounded >= static_cast<double>(limit)) return limit;
  return static_cast<std::uint32_t>(rounded);
}

void fill_areas(images::DecodedImage& image, std::span<const Area> areas, std::uint8_t fill) {
  const std::uint32_t w = image.width, h = image.height;
  const std::size_t row_bytes = static_cast<std::size_t>(w) * image.components;
  for (const Area& area : areas) {
    const std::uint32_t first_col = sample_index(area.x0 * w, w, false);
    const std::uint32_t end_col = sample_index(area.x1 * w, w, true);
    // Rows run down from the top; the area's y runs up from the bottom.
    const std::uint32_t first_row = sample_index((1 - area.y1) * h, h, false);
    const std::uint32_t end_row = sample_index((1 - area.y0) * h, h, true);
    if (first_col >= end_col || first_row >= end_row) continue;
    for (std::uint32_t row = first_row; row < end_row; ++row) {
      std::uint8_t* start = image.samples.data() + row * row_bytes + static_cast<std::size_t>(first_col) * image.components;
      std::fill(start, start + static_cast<std::size_t>(end_col - first_col) * image.components, fill);
    }
  }
}

}  // namespace

std::optional<pdf::Stream> redact_image_pixels(const pdf::Dictionary& image, std::span<const std::uint8_t> data,
                                               std::span<const Area> areas, std::optional<std::uint8_t> components,
                                               bool is_mask) {
  const std::optional<std::uint32_t> hint =
      components ? std::optional<std::uint32_t>(*components) : std::nullopt;
  auto decoded = images::decode_image_xobject(image, data, hint);
  if (!decoded) return std::nullopt;
  // The JPEG encoder tags its output DeviceGray or DeviceRGB. Samples that the colour space
  // does not count the same way (Separation, Lab, Indexed, ...) would come back recoloured, so
  // only a JPEG whose colour space has as many components as it decodes to is redacted, and
  // it keeps that colour space.
  if (decoded->from_jpeg && (!hint || *hint != decoded->components)) return std::nullopt;
  const std::uint8_t fill = (is_mask || decoded->components == 4) ? 0x00 : 0xFF;
  fill_areas(*decoded, areas, fill);
  std::optional<pdf::Stream> out;
  if (decoded->from_jpeg) {
    out = images::encode_jpeg_stream(image, *decoded, 90);
    if (!out) return std::nullopt;
    if (const pdf::Object* space = image.get("ColorSpace")) out->dict.set("ColorSpace", *space);
  } else {
    out = images::encode_flate_image(image, *decoded);
  }
  detail::drop_old_pictures(out->dict);
  return out;
}

namespace detail {

namespace {

using Outcome = XObjectRedaction::Outcome;

std::optional<std::uint8_t> components_of(const doc::DocModel& model, const pdf::Dictionary& dict) {
  const pdf::Object* space = dict.get("ColorSpace");
  if (!space) return std::nullopt;
  auto count = images::color_space_components(*space, [&](const pdf::Object& value) {
    return doc::doc_resolve(model, value);
  });
  if (!count) return std::nullopt;
  return static_cast<std::uint8_t>(*count);
}

}  // namespace

std::expected<XObjectRedaction, RedactError> redact_image_xobject(doc::DocModel& model, pdf::ObjectRef object,
                                                                  std::span<const Area> areas) {
  const pdf::Object* stored = model.document.follow(object);
  const pdf::Stream* stream = stored ? stored->as_stream() : nullptr;
  if (!stream) return XObjectRedaction{Outcome::CannotRedact};
  const pdf::Dictionary dict = stream->dict;
  // A stencil mask is a picture of its own, which nothing here overwrites: the image goes.
  if (const pdf::Object* mask = dict.get("Mask"); mask && !doc::doc_resolve(model, *mask).as_array()) {
    return XObjectRedaction{Outcome::CannotRedact};
  }
  auto data = doc::doc_stream_content(model, object);
  if (!data) return XObjectRedaction{Outcome::CannotRedact};
  auto redacted = redact_image_pixels(dict, *data, areas, components_of(model, dict), false);
  if (!redacted) return XObjectRedaction{Outcome::CannotRedact};

  if (const pdf::Object* smask = redacted->dict.get("SMask")) {
    // The soft mask shows the picture's shapes as well: one that cannot be redacted too takes
    // the image with it.
    auto mask_ref = smask->as_reference();
    const pdf::Object* mask_object = mask_ref ? model.document.follow(*mask_ref) : nullptr;
    const pdf::Stream* mask = mask_object ? mask_object->as_stream() : nullptr;
    if (!mask) return XObjectRedaction{Outcome::CannotRedact};
    auto mask_data = doc::doc_stream_content(model, *mask_ref);
    if (!mask_data) return XObjectRedaction{Outcome::CannotRedact};
    auto mask_redacted = redact_image_pixels(mask->dict, *mask_data, areas, 1, true);
    if (!mask_redacted) return XObjectRedaction{Outcome::CannotRedact};
    const pdf::ObjectRef new_mask = doc::doc_add_object(model, pdf::Object(std::move(*mask_redacted)));
    redacted->dict.set("SMask", pdf::Object(new_mask));
  }
  const pdf::ObjectRef added = doc::doc_add_object(model, pdf::Object(std::move(*redacted)));
  return XObjectRedaction{Outcome::Replaced, added, 0};
}

}  // namespace detail

}  // namespace vellum::redact
