// The survey statistics and the recompression pass.

#include <algorithm>
#include <cmath>
#include <limits>

#include "vellum/compress/compress.hpp"
#include "vellum/images/samples.hpp"

namespace vellum::compress {
namespace {

using pdf::Dictionary;
using pdf::Object;

// Keeps an image drawn at zero size at a finite resolution.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// An image drawn up to this much sharper than the target keeps its pixels.
constexpr double kReductionSlack = 1.1;
// An image of unchanged size is replaced only below this share of its old bytes.
constexpr double kReencodeShare = 0.9;

double resolution(double pixels, double drawn_pt) { return pixels * 72.0 / std::max(drawn_pt, kEpsilon); }

images::Resolver resolver_of(const doc::DocModel& model) {
  return [&model](const Object& value) { return doc::doc_resolve(model, value); };
}

std::optional<std::uint32_t> components_of(const doc::DocModel& model, const Dictionary& image) {
  const Object* color_space = image.get("ColorSpace");
  if (!color_space) return std::nullopt;
  return images::color_space_components(*color_space, resolver_of(model));
}

// Width or Height given directly as a positive integer; 0 otherwise.
double direct_size(const Dictionary& image, std::string_view key) {
  const Object* value = image.get(key);
  if (!value || !value->as_integer() || *value->as_integer() <= 0) return 0;
  return static_cast<double>(*value->as_integer());
}

bool is_jpeg_filter(const std::optional<std::string>& name) { return name && (*name == "DCTDecode" || *name == "DCT"); }
bool is_sample_filter(const std::optional<std::string>& name) {
  return !name || *name == "FlateDecode" || *name == "Fl" || *name == "LZWDecode" || *name == "LZW";
}

// The new pixel count of one axis for the target resolution.
std::uint32_t target_pixels(std::uint32_t pixels, double drawn_pt, double target) {
  const double current = resolution(pixels, drawn_pt);
  if (!(current > kReductionSlack * target)) return pixels;
  const double wanted = std::ceil(pixels * target / current);
  return static_cast<std::uint32_t>(std::clamp(wanted, 1.0, static_cast<double>(pixels)));
}

struct Replacement {
  pdf::Stream stream;
  bool reduced = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The decoded soft mask of an image, when it has one; nothing when the image has none.
// Failure (a mask that is no reference or does not decode) leaves the image as it is.
struct Mask {
  Dictionary dict;
  images::DecodedImage image;
};
std::optional<std::optional<Mask>> read_mask(const doc::DocModel& model, const Dictionary& image) {
  const Object* entry = image.get("SMask");
  if (!entry) return std::optional<Mask>();
  auto ref = entry->as_reference();
  if (!ref) return std::nullopt;
  const Object* object = model.document.follow(*ref);
  const Dictionary* dict = object ? object->dict_or_stream_dict() : nullptr;
  if (!dict) return std::nullopt;
  auto content = doc::doc_stream_content(model, *ref);
  if (!content) return std::nullopt;
  auto decoded = images::decode_image_xobject(*dict, *content, 1);
  if (!decoded) return std::nullopt;
  return std::optional<Mask>(Mask{*dict, std::move(*decoded)});
}

// The replacement of one candidate image, or nothing when it stays as it is.
std::optional<Replacement> replace_image(doc::DocModel& model, ObjectRef ref, const DrawnSize& drawn, double target,
                                         std::uint8_t quality) {
  const Object* object = model.document.follow(ref);
  if (!object || !object->as_stream()) return std::nullopt;
  const Dictionary dict = object->as_stream()->dict;
  const std::size_t stored = object->as_stream()->bytes().size();
  if (!is_recompress_candidate(model, dict)) return std::nullopt;

  std::optional<Object> color_space;
  std::optional<std::uint32_t> components;
  if (const Object* entry = dict.get("ColorSpace")) {
    color_space = *entry;
    components = images::color_space_components(*entry, resolver_of(model));
  }
  auto content = doc::doc_stream_content(model, ref);
  if (!content) return std::nullopt;
  auto decoded = images::decode_image_xobject(dict, *content, components);
  if (!decoded) return std::nullopt;
  auto mask = read_mask(model, dict);
  if (!mask) return std::nullopt;

  const std::uint32_t width = target_pixels(decoded->width, drawn.width_pt, target);
  const std::uint32_t height = target_pixels(decoded->height, drawn.height_pt, target);
  const bool reduced = width < decoded->width || height < decoded->height;
  images::DecodedImage samples = reduced ? images::downsample_area_average(*decoded, width, height) : *decoded;

  std::optional<pdf::Stream> stream;
  if (images::looks_photographic(*decoded) && (samples.components == 1 || samples.components == 3)) {
    stream = images::encode_jpeg_stream(dict, samples, quality);
  } else if (!decoded->from_jpeg) {
    stream = images::encode_flate_image(dict, samples);
  }
  if (!stream) return std::nullopt;
  if (color_space && components && *components == samples.components) stream->dict.set("ColorSpace", *color_space);

  const double size = static_cast<double>(stream->bytes().size());
  if (reduced ? !(size < stored) : !(size < kReencodeShare * static_cast<double>(stored))) return std::nullopt;

  if (reduced && *mask) {
    const std::uint32_t mask_width = scale_mask_dimension((*mask)->image.width, samples.width, decoded->width);
    const std::uint32_t mask_height = scale_mask_dimension((*mask)->image.height, samples.height, decoded->height);
    const images::DecodedImage smaller = images::downsample_area_average((*mask)->image, mask_width, mask_height);
    const ObjectRef new_mask = doc::doc_add_object(model, Object(images::encode_flate_image((*mask)->dict, smaller)));
    stream->dict.set("SMask", Object(new_mask));
  }
  return Replacement{std::move(*stream), reduced, samples.width, samples.height};
}

}  // namespace

bool is_recompress_candidate(const doc::DocModel& model, const Dictionary& image) {
  if (const Object* mask = image.get("ImageMask"); mask && mask->as_bool() && *mask->as_bool()) return false;
  if (const Object* mask = image.get("Mask"); mask && doc::doc_resolve(model, *mask).as_array()) return false;
  if (image.contains("Decode")) return false;
  const std::optional<std::uint32_t> components = components_of(model, image);
  const std::optional<std::string> filter = images::image_filter_name(image);
  if (is_jpeg_filter(filter)) return components && (*components == 1 || *components == 3);
  if (is_sample_filter(filter)) {
    const Object* bits = image.get("BitsPerComponent");
    return bits && bits->as_integer() && *bits->as_integer() == 8 && components.has_value();
  }
  return false;
}

std::uint32_t scale_mask_dimension(std::uint32_t mask_side, std::uint32_t new_image_side, std::uint32_t old_image_side) {
  if (old_image_side == 0 || mask_side == 0) return std::max<std::uint32_t>(mask_side, 1);
  const double side = std::ceil(static_cast<double>(new_image_side) * mask_side / old_image_side);
  return static_cast<std::uint32_t>(std::clamp(side, 1.0, static_cast<double>(mask_side)));
}

ImageSurveyStats compute_survey_stats(const doc::DocModel& model, const ImagePlacementSurvey& survey) {
  ImageSurveyStats stats;
  for (const auto& [ref, drawn] : survey.drawn_sizes) {
    const Object* object = model.document.follow(ref);
    if (!object || !object->as_stream()) continue;
    ++stats.images;
    const pdf::Stream& stream = *object->as_stream();
    if (survey.unmeasured.contains(ref) || !is_recompress_candidate(model, stream.dict)) continue;
    ++stats.adjustable;
    const double dpi = std::min(resolution(direct_size(stream.dict, "Width"), drawn.width_pt),
                                resolution(direct_size(stream.dict, "Height"), drawn.height_pt));
    stats.max_dpi = stats.max_dpi ? std::max(*stats.max_dpi, dpi) : dpi;
    const std::optional<std::string> filter = images::image_filter_name(stream.dict);
    if ((!filter || *filter != "DCTDecode") && stream.bytes().size() >= kLargeRawBytes) stats.has_large_raw = true;
  }
  return stats;
}

ImageSurveyStats survey_images(const doc::DocModel& model) {
  return compute_survey_stats(model, survey_image_placements(model));
}

CompressStats recompress_images(doc::DocModel& model, double target_dpi, std::uint8_t quality) {
  const ImagePlacementSurvey survey = survey_image_placements(model);
  CompressStats stats;
  stats.before = compute_survey_stats(model, survey);
  for (const auto& [ref, drawn] : survey.drawn_sizes) {
    if (survey.unmeasured.contains(ref)) continue;
    auto replacement = replace_image(model, ref, drawn, target_dpi, quality);
    if (!replacement) continue;
    if (replacement->reduced) {
      ++stats.images_reduced;
      const double reached = std::min(resolution(replacement->width, drawn.width_pt),
                                      resolution(replacement->height, drawn.height_pt));
      stats.reduced_to_dpi = stats.reduced_to_dpi ? std::max(*stats.reduced_to_dpi, reached) : reached;
    } else {
      ++stats.images_reencoded;
    }
    doc::doc_set_object(model, ref, Object(std::move(replacement->stream)));
  }
  return stats;
}

}  // namespace vellum::compress
