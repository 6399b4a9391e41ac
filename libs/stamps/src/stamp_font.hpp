#pragma once
// The font resource a stamp's text is drawn with. The text is written in WinAnsiEncoding, so
// only a font of the page that says so is reused: a page's own "Helvetica" without an Encoding
// reads the same bytes in StandardEncoding, where é shows as Ø and € as nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vellum/doc/model.hpp"

namespace vellum::stamps::detail {

// One call's fonts: the font object made for pages that have no suitable one, shared by them.
class StampFonts {
 public:
  explicit StampFonts(std::string_view base_font) : base_font_(base_font) {}

  // The resource name of the page's font with this BaseFont and Encoding WinAnsiEncoding, or of
  // a new Type1 font with them entered under VCXHelv (VCXHelv1, ... when taken).
  // Errors: the document layer's, for a page that cannot be reached.
  std::expected<std::string, doc::DocError> resource_for(doc::DocModel& model, std::uint32_t page);

 private:
  std::string base_font_;
  std::optional<doc::ObjectRef> made_;
};

}  // namespace vellum::stamps::detail
