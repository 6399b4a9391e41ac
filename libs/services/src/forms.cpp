// Form fields in the session: the fill sequence, the form layer's pass over the engine's file,
// reading a field's style, proposing one, and creating and restyling fields.
#include "vellum/services/forms.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "vellum/engine/temporary_document.hpp"
#include "vellum/session/page_gate.hpp"
#include "vellum/forms/filled_form.hpp"
#include "vellum/forms/kid_widgets.hpp"
#include "vellum/forms/style_proposal.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/textedit/font.hpp"
#include "vellum/textedit/runs.hpp"

// Lists, fills, reads, creates and restyles form fields, with the work shared between the engine
// and the form layer. Listing merges the engine's fields with widgets that only the document model
// finds. Filling runs the engine on a temporary copy, lets the form layer rewrite the saved bytes,
// and commits them under the caller's handle at the very end. Creating and restyling change the
// model within edit_document, and reading a style goes through read_document.
template <>
struct vellum::session::LowerErrorKind<vellum::forms::FormError> {
  // The specialization has to be declared before anything instantiates the template for FormError,
  // so it stands above the functions that lift such errors.
  static constexpr session::SessionError::Kind value = session::SessionError::Kind::Doc;
};

namespace vellum::services {

namespace {

using engine::FormFieldKind;

// Sorts the values by the kind of field that bears each name. A choice value is kept from the
// engine and goes only into the split; a button or text value goes to both. A name that matches no
// such field still reaches the engine and the requested set, so neither side loses sight of it.
// With a list box "City" and a text field "Name", engine_values ends up with "Name" alone, while
// requested holds both.
forms::FillValues split_values(const std::map<std::string, std::string>& values,
                               const std::vector<engine::FormFieldInfo>& fields, forms::FieldValues& engine_values) {
  // Sets, because several widgets may be listed under one name and only membership matters below.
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
  forms::FillValues split;
  for (const auto& [name, value] : values) {
    split.requested.insert(name);
    // Tested first, so a name listed both as a choice and as another kind counts as a choice and
    // stays out of engine_values.
    if (choice_names.contains(name)) {
      split.choices.emplace(name, value);
      continue;
    }
    engine_values.emplace(name, value);
    if (button_names.contains(name)) split.buttons.emplace(name, value);
    if (text_names.contains(name)) split.texts.emplace(name, value);
  }
  return split;
}

std::expected<session::Bytes, session::SessionError> working_copy_bytes(session::SessionState& state,
                                                                        session::Handle handle) {
  return session::read_document(
      state, handle, [&](const session::DocEntry& entry) { return state.store->read_file(entry.working_path); });
}

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later; a value outside the list falls through to Unknown.
FormFieldKind engine_kind(forms::KidWidgetKind kind) {
  switch (kind) {
    case forms::KidWidgetKind::Text: return FormFieldKind::Text;
    case forms::KidWidgetKind::Checkbox: return FormFieldKind::Checkbox;
    case forms::KidWidgetKind::RadioButton: return FormFieldKind::RadioButton;
    case forms::KidWidgetKind::ComboBox: return FormFieldKind::ComboBox;
    case forms::KidWidgetKind::ListBox: return FormFieldKind::ListBox;
    case forms::KidWidgetKind::PushButton: return FormFieldKind::PushButton;
    case forms::KidWidgetKind::Signature: return FormFieldKind::Signature;
    case forms::KidWidgetKind::Unknown: break;
  }
  return FormFieldKind::Unknown;
}

engine::FormFieldInfo field_info_of(const forms::KidWidget& kid) {
  engine::FormFieldInfo info;
  info.page_index = kid.page_index;
  info.name = kid.name;
  info.kind = engine_kind(kid.kind);
  info.rect = {kid.rect.x0, kid.rect.y0, kid.rect.x1, kid.rect.y1};
  info.value = kid.value;
  info.is_checked = kid.is_checked;
  info.is_read_only = kid.is_read_only;
  for (const forms::KidWidgetOption& option : kid.options) info.options.push_back({option.label, option.is_selected});
  return info;
}

bool same_rect(const engine::Rect& a, const util::Rect& b) {
  // The two rectangles come from different readers, so exact float equality would be too strict.
  // Each edge may differ by less than 0.01: 100.004 matches 100, 100.02 does not. Corners are
  // compared in the order given, without swapping.
  constexpr float kSlack = 0.01f;
  return std::abs(a[0] - b.x0) < kSlack && std::abs(a[1] - b.y0) < kSlack && std::abs(a[2] - b.x1) < kSlack &&
         std::abs(a[3] - b.y1) < kSlack;
}

// The engine's fields and the kid widgets in one list, each page's in Annots order: an engine
// field stands where the first widget of its rect not taken yet stands (after the one before it
// when none matches), a kid widget at its own place.
std::vector<engine::FormFieldInfo> with_kid_widgets(const doc::DocModel& model,
                                                    std::vector<engine::FormFieldInfo> fields,
                                                    const std::vector<forms::KidWidget>& kids) {
  struct Placed {
    std::uint32_t page;
    std::size_t annotation;
    engine::FormFieldInfo info;
  };
  std::vector<Placed> placed;
  std::map<std::uint32_t, std::vector<forms::PlacedWidget>> widgets;
  // Only pages with a kid widget get an entry. On the other pages each engine field keeps position
  // 0, and the stable sort leaves them in the engine's order.
  for (const forms::KidWidget& kid : kids)
    widgets.try_emplace(kid.page_index, forms::page_widget_rects(model, kid.page_index));
  std::map<std::uint32_t, std::vector<bool>> taken;
  std::map<std::uint32_t, std::size_t> last;
  for (engine::FormFieldInfo& field : fields) {
    // Zero for the first field of a page; afterwards the place given to the field before it. If
    // that one stood at annotation 4 and this one matches nothing, it gets 4 too and sorts right
    // behind it.
    std::size_t at = last[field.page_index];
    if (const auto found = widgets.find(field.page_index); found != widgets.end()) {
      std::vector<bool>& used = taken[field.page_index];
      // Takes effect at the page's first field, with every flag false; later calls find the size
      // already right and keep the flags.
      used.resize(found->second.size());
      for (std::size_t i = 0; i < found->second.size(); ++i) {
        // Two fields may share one rectangle. Skipping widgets already taken gives the second
        // field the next match instead of the same place again.
        if (used[i] || !same_rect(field.rect, found->second[i].rect)) continue;
        used[i] = true;
        at = found->second[i].annotation_index;
        break;
      }
    }
    last[field.page_index] = at;
    // Braced initializers are evaluated left to right, so page_index is read before the field is
    // moved from.
    placed.push_back({field.page_index, at, std::move(field)});
  }
  for (const forms::KidWidget& kid : kids) placed.push_back({kid.page_index, kid.annotation_index, field_info_of(kid)});
  // Stability carries meaning here: entries with equal page and annotation keep their insertion
  // order, which holds unmatched engine fields behind their predecessor and puts engine fields
  // before kid widgets.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.page != b.page ? a.page < b.page : a.annotation < b.annotation;
  });
  std::vector<engine::FormFieldInfo> out;
  out.reserve(placed.size());
  for (Placed& p : placed) out.push_back(std::move(p.info));
  return out;
}

}  // namespace

std::expected<std::vector<engine::FormFieldInfo>, session::SessionError> list_form_fields(session::SessionState& state,
                                                                                          session::Handle handle) {
  auto listed = state.engine->list_form_fields(handle);
  if (!listed) return std::unexpected(session::lift_error(std::move(listed.error())));
  // A document closed meanwhile keeps what the engine listed.
  using Fields = std::vector<engine::FormFieldInfo>;
  auto merged = session::read_document(
      state, handle, [&](const doc::DocModel& model) -> std::expected<Fields, session::SessionError> {
        const std::vector<forms::KidWidget> kids = forms::widgets_named_only_by_their_field(model);
        // Without kid widgets the engine's order is passed through untouched, and no widget
        // rectangles are read.
        if (kids.empty()) return std::move(*listed);
        return with_kid_widgets(model, std::move(*listed), kids);
      });
  // The lambda returns no error of its own, so a failure here is read_document's. The list is
  // moved from only inside the lambda.
  if (!merged) return std::move(*listed);
  return merged;
}

std::expected<session::DocInfo, session::SessionError> fill_form_fields(session::SessionState& state,
                                                                        const FillFormRequest& request) {
  const engine::PdfEngine& engine = *state.engine;
  const session::Handle handle = request.handle;
  // The engine answers for the handle first, so one that is not open is its error.
  std::vector<engine::FormFieldInfo> fields;
  if (!request.values.empty()) {
    auto listed = engine.list_form_fields(handle);
    if (!listed) return std::unexpected(session::lift_error(std::move(listed.error())));
    fields = std::move(*listed);
  } else if (auto known = engine.fill_form_fields(handle, {}); !known) {
    return std::unexpected(session::lift_error(std::move(known.error())));
  }
  forms::FieldValues engine_values;
  // Also fills engine_values, so it has to run before the engine's fill.
  const forms::FillValues values = split_values(request.values, fields, engine_values);

  auto bytes = working_copy_bytes(state, handle);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Filled in a document of its own: the open one keeps showing what the file holds until the
  // commit, and a failure here leaves nothing behind in the engine.
  auto opened = session::open_gated(engine, pdf::FileBytes(std::move(*bytes)));
  if (!opened) return std::unexpected(session::lift_error(std::move(opened.error())));
  session::Bytes saved;
  {
    // The block ends the temporary's life before the rewrite and the commit, and on the error
    // returns too; saved is declared outside so that the bytes outlive it.
    engine::TemporaryDocument temporary(engine, opened->handle);
    if (auto filled = engine.fill_form_fields(temporary.handle(), engine_values); !filled)
      return std::unexpected(session::lift_error(std::move(filled.error())));
    auto written = engine.save_to_bytes(temporary.handle());
    if (!written) return std::unexpected(session::lift_error(std::move(written.error())));
    saved = std::move(*written);
  }
  // The choice values held back from the engine enter here, so this step must follow the save and
  // work on its bytes.
  auto rewritten = forms::rewrite_filled_form(saved, values);
  if (!rewritten) return std::unexpected(session::lift_error(std::move(rewritten.error())));
  return session::edit_document_bytes(state, handle, std::move(*rewritten));
}

std::expected<forms::FieldStyle, session::SessionError> form_field_style(session::SessionState& state,
                                                                         const FormFieldStyleRequest& request) {
  return session::read_document(
      state, request.handle,
      [&](const doc::DocModel& model) -> std::expected<forms::FieldStyle, session::SessionError> {
        auto style = forms::forms_field_style(model, request.page_index, request.name, request.rect);
        if (!style) return std::unexpected(session::lift_error(std::move(style.error())));
        return *style;
      });
}

// Copies the page's text runs and fonts into the form layer's own plain records and lets it
// propose a style for the rectangle. It reports no error: when the runs can't be extracted, the
// default style is the answer, so creating a field does not fail for want of a proposal.
forms::FieldStyle suggest_field_style(const doc::DocModel& model, std::uint32_t page_index, const util::Rect& rect) {
  auto runs = textedit::extract_text_runs(model, page_index);
  if (!runs) return forms::FieldStyle{};
  std::vector<forms::StyleSourceRun> sources;
  sources.reserve(runs->size());
  for (const textedit::TextRun& run : *runs) {
    forms::StyleSourceRun& source = sources.emplace_back();
    source.text = run.text;
    source.editable = run.editable;
    source.font_resource = run.font;
    source.font_size = run.size;
    source.matrix = run.matrix;
    source.box = util::Rect{static_cast<float>(run.x0), static_cast<float>(run.y0), static_cast<float>(run.x1),
                            static_cast<float>(run.y1)};
  }
  std::map<std::string, forms::StyleSourceFont> fonts;
  for (const auto& [name, font] : textedit::page_font_map(model, page_index))
    fonts.emplace(name, forms::StyleSourceFont{font.monospace, font.serif, font.base_font});
  return forms::suggest_field_style(sources, fonts, rect);
}

std::expected<session::DocInfo, session::SessionError> create_form_field(session::SessionState& state,
                                                                         const CreateFormFieldRequest& request) {
  const forms::NewFieldSpec spec{request.name, request.rect, request.page_index, request.kind};
  return session::edit_document(state, request.handle, [&](doc::DocModel& model) {
    forms::FieldStyle style;
    // A style in the request wins. Without one, only a text field gets a proposal from the page;
    // other kinds start from the default style. The proposal reads the same model the field is
    // then added to.
    if (request.style)
      style = *request.style;
    else if (request.kind == forms::NewFieldKind::Text)
      style = suggest_field_style(model, request.page_index, request.rect);
    return forms::forms_create_field(model, spec, style);
  });
}

std::expected<session::DocInfo, session::SessionError> update_form_field(session::SessionState& state,
                                                                         const UpdateFormFieldRequest& request) {
  // The field is looked up by page, name and request.rect, its present place; new_rect travels in
  // the update, so the two must not be swapped.
  const forms::FieldUpdate update{request.new_rect, request.font, request.font_size, request.color,
                                  request.check_style};
  return session::edit_document(state, request.handle, [&](doc::DocModel& model) {
    return forms::forms_update_field(model, request.page_index, request.name, request.rect, update);
  });
}

}  // namespace vellum::services
