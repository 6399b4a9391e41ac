// The survey statistics and the recompression pass.

#include <algorithm>
#include <cmath>
#include <limits>

#include "vellum/compress/compress.hpp"
#include "vellum/images/rows.hpp"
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

// The soft mask of an image, read a row at a time, when it has one; nothing when the image has
// none. Failure (a mask that is no reference or cannot be decoded) leaves the image as it is.
struct Mask {
  Dictionary dict;
  images::ImageRows rows;
};
std::optional<std::optional<Mask>> open_mask(const doc::DocModel& model, const Dictionary& image) {
  const Object* entry = image.get("SMask");
  if (!entry) return std::optional<Mask>();
  auto ref = entry->as_reference();
  if (!ref) return std::nullopt;
  const Object* object = model.document.follow(*ref);
  const pdf::Stream* stream = object ? object->as_stream() : nullptr;
  if (!stream) return std::nullopt;
  auto rows = images::ImageRows::open(model.document, *stream, 1);
  if (!rows) return std::nullopt;
  return std::optional<Mask>(Mask{stream->dict, std::move(*rows)});
}

// The replacement of one candidate image, or nothing when it stays as it is. The image and its
// mask are read in bands, never whole: once to learn whether the image is photographic (not at
// all for a JPEG), then into the encoder, reduced on the way.
std::optional<Replacement> replace_image(doc::DocModel& model, ObjectRef ref, const DrawnSize& drawn, double target,
                                         std::uint8_t quality) {
  const Object* object = model.document.follow(ref);
  if (!object || !object->as_stream()) return std::nullopt;
  const pdf::Stream source = *object->as_stream();
  const Dictionary& dict = source.dict;
  const std::size_t stored = source.view().size();
  if (!is_recompress_candidate(model, dict)) return std::nullopt;

  std::optional<Object> color_space;
  std::optional<std::uint32_t> components;
  if (const Object* entry = dict.get("ColorSpace")) {
    color_space = *entry;
    components = images::color_space_components(*entry, resolver_of(model));
  }
  auto rows = images::ImageRows::open(model.document, source, components);
  if (!rows) return std::nullopt;
  auto mask = open_mask(model, dict);
  if (!mask) return std::nullopt;
  const auto photographic = images::rows_look_photographic(*rows);
  if (!photographic) return std::nullopt;

  const std::uint32_t width = target_pixels(rows->width(), drawn.width_pt, target);
  const std::uint32_t height = target_pixels(rows->height(), drawn.height_pt, target);
  const bool reduced = width < rows->width() || height < rows->height();
  // A mask that stays as it is must decode all the same.
  if (*mask && !reduced && !(*mask)->rows.read([](std::span<const std::uint8_t>) { return true; })) return std::nullopt;

  std::optional<pdf::Stream> stream;
  if (*photographic && (rows->components() == 1 || rows->components() == 3)) {
    stream = images::encode_jpeg_rows(dict, *rows, width, height, quality);
  } else if (!rows->from_jpeg()) {
    stream = images::encode_flate_rows(dict, *rows, width, height);
  }
  if (!stream) return std::nullopt;
  if (color_space && components && *components == rows->components()) stream->dict.set("ColorSpace", *color_space);

  const double size = static_cast<double>(stream->view().size());
  if (reduced ? !(size < stored) : !(size < kReencodeShare * static_cast<double>(stored))) return std::nullopt;

  if (reduced && *mask) {
    images::ImageRows& mask_rows = (*mask)->rows;
    const std::uint32_t mask_width = scale_mask_dimension(mask_rows.width(), width, rows->width());
    const std::uint32_t mask_height = scale_mask_dimension(mask_rows.height(), height, rows->height());
    auto smaller = images::encode_flate_rows((*mask)->dict, mask_rows, mask_width, mask_height);
    if (!smaller) return std::nullopt;
    const ObjectRef new_mask = doc::doc_add_object(model, Object(std::move(*smaller)));
    stream->dict.set("SMask", Object(new_mask));
  }
  return Replacement{std::move(*stream), reduced, width, height};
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

std::uint32_t scale_mask_dimension(std::uint32_t mask_side, std::uint32_t new_image_side,
                                   std::uint32_t old_image_side) {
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
      const double reached =
          std::min(resolution(replacement->width, drawn.width_pt), resolution(replacement->height, drawn.height_pt));
      stats.reduced_to_dpi = stats.reduced_to_dpi ? std::max(*stats.reduced_to_dpi, reached) : reached;
    } else {
      ++stats.images_reencoded;
    }
    doc::doc_set_object(model, ref, Object(std::move(replacement->stream)));
  }
  return stats;
}

}  // namespace vellum::compress
