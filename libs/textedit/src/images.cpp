// Image placements: where the page's own content draws its XObjects, and moving one.

#include "vellum/textedit/images.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text_helpers.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/textedit/rewrite.hpp"

namespace vellum::textedit {
namespace {

// Maps the four corners of the unit square, which a PDF image fills, through the matrix and takes
// the extremes, so a turned or mirrored image still gets an upright box. The matrix {100, 0, 0,
// -50, 10, 200} gives x 10 to 110 and y 150 to 200.
void set_box(PlacedImage& placed) {
  const Matrix& m = placed.matrix;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -x0, y1 = -x0;
  bool any = false;
  for (auto [u, v] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
    const double x = m[0] * u + m[2] * v + m[4];
    const double y = m[1] * u + m[3] * v + m[5];
    if (std::isnan(x) || std::isnan(y)) continue;
    any = true;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  // Without this, a matrix with no usable corner would leave the box at its inverted infinite
  // start values.
  if (!any) x0 = y0 = x1 = y1 = std::numeric_limits<double>::quiet_NaN();
  placed.x0 = x0;
  placed.y0 = y0;
  placed.x1 = x1;
  placed.y1 = y1;
}

}  // namespace

// Replays q, Q and cm to know the CTM at a Do. An XObject is recorded by name alone, as the
// resource behind it is not looked up here.
std::vector<PlacedImage> collect_placements(std::span<const pdf::ContentOperation> operations,
                                            std::uint32_t page_index) {
  std::vector<PlacedImage> placements;
  Matrix ctm = kIdentity;
  std::vector<Matrix> stack;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const pdf::ContentOperation& operation = operations[i];
    const auto& operands = operation.operands;
    if (operation.op == "q") {
      stack.push_back(ctm);
    } else if (operation.op == "Q") {
      // An unmatched Q leaves the matrix as it is.
      if (!stack.empty()) {
        ctm = stack.back();
        stack.pop_back();
      }
    } else if (operation.op == "cm") {
      if (operands.size() == 6) {
        const Matrix m{operand_or_zero(operands[0]), operand_or_zero(operands[1]), operand_or_zero(operands[2]),
                       operand_or_zero(operands[3]), operand_or_zero(operands[4]), operand_or_zero(operands[5])};
        // In PDF the newest cm acts on coordinates first, so the new matrix goes on the left.
        ctm = multiply(m, ctm);
      }
    } else if (operation.op == "Do") {
      if (operands.empty() || operands[0].as_name() == nullptr) continue;
      PlacedImage placed;
      placed.name = valid_utf8(operands[0].as_name()->bytes);
      placed.matrix = ctm;
      // The index holds only for these exact operations; move_image_placement checks that a Do
      // still stands there.
      placed.op_index = i;
      placed.page_index = page_index;
      set_box(placed);
      placements.push_back(std::move(placed));
    }
  }
  return placements;
}

std::expected<std::vector<PlacedImage>, EditTextError> collect_image_placements(std::span<const std::uint8_t> content,
                                                                                std::uint32_t page_index) {
  auto operations = pdf::parse_content(content);
  if (!operations) return std::unexpected(EditTextError::decode(operations.error().message()));
  return collect_placements(*operations, page_index);
}

ImagePlacement image_placement_info(const PlacedImage& placement, std::size_t index) {
  return {index, util::Rect{static_cast<float>(placement.x0), static_cast<float>(placement.y0),
                            static_cast<float>(placement.x1), static_cast<float>(placement.y1)}};
}

// Takes the Do out and draws it again under its recorded matrix, shifted by dx and dy in the
// page's units. The content is parsed afresh, so the placement must come from the same content.
std::expected<void, EditTextError> move_image_placement(doc::DocModel& model, const PlacedImage& placement, double dx,
                                                        double dy) {
  auto content = doc::doc_page_content(model, placement.page_index);
  if (!content) return std::unexpected(EditTextError::from_doc(std::move(content.error())));
  auto operations = pdf::parse_content(*content);
  if (!operations) return std::unexpected(EditTextError::decode(operations.error().message()));
  if (placement.op_index >= operations->size() || (*operations)[placement.op_index].op != "Do")
    return std::unexpected(EditTextError::run_moved());
  // The Do taken out is the one drawn again, under its own name's bytes.
  const pdf::ContentOperation removed = (*operations)[placement.op_index];
  // The stream's own operand is preferred because placement.name has been through valid_utf8; that
  // name serves only when the Do carries none.
  const pdf::Object name = !removed.operands.empty() && removed.operands[0].as_name()
                               ? removed.operands[0]
                               : pdf::Object::name(placement.name);
  operations->erase(operations->begin() + static_cast<std::ptrdiff_t>(placement.op_index));
  const Matrix& m = placement.matrix;
  // The recorded matrix is the whole CTM, so the cm must act on an unchanged coordinate system.
  // Adding to m[4] and m[5] shifts the image in page units whatever its scale: 10 with dx 5
  // becomes 15.
  const std::vector<pdf::ContentOperation> block{
      pdf::op("q"),
      pdf::op("cm", {pdf::Object::real(m[0]), pdf::Object::real(m[1]), pdf::Object::real(m[2]), pdf::Object::real(m[3]),
                     pdf::Object::real(m[4] + dx), pdf::Object::real(m[5] + dy)}),
      pdf::op("Do", {name}),
      pdf::op("Q"),
  };
  auto stored = doc::doc_replace_page_content(model, placement.page_index, with_block(*operations, block));
  if (!stored) return std::unexpected(EditTextError::from_doc(std::move(stored.error())));
  return {};
}

}  // namespace vellum::textedit
