#pragma once
// Making a document smaller by recompressing its images, and surveying its images without
// changing anything. Both start from one placement survey: every page's content is walked with
// its current matrix, through nested form XObjects, to learn the largest size at which each
// image is drawn, and so its effective resolution.
//
// Nothing here fails: a page, content stream, form, object or image that cannot be read,
// parsed, decoded or encoded is skipped, and the document keeps what it had. The model given
// to recompress_images is changed in place; no other state is kept.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "vellum/doc/model.hpp"

namespace vellum::compress {

using doc::ObjectRef;

// [a b c d e f] in PDF order.
using Matrix = std::array<double, 6>;
inline constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

// m × n: a cm operand M applied to the current matrix C gives concat_matrix(M, C).
Matrix concat_matrix(const Matrix& m, const Matrix& n);

// The largest width and height (points) an image is drawn at, each the maximum over its draws.
struct DrawnSize {
  double width_pt = 0;
  double height_pt = 0;
};

struct ImagePlacementSurvey {
  std::map<ObjectRef, DrawnSize> drawn_sizes;  // images drawn by Do in page content or forms walked from it
  std::set<ObjectRef> unmeasured;              // images reached through patterns, annotation appearances,
                                               // unparsable content's resources, or forms past the nesting limit
};

struct ImageSurveyStats {
  std::size_t images = 0;         // drawn entries whose object is a stream
  std::size_t adjustable = 0;     // of those, measured recompression candidates
  std::optional<double> max_dpi;  // the highest effective resolution among the adjustable ones
  bool has_large_raw = false;     // an adjustable image not stored as DCTDecode holds >= 204,800 bytes
};

struct CompressStats {
  ImageSurveyStats before;               // the survey as measured before the pass
  std::size_t images_reduced = 0;        // replaced by a copy with fewer pixels
  std::size_t images_reencoded = 0;      // replaced by a copy of the same size
  std::optional<double> reduced_to_dpi;  // the highest resolution a reduced image reached
};

// Stored content of at least this many bytes in an image not stored as JPEG counts as large.
inline constexpr std::size_t kLargeRawBytes = 204800;

ImagePlacementSurvey survey_image_placements(const doc::DocModel& model);
ImageSurveyStats compute_survey_stats(const doc::DocModel& model, const ImagePlacementSurvey& survey);
// survey_image_placements, then compute_survey_stats.
ImageSurveyStats survey_images(const doc::DocModel& model);

// Reduces every measured candidate drawn above 1.1 × target_dpi to target_dpi (its soft mask
// with it) and re-encodes it (JPEG at quality for photographic 1- and 3-component images,
// deflate for the rest; JPEG-born images never become deflate); a copy replaces an image only
// when it stores fewer bytes (below 90 % of them when the size stays). Images are visited in
// ascending object order; each once, however often it is drawn.
CompressStats recompress_images(doc::DocModel& model, double target_dpi, std::uint8_t quality);

// Stores every stream as small as deflate stores it, for a compressed copy: the data of a stream
// without a filter or with general filters only (Flate, LZW, ASCII85, ASCIIHex, RunLength, with
// their predictors) is decoded and deflated at the highest level, and the deflated copy replaces
// it where it saves more than 20 bytes. XMP metadata stays as it is (tools read it straight from
// a file's bytes), and so does data in the filters of pictures (JPEG, JPEG 2000, JBIG2, CCITT).
// Nothing is decoded whole: a stream goes from its decoder into the deflater piece by piece.
// Answers how many streams were replaced.
std::size_t compact_streams(doc::DocModel& model);

// Leaves out, for a compressed copy, what a reader takes as null anyway: dictionary entries
// whose value is null or a reference to a null or missing object are dropped (an entry that is
// null is one that is absent), and array items that are such references become null, so the
// null objects they led to are no longer written. Answers how many objects changed.
std::size_t drop_null_references(doc::DocModel& model);

// Whether an image dictionary is one the pass may replace: no ImageMask true, no colour-key
// Mask array, no Decode, and a JPEG of 1 or 3 components or unfiltered, Flate or LZW samples of
// 8 bits with a known component count.
bool is_recompress_candidate(const doc::DocModel& model, const pdf::Dictionary& image);

// ⌈new_image_side × mask_side ÷ old_image_side⌉, held to 1..mask_side.
std::uint32_t scale_mask_dimension(std::uint32_t mask_side, std::uint32_t new_image_side, std::uint32_t old_image_side);

}  // namespace vellum::compress
