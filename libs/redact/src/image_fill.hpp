#pragma once
// What the covered samples of an image XObject become (image_fill.cpp): for each component the
// sample value that, through the image's Decode array, shows no ink in its colour space (white
// for gray and RGB, no colorant for CMYK, Separation and DeviceN, L* at its top for Lab, the
// lightest entry of a palette), paints nothing in a stencil mask and is transparent in a soft
// mask; and the covered samples of packed rows set to those values.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/redact/filter.hpp"

namespace vellum::redact::detail {

enum class ImageRole : std::uint8_t {
  Colour,    // a colour image (or one drawn as a soft mask's or Mask's colour image)
  Stencil,   // ImageMask true, or a Mask stream
  SoftMask,  // an SMask: one gray component of opacity
};

// The sample values, one per component of the colour space (one for a mask), at the depth.
// space is the image's ColorSpace (nullptr for a mask, or for an image given a device space of
// `components` by its data); nothing for a colour space with no such value (Pattern, one whose
// components are unknown) or of another number of components.
std::optional<std::vector<std::uint32_t>> covered_sample_values(const doc::DocModel& model,
                                                                const pdf::Dictionary& image, const pdf::Object* space,
                                                                ImageRole role, std::uint32_t components,
                                                                std::uint32_t bits);

// The components of an image's colour space (one for Indexed), where covered_sample_values
// knows its values; nothing otherwise.
std::optional<std::uint32_t> image_space_components(const pdf::Document& doc, const pdf::Object& space);

// Sets every sample of the rows and columns an area (in the image's unit square, y up) touches
// to the component's value: rows of width × components samples of the given depth (1, 2, 4, 8
// or 16 bits), each padded to whole bytes.
void fill_covered_samples(std::vector<std::uint8_t>& samples, std::uint32_t width, std::uint32_t height,
                          std::uint32_t components, std::uint32_t bits, std::span<const Area> areas,
                          std::span<const std::uint32_t> values);

}  // namespace vellum::redact::detail
