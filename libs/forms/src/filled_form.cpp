/*
 * Puts form values into a PDF held in memory and returns the resulting bytes. Button states are
 * normalised first, then button, choice and text values are set, and appearances are redrawn last
 * so that they show the new values.
 */
#include "vellum/forms/filled_form.hpp"

#include <utility>

#include "vellum/forms/appearance.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::forms {

std::expected<std::vector<std::uint8_t>, FormError> rewrite_filled_form(std::span<const std::uint8_t> saved,
                                                                        const FillValues& values) {
  auto loaded = pdf::read_document(saved);
  if (!loaded) return std::unexpected(FormError::saved_form_unreadable(loaded.error().message()));
  pdf::Document& doc = *loaded;
  std::uint64_t changed = normalize_button_states(doc);
  changed += set_button_values(doc, values.buttons);
  if (auto set = set_choice_values(doc, values.choices); !set) return std::unexpected(std::move(set.error()));
  changed += set_text_field_values(doc, values.texts);
  const RegenerationCounts drawn = regenerate_filled_appearances(doc, values.requested);
  const bool redrawn = drawn.regenerated > 0 || drawn.frame_only > 0;
  // Setting choices yields no change count, so a non-empty list forces a write; with nothing to
  // write the input comes back byte for byte.
  if (changed == 0 && !redrawn && values.choices.empty()) return std::vector<std::uint8_t>(saved.begin(), saved.end());
  // Redrawing can leave old appearance streams unreferenced.
  if (redrawn) pdf::remove_unreachable(doc);
  auto written = pdf::write_full(doc);
  if (!written) return std::unexpected(FormError::saved_form_unwritable(written.error().message()));
  return std::move(written->bytes);
}

}  // namespace vellum::forms
