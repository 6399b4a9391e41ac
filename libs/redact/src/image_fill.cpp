// The samples that show no ink, by colour space, and writing them over the covered samples.
#include "image_fill.hpp"

#include <algorithm>
#include <cmath>

#include "vellum/pdf/reader.hpp"
#include "vellum/redact/pixels.hpp"

namespace vellum::redact::detail {

namespace {

// How a colour space's components read: the value of each that shows no ink, the range its
// Decode array maps samples onto when it has none, and for a palette how to find its lightest
// entry.
struct InkFree {
  // Targets are in decoded units, not raw samples; for a palette the single entry is an index. The
  // length doubles as the space's component count, which lightest_entry, covered_sample_values and
  // image_space_components rely on.
  std::vector<double> target;
  // Stays empty for a palette, whose range depends on the sample depth; covered_sample_values
  // fills it in once the bits are known.
  std::vector<double> default_decode;  // min, max per component
  bool indexed = false;
};

// How light a colour of a space is, from its components as bytes: larger is lighter.
enum class Lightness : std::uint8_t { Additive, Subtractive, LabLike, Unknown };

// Pairs the ink-free targets with the lightness order that only lightest_entry reads. A palette
// keeps Unknown, so a palette based on another palette falls back to entry 0.
struct SpaceKind {
  Lightness lightness = Lightness::Unknown;
  InkFree ink;
};

// Colour spaces nest through Indexed bases and ICC alternates, never deeper than this.
constexpr int kMaxNestedSpaces = 4;

InkFree uniform(std::size_t count, double target) {
  InkFree ink;
  ink.target.assign(count, target);
  for (std::size_t i = 0; i < count; ++i) ink.default_decode.insert(ink.default_decode.end(), {0.0, 1.0});
  return ink;
}

// Follows a reference first; a value that is not a number reads as 0 rather than failing.
double space_number(const pdf::Document& doc, const pdf::Object& value) {
  return doc.resolve(value).as_number().value_or(0.0);
}

// Declared ahead because it and lightest_entry call each other: a palette needs its base space
// judged. Each nested call passes depth + 1, which ends a space that refers back to itself.
std::optional<SpaceKind> space_kind(const pdf::Document& doc, const pdf::Object& value, int depth);

// Takes the abbreviations of inline images too. A bare name that needs parameters, or Pattern,
// gives nothing.
std::optional<SpaceKind> device_kind(std::string_view name) {
  if (name == "DeviceGray" || name == "G" || name == "CalGray") return SpaceKind{Lightness::Additive, uniform(1, 1)};
  if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB") return SpaceKind{Lightness::Additive, uniform(3, 1)};
  if (name == "DeviceCMYK" || name == "CMYK") return SpaceKind{Lightness::Subtractive, uniform(4, 0)};
  return std::nullopt;
}

// A palette's lightest entry, judged in its base space; the first where that cannot be told.
std::uint32_t lightest_entry(const pdf::Document& doc, const pdf::Array& indexed, int depth) {
  if (indexed.size() < 4) return 0;
  const auto base = space_kind(doc, indexed[1], depth + 1);
  const auto hival = doc.resolve(indexed[2]).as_integer();
  // With an Unknown base every entry would score 0, so there is nothing to compare.
  if (!base || base->lightness == Lightness::Unknown || !hival || *hival < 0) return 0;
  const pdf::Object& lookup = doc.resolve(indexed[3]);
  std::string bytes;
  if (const pdf::String* s = lookup.as_string()) {
    bytes = s->bytes;
  } else if (const pdf::Stream* stream = lookup.as_stream()) {
    auto decoded = pdf::decode_stream(doc, *stream);
    if (!decoded) return 0;
    bytes.assign(decoded->begin(), decoded->end());
  }
  const std::size_t n = base->ink.target.size();
  // hival is the highest index, not a count, hence the + 1.
  const std::size_t entries = std::min<std::size_t>(static_cast<std::size_t>(*hival) + 1, 256);
  std::uint32_t best = 0;
  long best_score = 0;
  // A table shorter than hival promises ends at its last whole entry: 31 bytes over an RGB base
  // give 10 entries, and the odd byte is not read.
  for (std::size_t i = 0; i < entries && (i + 1) * n <= bytes.size(); ++i) {
    long score = 0;
    for (std::size_t k = 0; k < n; ++k) {
      // Through unsigned char, as a plain char may be signed and would turn bytes above 127
      // negative.
      const long v = static_cast<unsigned char>(bytes[i * n + k]);
      if (base->lightness == Lightness::Additive) score += v;
      if (base->lightness == Lightness::Subtractive) score -= v;
      if (base->lightness == Lightness::LabLike && k == 0) score += v;
    }
    // The first entry is taken whatever its score, because subtractive scores are never above 0.
    // CMYK entries with byte sums 255 and 10 score -255 and -10, so the second wins. Equal scores
    // keep the earlier entry.
    if (i == 0 || score > best_score) best = static_cast<std::uint32_t>(i), best_score = score;
  }
  return best;
}

std::optional<SpaceKind> space_kind(const pdf::Document& doc, const pdf::Object& value, int depth) {
  if (depth > kMaxNestedSpaces) return std::nullopt;
  const pdf::Object& space = doc.resolve(value);
  if (const pdf::Name* name = space.as_name()) return device_kind(name->bytes);
  const pdf::Array* array = space.as_array();
  if (!array || array->empty()) return std::nullopt;
  const pdf::Name* family = doc.resolve((*array)[0]).as_name();
  if (!family) return std::nullopt;
  const std::string& f = family->bytes;
  if (f == "CalGray" || f == "CalRGB" || f == "DeviceGray" || f == "DeviceRGB" || f == "DeviceCMYK")
    return device_kind(f);
  if (f == "ICCBased" && array->size() >= 2) {
    // N decides the component count; without a usable one the space is refused.
    const pdf::Dictionary* profile = doc.resolve((*array)[1]).dict_or_stream_dict();
    const auto n = profile ? profile->integer_at(doc, "N") : std::nullopt;
    if (!n || *n < 1 || *n > 32) return std::nullopt;
    std::optional<SpaceKind> kind;
    if (const pdf::Object* alternate = profile->get("Alternate")) kind = space_kind(doc, *alternate, depth + 1);
    // The Alternate is trusted only when its component count agrees with N; otherwise the device
    // space with N components stands in.
    if (!kind || kind->ink.target.size() != static_cast<std::size_t>(*n)) {
      kind = *n == 1   ? device_kind("DeviceGray")
             : *n == 3 ? device_kind("DeviceRGB")
             : *n == 4 ? device_kind("DeviceCMYK")
                       : std::nullopt;
    }
    // Counts without a device space, such as 2, get targets of 0 and no lightness order.
    if (!kind) kind = SpaceKind{Lightness::Unknown, uniform(static_cast<std::size_t>(*n), 0)};
    // The profile's Range is what samples map onto.
    if (const pdf::Array* range = profile->array_at(doc, "Range");
        range && range->size() >= kind->ink.default_decode.size()) {
      for (std::size_t i = 0; i < kind->ink.default_decode.size(); ++i)
        kind->ink.default_decode[i] = space_number(doc, (*range)[i]);
    }
    return kind;
  }
  if (f == "Lab") {
    // With 8-bit samples and the default range, an a* of 0 has share (0 + 100) / 200 = 0.5, which
    // covered_sample_values turns into sample 128.
    SpaceKind kind{Lightness::LabLike, {{100, 0, 0}, {0, 100, -100, 100, -100, 100}, false}};
    const pdf::Dictionary* params = array->size() >= 2 ? doc.resolve((*array)[1]).as_dict() : nullptr;
    if (const pdf::Array* range = params ? params->array_at(doc, "Range") : nullptr; range && range->size() == 4) {
      // Range lists only a* and b*, so its four numbers go after the fixed 0 to 100 of L*.
      for (std::size_t i = 0; i < 4; ++i) kind.ink.default_decode[2 + i] = space_number(doc, (*range)[i]);
    }
    // a* and b* of 0 where the range holds it, else its nearest end.
    kind.ink.target[1] = std::clamp(0.0, kind.ink.default_decode[2], kind.ink.default_decode[3]);
    kind.ink.target[2] = std::clamp(0.0, kind.ink.default_decode[4], kind.ink.default_decode[5]);
    return kind;
  }
  // The tint transform is not evaluated: a tint of 0 means no colorant whatever the alternate
  // space.
  if (f == "Separation") return SpaceKind{Lightness::Subtractive, uniform(1, 0)};
  if (f == "DeviceN" && array->size() >= 2) {
    const pdf::Array* names = doc.resolve((*array)[1]).as_array();
    if (!names || names->empty() || names->size() > 32) return std::nullopt;
    return SpaceKind{Lightness::Subtractive, uniform(names->size(), 0)};
  }
  if ((f == "Indexed" || f == "I") && array->size() >= 4) {
    SpaceKind kind;
    // The target is the entry's index, since a palette's samples decode to indexes and not to
    // colours.
    kind.ink.target = {static_cast<double>(lightest_entry(doc, *array, depth))};
    kind.ink.indexed = true;
    return kind;
  }
  return std::nullopt;
}

// floor or ceil of a value, saturated to [0, limit]; a NaN counts as 0.
std::uint32_t covered_index(double value, std::uint32_t limit, bool up) {
  // Tested first, since a NaN would pass both comparisons below and reach the integer cast.
  if (std::isnan(value)) return 0;
  // The tolerance pulls both roundings inwards, so an edge that misses a sample boundary by less
  // than it, as after a multiplication, does not take in a further row or column.
  const double rounded = up ? std::ceil(value - kSampleEdgeTolerance) : std::floor(value + kSampleEdgeTolerance);
  if (rounded <= 0) return 0;
  if (rounded >= static_cast<double>(limit)) return limit;
  return static_cast<std::uint32_t>(rounded);
}

}  // namespace

std::optional<std::vector<std::uint32_t>> covered_sample_values(const doc::DocModel& model,
                                                                const pdf::Dictionary& image, const pdf::Object* space,
                                                                ImageRole role, std::uint32_t components,
                                                                std::uint32_t bits) {
  if (bits < 1 || bits > 16) return std::nullopt;
  const pdf::Document& doc = model.document;
  const double max_sample = static_cast<double>((1u << bits) - 1);
  const pdf::Array* decode = image.array_at(doc, "Decode");
  auto decode_at = [&](std::size_t i, double fallback) {
    // Falls back position by position, so a short Decode array still counts for the entries it
    // has.
    return decode && decode->size() > i ? space_number(doc, (*decode)[i]) : fallback;
  };
  if (role == ImageRole::Stencil) {
    // A sample of 1 paints nothing, unless Decode turns the mask round.
    const bool inverted = decode_at(0, 0) > decode_at(1, 1);
    return std::vector<std::uint32_t>{inverted ? 0u : 1u};
  }
  InkFree ink;
  if (role == ImageRole::SoftMask) {
    ink = uniform(1, 0);  // no opacity
  } else if (space) {
    auto kind = space_kind(doc, *space, 0);
    if (!kind) return std::nullopt;
    ink = std::move(kind->ink);
    // By default a sample is its own index: at 8 bits, entry 7 gives 7 / 255 × 255 = 7.
    if (ink.indexed) ink.default_decode = {0, max_sample};
  } else {
    // A device space of the data's own components.
    if (components == 1)
      ink = uniform(1, 1);
    else if (components == 3)
      ink = uniform(3, 1);
    else if (components == 4)
      ink = uniform(4, 0);
    else
      return std::nullopt;
  }
  // Also keeps the loop below within target and default_decode.
  if (ink.target.size() != components) return std::nullopt;
  std::vector<std::uint32_t> values;
  for (std::size_t k = 0; k < components; ++k) {
    const double low = decode_at(2 * k, ink.default_decode[2 * k]);
    const double high = decode_at(2 * k + 1, ink.default_decode[2 * k + 1]);
    // The sample whose decoded value is nearest the target.
    const double share = high == low ? 0.0 : (ink.target[k] - low) / (high - low);
    // Clamped because a Decode range may not reach the target: gray with [0 0.5] gives share 2, so
    // 255 at 8 bits, the closest it gets to white. With [1 0] the share is 0 and white is sample
    // 0.
    const double sample = std::isfinite(share) ? std::clamp(std::round(share * max_sample), 0.0, max_sample) : 0.0;
    values.push_back(static_cast<std::uint32_t>(sample));
  }
  return values;
}

std::optional<std::uint32_t> image_space_components(const pdf::Document& doc, const pdf::Object& space) {
  auto kind = space_kind(doc, space, 0);
  if (!kind) return std::nullopt;
  return static_cast<std::uint32_t>(kind->ink.target.size());
}

void fill_covered_samples(std::vector<std::uint8_t>& samples, std::uint32_t width, std::uint32_t height,
                          std::uint32_t components, std::uint32_t bits, std::span<const Area> areas,
                          std::span<const std::uint32_t> values) {
  // Ten 1-bit samples take (10 + 7) / 8 = 2 bytes.
  const std::size_t row_bytes = (static_cast<std::size_t>(width) * components * bits + 7) / 8;
  // Nothing is written, and nothing reported, unless there is a value per component and the buffer
  // holds every row.
  if (values.size() != components || samples.size() < row_bytes * height) return;
  for (const Area& area : areas) {
    const std::uint32_t first_col = covered_index(area.x0 * width, width, false);
    // The end is exclusive: at width 10, x from 0.25 to 0.52 gives columns 2 to 5.
    const std::uint32_t end_col = covered_index(area.x1 * width, width, true);
    // Rows run down from the top; the area's y runs up from the bottom.
    const std::uint32_t first_row = covered_index((1 - area.y1) * height, height, false);
    // At height 100, y from 0.2 to 0.3 gives rows 70 to 79.
    const std::uint32_t end_row = covered_index((1 - area.y0) * height, height, true);
    // An area wholly outside saturates to the same index at both ends and is skipped here.
    if (first_col >= end_col || first_row >= end_row) continue;
    for (std::uint32_t row = first_row; row < end_row; ++row) {
      std::uint8_t* line = samples.data() + row * row_bytes;
      for (std::uint32_t col = first_col; col < end_col; ++col) {
        for (std::uint32_t k = 0; k < components; ++k) {
          const std::size_t index = static_cast<std::size_t>(col) * components + k;
          const std::uint32_t value = values[k];
          if (bits == 8) {
            line[index] = static_cast<std::uint8_t>(value);
          } else if (bits == 16) {
            // 16-bit samples are stored high byte first.
            line[index * 2] = static_cast<std::uint8_t>(value >> 8);
            line[index * 2 + 1] = static_cast<std::uint8_t>(value);
          } else {
            // 1, 2 or 4 bits: a sample never crosses a byte.
            const std::size_t bit = index * bits;
            // Samples fill a byte from its high bits: at 2 bits, index 5 starts at bit 10, so byte
            // 1 with shift 8 - 2 - 2 = 4.
            const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
            const auto mask = static_cast<std::uint8_t>(((1u << bits) - 1) << shift);
            // Only the masked bits change, so neighbouring samples in the byte keep their values.
            line[bit / 8] = static_cast<std::uint8_t>((line[bit / 8] & ~mask) | ((value << shift) & mask));
          }
        }
      }
    }
  }
}

}  // namespace vellum::redact::detail
