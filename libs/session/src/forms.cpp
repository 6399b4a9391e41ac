// Form fields in the session: the fill sequence, the form layer's pass over the engine's file,
// reading a field's style, proposing one, and creating and restyling fields.
#include "vellum/session/forms.hpp"

#include <cmath>
#include <compare>
#include <limits>

#include "temporary_document.hpp"
#include "vellum/forms/appearance.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/textedit/font.hpp"
#include "vellum/textedit/runs.hpp"
#include "vellum/util/text.hpp"
#include "temporary_document.hpp"

namespace vellum::session {

// Filling runs in two passes: the engine sets values in a temporary document opened from the
// working copy's bytes, then rewrite_filled_form parses what the engine saved and finishes values
// and appearances through the forms layer. split_values decides which pass sees which value. Only
// the finished bytes reach edit_document_bytes, so an error in either pass returns before the
// commit. Creating and restyling skip the engine and change the document model inside
// edit_document. A new text field without a style of its own borrows one from the nearest editable
// text on the page.
template <>
struct LowerErrorKind<forms::FormError> {
  static constexpr SessionError::Kind value = SessionError::Kind::Doc;
};

namespace {

using engine::FormFieldKind;

// Choice values are withheld from engine_values, so only the forms layer sets them; button and
// text values go to both passes. When one name is listed under several kinds, choice wins: a name
// that is both a list box and a checkbox lands in choices alone.
FillValues split_values(const std::map<std::string, std::string>& values,
                        const std::vector<engine::FormFieldInfo>& fields, forms::FieldValues& engine_values) {
  std::set<std::string> choice_names, button_names, text_names;
  for (const engine::FormFieldInfo& field : fields) {
    switch (field.kind) {
      case FormFieldKind::ComboBox:
      case FormFieldKind::ListBox: choice_names.insert(field.name); break;
      case FormFieldKind::Checkbox:
      case FormFieldKind::RadioButton: button_names.insert(field.name); break;
      case FormFieldKind::Text: text_names.insert(field.name); break;
      default: break;
    }
  }
  FillValues split;
  for (const auto& [name, value] : values) {
    // Recorded before the kinds are told apart, so requested holds names that match no listed
    // field too.
    split.requested.insert(name);
    if (choice_names.contains(name)) {
      split.choices.emplace(name, value);
      continue;
    }
    // A name of no listed kind still goes to the engine, which decides what becomes of it.
    engine_values.emplace(name, value);
    if (button_names.contains(name)) split.buttons.emplace(name, value);
    if (text_names.contains(name)) split.texts.emplace(name, value);
  }
  return split;
}

std::expected<Bytes, SessionError> working_copy_bytes(SessionState& state, Handle handle) {
  return read_document(state, handle,
                       [&](const DocEntry& entry) { return state.store->read_file(entry.working_path); });
}

// A total order over scores, so a NaN never makes a run look nearer.
bool nearer(double score, double best) { return std::strong_order(score, best) < 0; }

// The font's flags outrank its name: monospaced is tested first, so a monospaced serif font gives
// Courier, and the base font name is consulted only when neither flag is set.
forms::FieldFont font_of_run(const StyleSourceRun& run, const std::map<std::string, StyleSourceFont>& fonts) {
  auto found = fonts.find(run.font_resource);
  if (found == fonts.end()) return forms::font_family_of("");
  if (found->second.monospaced) return forms::FieldFont::Courier;
  if (found->second.serif) return forms::FieldFont::Times;
  return forms::font_family_of(found->second.base_font);
}

}  // namespace

// Takes the bytes the engine saved, not the working copy. The value setters run before the
// appearances are regenerated, so the drawing sees the final values.
std::expected<Bytes, SessionError> rewrite_filled_form(std::span<const std::uint8_t> saved, const FillValues& values) {
  auto loaded = pdf::read_document(saved);
  if (!loaded) return std::unexpected(SessionError::doc("re-reading the saved form failed: " + loaded.error().message()));
  pdf::Document& doc = *loaded;
  std::uint64_t changed = forms::normalize_button_states(doc);
  changed += forms::set_button_values(doc, values.buttons);
  // Setting choices yields no count to add to changed, and a failure here abandons the whole
  // rewrite.
  if (auto set = forms::set_choice_values(doc, values.choices); !set) return std::unexpected(lift_error(std::move(set.error())));
  changed += forms::set_text_field_values(doc, values.texts);
  const forms::RegenerationCounts drawn = forms::regenerate_filled_appearances(doc, values.requested);
  const bool redrawn = drawn.regenerated > 0 || drawn.frame_only > 0;
  // Any requested choice forces a rewrite, since changed does not cover choices. With no choices,
  // no change and nothing redrawn, the engine's bytes are returned exactly as they were saved.
  if (changed == 0 && !redrawn && values.choices.empty()) return Bytes(saved.begin(), saved.end());
  if (redrawn) pdf::remove_unreachable(doc);
  auto written = pdf::write_full(doc);
  if (!written) return std::unexpected(SessionError::doc("rewriting the saved form failed: " + written.error().message()));
  return std::move(written->bytes);
}

std::expected<DocInfo, SessionError> session_fill_form_fields(SessionState& state, const FillFormRequest& request) {
  const engine::PdfEngine& engine = *state.engine;
  const Handle handle = request.handle;
  // The engine answers for the handle first, so one that is not open is its error.
  std::vector<engine::FormFieldInfo> fields;
  if (!request.values.empty()) {
    auto listed = engine.list_form_fields(handle);
    if (!listed) return std::unexpected(lift_error(std::move(listed.error())));
    fields = std::move(*listed);
  } else if (auto known = engine.fill_form_fields(handle, {}); !known) {
    return std::unexpected(lift_error(std::move(known.error())));
  }
  forms::FieldValues engine_values;
  // This call also fills engine_values, so it has to come before the engine's fill below.
  const FillValues values = split_values(request.values, fields, engine_values);

  auto bytes = working_copy_bytes(state, handle);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Filled in a document of its own: the open one keeps showing what the file holds until the
  // commit, and a failure here leaves nothing behind in the engine.
  auto opened = engine.open_bytes(std::move(*bytes));
  if (!opened) return std::unexpected(lift_error(std::move(opened.error())));
  Bytes saved;
  {
    // The block ends the temporary's lifetime before the rewrite; saved is declared outside it to
    // carry the bytes out.
    TemporaryDocument temporary(engine, *opened);
    if (auto filled = engine.fill_form_fields(temporary.handle(), engine_values); !filled)
      return std::unexpected(lift_error(std::move(filled.error())));
    auto written = engine.save_to_bytes(temporary.handle());
    if (!written) return std::unexpected(lift_error(std::move(written.error())));
    saved = std::move(*written);
  }
  auto rewritten = rewrite_filled_form(saved, values);
  if (!rewritten) return std::unexpected(std::move(rewritten.error()));
  return edit_document_bytes(state, handle, std::move(*rewritten));
}

std::expected<forms::FieldStyle, SessionError> session_form_field_style(SessionState& state,
                                                                       const FormFieldStyleRequest& request) {
  return read_document(state, request.handle,
                       [&](const doc::DocModel& model) -> std::expected<forms::FieldStyle, SessionError> {
                         auto style = forms::forms_field_style(model, request.page_index, request.name, request.rect);
                         if (!style) return std::unexpected(lift_error(std::move(style.error())));
                         return *style;
                       });
}

forms::FieldStyle suggest_field_style(std::span<const StyleSourceRun> runs,
                                      const std::map<std::string, StyleSourceFont>& fonts, const util::Rect& rect) {
  const StyleSourceRun* nearest = nullptr;
  double best = 0;
  for (const StyleSourceRun& run : runs) {
    if (!run.editable || util::is_blank(run.text)) continue;
    // The gap between the two spans on this axis, or 0 where they overlap.
    const double dx = std::fmax(std::fmax(static_cast<double>(run.box.x0) - rect.x1, static_cast<double>(rect.x0) - run.box.x1), 0.0);
    const double dy = std::fmax(std::fmax(static_cast<double>(run.box.y0) - rect.y1, static_cast<double>(rect.y0) - run.box.y1), 0.0);
    const double score = 2 * dy + dx;
    // The comparison is strict, so of runs with equal scores the first one stays.
    if (!nearest || nearer(score, best)) {
      nearest = &run;
      best = score;
    }
  }
  forms::FieldStyle style;
  if (!nearest) return style;
  style.font = font_of_run(*nearest, fonts);
  const auto& m = nearest->matrix;
  // The square root of the determinant is the matrix's mean scale, unchanged by rotation or
  // mirroring: size 12 under a scale of 0.5 both ways has determinant 0.25 and gives 6.
  const double scaled = nearest->font_size * std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
  // Rounds to the nearest half: 11.3 becomes 22.6, then 23, then 11.5.
  const double size = std::round(2 * scaled) / 2;
  const double room = std::fabs(static_cast<double>(rect.y1) - rect.y0) - 4;
  // Size 12 needs 13.8 of room, so a field about 17.8 high. A size that is too small or does not
  // fit leaves the style's default. The cap of 72 comes after the fit test, so a 100 point run
  // still needs 115 of room.
  if (size >= 4 && room >= 1.15 * size) style.font_size = static_cast<float>(std::min(size, 72.0));
  return style;
}

forms::FieldStyle suggest_field_style(const doc::DocModel& model, std::uint32_t page_index, const util::Rect& rect) {
  auto runs = textedit::extract_text_runs(model, page_index);
  // A page whose text cannot be extracted yields the default style, so creating the field goes on.
  if (!runs) return forms::FieldStyle{};
  std::vector<StyleSourceRun> sources;
  sources.reserve(runs->size());
  for (const textedit::TextRun& run : *runs) {
    StyleSourceRun& source = sources.emplace_back();
    source.text = run.text;
    source.editable = run.editable;
    // The key font_of_run looks up in the map built below from the page's fonts.
    source.font_resource = run.font;
    source.font_size = run.size;
    source.matrix = run.matrix;
    source.box = util::Rect{static_cast<float>(run.x0), static_cast<float>(run.y0), static_cast<float>(run.x1),
                            static_cast<float>(run.y1)};
  }
  std::map<std::string, StyleSourceFont> fonts;
  for (const auto& [name, font] : textedit::page_font_map(model, page_index))
    fonts.emplace(name, StyleSourceFont{font.monospace, font.serif, font.base_font});
  return suggest_field_style(sources, fonts, rect);
}

std::expected<DocInfo, SessionError> session_create_form_field(SessionState& state,
                                                               const CreateFormFieldRequest& request) {
  const forms::NewFieldSpec spec{request.name, request.rect, request.page_index, request.kind};
  return edit_document(state, request.handle, [&](doc::DocModel& model) {
    forms::FieldStyle style;
    // A style in the request wins outright; kinds other than Text keep the default style. The
    // suggestion reads the model before the new field is added to it.
    if (request.style) style = *request.style;
    else if (request.kind == forms::NewFieldKind::Text) style = suggest_field_style(model, request.page_index, request.rect);
    return forms::forms_create_field(model, spec, style);
  });
}

std::expected<DocInfo, SessionError> session_update_form_field(SessionState& state,
                                                               const UpdateFormFieldRequest& request) {
  // The target rectangle travels in the update, while request.rect goes separately with the name
  // and page to identify the existing field.
  const forms::FieldUpdate update{request.new_rect, request.font, request.font_size, request.color, request.check_style};
  return edit_document(state, request.handle, [&](doc::DocModel& model) {
    return forms::forms_update_field(model, request.page_index, request.name, request.rect, update);
  });
}

}  // namespace vellum::session
