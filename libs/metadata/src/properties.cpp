#include "vellum/metadata/properties.hpp"

#include "vellum/util/text.hpp"

namespace vellum::metadata {

std::string normalise_keywords(std::string_view text) {
  std::string out;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = util::trim_white_space(text.substr(0, comma));
    if (!piece.empty()) {
      if (!out.empty()) out += ", ";
      out += piece;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace vellum::metadata
