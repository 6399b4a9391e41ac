/*
 * Builds the engine's error values and turns them into text. Each factory sets the kind and just
 * the fields that kind uses: a text for most, numbers for an unknown handle or a page out of
 * range. Both renderings switch on the kind and read those same fields back, so a new kind needs a
 * factory and a case in each switch that agree on them.
 */
#include "vellum/engine/error.hpp"

#include <utility>

#include "vellum/util/numbers.hpp"

namespace vellum::engine {

using util::format_uint;

std::string_view form_field_kind_name(FormFieldKind kind) {
  switch (kind) {
    case FormFieldKind::Text: return "Text";
    case FormFieldKind::Checkbox: return "Checkbox";
    case FormFieldKind::RadioButton: return "RadioButton";
    case FormFieldKind::ComboBox: return "ComboBox";
    case FormFieldKind::ListBox: return "ListBox";
    case FormFieldKind::PushButton: return "PushButton";
    case FormFieldKind::Signature: return "Signature";
    case FormFieldKind::Unknown: return "Unknown";
  }
  // Reached only when kind holds a value outside the cases above. With no default in the switch, a
  // compiler that checks enum switches can point out a forgotten kind.
  return "Unknown";
}

namespace {
// Fields other than kind and text keep the defaults EngineError gives them.
EngineError with_text(EngineError::Kind kind, std::string text) {
  EngineError error;
  error.kind = kind;
  error.text = std::move(text);
  return error;
}
}  // namespace

EngineError EngineError::binding_failed(std::string description) {
  return with_text(Kind::BindingFailed, std::move(description));
}
EngineError EngineError::open_failed(std::string description) {
  return with_text(Kind::OpenFailed, std::move(description));
}
EngineError EngineError::unknown_handle(std::uint64_t handle) {
  EngineError error;
  error.kind = Kind::UnknownHandle;
  error.handle = handle;
  return error;
}
// The index counts from zero, so 5 is the first one refused in a document of 5 pages. load_page
// also answers this for a page Pdfium cannot load, so index may be below page_count.
EngineError EngineError::page_out_of_range(std::uint32_t index, std::uint32_t page_count) {
  EngineError error;
  error.kind = Kind::PageOutOfRange;
  error.index = index;
  error.page_count = page_count;
  return error;
}
EngineError EngineError::render_failed(std::string description) {
  return with_text(Kind::RenderFailed, std::move(description));
}
EngineError EngineError::unknown_form_field(std::string name) {
  return with_text(Kind::UnknownFormField, std::move(name));
}
// Here text carries the field's bare name; both renderings add the words around it.
EngineError EngineError::field_not_fillable(std::string name, FormFieldKind kind) {
  EngineError error = with_text(Kind::FieldNotFillable, std::move(name));
  error.field_kind = kind;
  return error;
}
EngineError EngineError::save_failed(std::string description) {
  return with_text(Kind::SaveFailed, std::move(description));
}

std::string EngineError::message() const {
  switch (kind) {
    case Kind::BindingFailed: return "failed to load the PDFium library: " + text;
    case Kind::OpenFailed: return "failed to open document: " + text;
    case Kind::UnknownHandle: return "unknown document handle " + format_uint(handle);
    case Kind::PageOutOfRange:
      return "page index " + format_uint(index) + " out of range (document has " + format_uint(page_count) + " pages)";
    case Kind::RenderFailed: return "render failed: " + text;
    case Kind::UnknownFormField: return "no fillable form field named " + text;
    case Kind::FieldNotFillable:
      // The kind's name is a string_view, which is made a std::string so that + can join it.
      return "form field " + text + " (type " + std::string(form_field_kind_name(field_kind)) +
             ") cannot be filled with a plain value";
    case Kind::SaveFailed: return "save failed: " + text;
  }
  return text;
}

namespace {
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // The backslash is escaped too, or a text ending in one would seem to escape the closing
    // quote: a"b becomes "a\"b". Other characters, line breaks included, pass unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

std::string EngineError::debug() const {
  switch (kind) {
    case Kind::BindingFailed: return "BindingFailed(" + quoted(text) + ")";
    case Kind::OpenFailed: return "OpenFailed(" + quoted(text) + ")";
    case Kind::UnknownHandle: return "UnknownHandle(" + format_uint(handle) + ")";
    case Kind::PageOutOfRange:
      return "PageOutOfRange { index: " + format_uint(index) + ", page_count: " + format_uint(page_count) + " }";
    case Kind::RenderFailed: return "RenderFailed(" + quoted(text) + ")";
    case Kind::UnknownFormField: return "UnknownFormField(" + quoted(text) + ")";
    case Kind::FieldNotFillable:
      return "FieldNotFillable(" + quoted(text) + ", " + std::string(form_field_kind_name(field_kind)) + ")";
    case Kind::SaveFailed: return "SaveFailed(" + quoted(text) + ")";
  }
  return text;
}

}  // namespace vellum::engine
