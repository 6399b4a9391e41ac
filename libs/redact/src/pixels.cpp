// Image XObjects under a redaction area.
#include "vellum/redact/pixels.hpp"

#include "internal.hpp"

namespace vellum::redact {

std::optional<pdf::Stream> redact_image_pixels(const pdf::Dictionary&, std::span<const std::uint8_t>,
                                               std::span<const Area>, std::optional<std::uint8_t>, bool) {
  return std::nullopt;
}

namespace detail {

std::expected<XObjectRedaction, RedactError> redact_image_xobject(doc::DocModel&, pdf::ObjectRef,
                                                                  std::span<const Area>) {
  return XObjectRedaction{XObjectRedaction::Outcome::CannotRedact};
}

}  // namespace detail

}  // namespace vellum::redact
