/*
 * Merges a requested change into the current properties and brings keyword lists into canonical
 * form, without touching a document.
 */
#include "vellum/metadata/properties.hpp"

#include "vellum/util/text.hpp"

namespace vellum::metadata {

PropertiesUpdate properties_update(const DocProperties& current, const PropertiesChange& change) {
  auto chosen = [](const std::optional<std::string>& given, const std::optional<std::string>& old) {
    // A given empty text still wins over the old value, which is how a removal gets through.
    return given ? *given : old.value_or("");
  };
  return PropertiesUpdate{chosen(change.title, current.title), chosen(change.author, current.author),
                          chosen(change.subject, current.subject), chosen(change.keywords, current.keywords)};
}

std::string normalise_keywords(std::string_view text) {
  std::string out;
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a comma, npos makes substr take the whole remainder as the last piece.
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
