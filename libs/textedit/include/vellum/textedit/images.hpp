#pragma once
// Image placements: every Do of a page's own content (image or form XObject alike) with the
// transformation in force there, and moving one of them by redrawing it, translated, in a block
// after the old content. Do operations inside form XObjects are not seen.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/textedit/error.hpp"
#include "vellum/textedit/runs.hpp"

namespace vellum::textedit {

struct PlacedImage {
  std::string name;                       // the XObject resource name, invalid UTF-8 replaced
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the unit square under the CTM
  Matrix matrix = kIdentity;              // the CTM at the Do
  std::size_t op_index = 0;
  std::uint32_t page_index = 0;
};

// The listing form of one placement.
struct ImagePlacement {
  std::uint64_t index = 0;
  util::Rect rect;
  friend bool operator==(const ImagePlacement&, const ImagePlacement&) = default;
};
ImagePlacement image_placement_info(const PlacedImage& placement, std::size_t index);

// The placements in content order. Errors: Decode.
std::expected<std::vector<PlacedImage>, EditTextError> collect_image_placements(std::span<const std::uint8_t> content,
                                                                                std::uint32_t page_index);
std::vector<PlacedImage> collect_placements(std::span<const pdf::ContentOperation> operations,
                                            std::uint32_t page_index);

// The XObject drawn again translated by (dx, dy) points. Errors: Doc, Decode, RunMoved (the
// operation at the placement's index is no Do any more).
std::expected<void, EditTextError> move_image_placement(doc::DocModel& model, const PlacedImage& placement, double dx,
                                                        double dy);

}  // namespace vellum::textedit
