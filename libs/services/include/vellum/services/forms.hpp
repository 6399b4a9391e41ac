#pragma once
// Form fields in the session: filling fields by name (the engine fills and saves, the form layer
// puts the values where viewers read them and redraws the appearances), reading one field's
// style, the style proposed for a new text field, and creating and restyling fields (edits of
// the model through the edit sequence).
//
// The listing of fields is the engine's own (list_form_fields), with the widgets that only
// their field's Kids names (forms/kid_widgets.hpp), which the engine does not find, read from
// the model and put in their places.
// Locks: "docs" only to read the working copy and, for the style, around the form layer's read;
// never during an engine call.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vellum/engine/types.hpp"
#include "vellum/forms/button.hpp"
#include "vellum/forms/forms.hpp"
#include "vellum/session/state.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::services {

struct FillFormRequest {
  session::Handle handle = 0;
  std::map<std::string, std::string> values;  // full field name -> value text
};

struct CreateFormFieldRequest {
  session::Handle handle = 0;
  std::uint32_t page_index = 0;
  util::Rect rect;
  forms::NewFieldKind kind = forms::NewFieldKind::Text;
  std::string name;
  std::optional<forms::FieldStyle> style;  // none: a check box takes the default style, a text field the proposed one
};

struct FormFieldStyleRequest {
  session::Handle handle = 0;
  std::uint32_t page_index = 0;
  std::string name;
  std::optional<util::Rect> rect;  // picks among widgets of one name: the nearest to it
};

// Every change absent keeps what the field has.
struct UpdateFormFieldRequest {
  session::Handle handle = 0;
  std::uint32_t page_index = 0;
  std::string name;
  std::optional<util::Rect> rect;  // picks the widget, as in FormFieldStyleRequest
  std::optional<util::Rect> new_rect;
  std::optional<forms::FieldFont> font;
  std::optional<float> font_size;
  std::optional<forms::Color> color;
  std::optional<forms::CheckStyle> check_style;
};

// Every widget with a field, in page and Annots order. Errors: those of the engine's listing
// (an unknown handle among them); a document closed between the two reads lists what the
// engine listed.
std::expected<std::vector<engine::FormFieldInfo>, session::SessionError> list_form_fields(session::SessionState& state,
                                                                                          session::Handle handle);

// Fills the fields on a temporary engine document opened from the working copy (released on
// every path, so a failed fill leaves the open document's pages and listing as they were), has
// the form layer rewrite the saved file, and commits it as an undo step under a new handle (no
// ModDate). Combo and list box values go to the form layer only. Errors: Engine (a handle
// that is not open, an unknown or unfillable field, the engine's failures), UnknownHandle (the
// document closed meanwhile), Doc (forms::rewrite_filled_form), Io, and those of the commit.
std::expected<session::DocInfo, session::SessionError> fill_form_fields(session::SessionState& state,
                                                                        const FillFormRequest& request);

// The style of a field's widget. Errors: UnknownHandle; Doc (no such field, a page out of range).
std::expected<forms::FieldStyle, session::SessionError> form_field_style(session::SessionState& state,
                                                                         const FormFieldStyleRequest& request);

// The style forms::suggest_field_style proposes from the page's own text runs and fonts; the
// default style when its text cannot be read. Never fails.
forms::FieldStyle suggest_field_style(const doc::DocModel& model, std::uint32_t page_index, const util::Rect& rect);

// Errors: UnknownHandle; Doc ("field name must not be empty", a page out of range); Io; the commit's.
std::expected<session::DocInfo, session::SessionError> create_form_field(session::SessionState& state,
                                                                         const CreateFormFieldRequest& request);
// Errors: UnknownHandle; Doc ("there is no field ... on this page", a page out of range); Io; the commit's.
std::expected<session::DocInfo, session::SessionError> update_form_field(session::SessionState& state,
                                                                         const UpdateFormFieldRequest& request);

}  // namespace vellum::services
