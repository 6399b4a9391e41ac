#pragma once
// The form layer's pass over a file the engine has filled and saved: the values put where
// viewers read them (button.hpp, in its order) and the filled fields' appearances redrawn.

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vellum/forms/button.hpp"
#include "vellum/forms/forms.hpp"

namespace vellum::forms {

// The values of a fill by the kind of field the engine lists for their names.
struct FillValues {
  std::set<std::string> requested;  // every name of the request
  FieldValues choices;              // combo and list boxes
  FieldValues buttons;              // check boxes and radio buttons
  FieldValues texts;                // text fields
};

// Button states as names, button, choice and text values, the filled fields' appearances
// redrawn. Answers the engine's bytes unchanged when nothing changed and no choice value was
// given, else the whole file rewritten (without the objects nothing references any more, when
// appearances were redrawn). Errors: SavedFormUnreadable "re-reading the saved form failed:
// ...", the refusal of a choice value (set_choice_values), SavedFormUnwritable "rewriting the
// saved form failed: ...".
std::expected<std::vector<std::uint8_t>, FormError> rewrite_filled_form(std::span<const std::uint8_t> saved,
                                                                        const FillValues& values);

}  // namespace vellum::forms
