// Form-field listing and filling over every widget of every page.
#include <ctime>
#include <functional>
#include <set>

#include "handlers.hpp"
#include "utf16.hpp"

namespace vellum::engine {

namespace {

constexpr int kFlagReadOnly = 0x1;
// The PDF RichText flag of text fields (bit position 26).
constexpr int kFlagRichText = 0x2000000;

FormFieldKind kind_of(int type) {
  switch (type) {
    case pdfium::kFieldTextField:
    case pdfium::kFieldXfaTextField: return FormFieldKind::Text;
    case pdfium::kFieldCheckBox:
    case pdfium::kFieldXfaCheckBox: return FormFieldKind::Checkbox;
    case pdfium::kFieldRadioButton: return FormFieldKind::RadioButton;
    case pdfium::kFieldComboBox:
    case pdfium::kFieldXfaComboBox: return FormFieldKind::ComboBox;
    case pdfium::kFieldListBox:
    case pdfium::kFieldXfaListBox: return FormFieldKind::ListBox;
    case pdfium::kFieldPushButton:
    case pdfium::kFieldXfaPushButton: return FormFieldKind::PushButton;
    case pdfium::kFieldSignature:
    case pdfium::kFieldXfaSignature: return FormFieldKind::Signature;
    default: return FormFieldKind::Unknown;
  }
}

// A page shown to the form environment, which builds the page's form controls: some answers
// (a radio button's export value) need them, and only then does the form take in the page's
// widgets that its Fields do not list (a widget that is its own field, never entered there).
// Shown only when needed: for a form that asks for appearances to be made, it makes them for
// every widget of the page, which the engine's save would then write. Undone before the page
// is closed.
class AnnouncedPage {
 public:
  AnnouncedPage(const pdfium::Api& api, pdfium::FPDF_FORMHANDLE form) : api_(api), form_(form) {}
  AnnouncedPage(const AnnouncedPage&) = delete;
  AnnouncedPage& operator=(const AnnouncedPage&) = delete;
  ~AnnouncedPage() {
    if (page_) api_.FORM_OnBeforeClosePage(page_, form_);
  }
  // False when the page was shown already.
  bool announce(pdfium::FPDF_PAGE page) {
    if (page_) return false;
    page_ = page;
    api_.FORM_OnAfterLoadPage(page_, form_);
    return true;
  }

 private:
  const pdfium::Api& api_;
  pdfium::FPDF_FORMHANDLE form_;
  pdfium::FPDF_PAGE page_ = nullptr;
};

// One widget of the walk, valid while the visitor runs.
struct Widget {
  std::uint32_t page_index;
  pdfium::FPDF_PAGE page;
  pdfium::FPDF_ANNOTATION annot;
  FormFieldKind kind;
  std::string name;
  AnnouncedPage* announced;
};

// Pages in order (ending silently at the first page Pdfium cannot load, passing over those the
// gate refuses), annotations in Pdfium's order; a widget counts when Pdfium gives it a form field. A page holding a
// widget the form does not know is shown to the form, which then takes it in, so every widget counts whether or not the
// form's Fields list it, and what has been drawn (which shows pages to the form too) makes no difference. The visitor
// answers false to stop the walk.
void walk_widgets(const pdfium::Api& api, const OpenDocument& document,
                  const std::function<bool(const Widget&)>& visit) {
  if (!document.form) return;
  int page_count = api.FPDF_GetPageCount(document.document);
  for (int index = 0; index < page_count; ++index) {
    if (page_refusal(document, static_cast<std::uint32_t>(index))) continue;
    pdfium::FPDF_PAGE loaded = api.FPDF_LoadPage(document.document, index);
    if (!loaded) return;
    PageRef page(api, loaded);
    AnnouncedPage announced(api, document.form);
    int annot_count = api.FPDFPage_GetAnnotCount(page.get());
    for (int a = 0; a < annot_count; ++a) {
      AnnotationRef annot(api, api.FPDFPage_GetAnnot(page.get(), a));
      if (!annot.get()) continue;
      int subtype = api.FPDFAnnot_GetSubtype(annot.get());
      if (subtype != pdfium::kAnnotWidget && subtype != pdfium::kAnnotXfaWidget) continue;
      int type = api.FPDFAnnot_GetFormFieldType(document.form, annot.get());
      if (type < 0 && announced.announce(page.get())) type = api.FPDFAnnot_GetFormFieldType(document.form, annot.get());
      if (type < 0) continue;
      std::string name = read_wide_string([&](pdfium::FPDF_WCHAR* buffer, unsigned long length) {
                           return api.FPDFAnnot_GetFormFieldName(document.form, annot.get(), buffer, length);
                         }).value_or("");
      Widget widget{
          static_cast<std::uint32_t>(index), page.get(), annot.get(), kind_of(type), std::move(name), &announced};
      if (!visit(widget)) return;
    }
  }
}

// A string, name or stream entry of the widget's dictionary, as Pdfium reads it.
std::optional<std::string> dictionary_text(const pdfium::Api& api, pdfium::FPDF_ANNOTATION annot, const char* key) {
  if (!api.FPDFAnnot_HasKey(annot, key)) return std::nullopt;
  int type = api.FPDFAnnot_GetValueType(annot, key);
  if (type != pdfium::kObjectString && type != pdfium::kObjectName && type != pdfium::kObjectStream)
    return std::nullopt;
  return read_wide_string([&](pdfium::FPDF_WCHAR* buffer, unsigned long length) {
    return api.FPDFAnnot_GetStringValue(annot, key, buffer, length);
  });
}

std::optional<std::string> field_value(const pdfium::Api& api, pdfium::FPDF_FORMHANDLE form,
                                       pdfium::FPDF_ANNOTATION annot) {
  return read_wide_string([&](pdfium::FPDF_WCHAR* buffer, unsigned long length) {
    return api.FPDFAnnot_GetFormFieldValue(form, annot, buffer, length);
  });
}

bool is_rich_text(const pdfium::Api& api, pdfium::FPDF_FORMHANDLE form, const Widget& widget) {
  return widget.kind == FormFieldKind::Text &&
         (api.FPDFAnnot_GetFormFieldFlags(form, widget.annot) & kFlagRichText) != 0;
}

std::string without_leading_slashes(const std::string& text) {
  std::size_t start = text.find_first_not_of('/');
  return start == std::string::npos ? std::string() : text.substr(start);
}

bool is_off_state(const std::string& state) {
  std::string bare = without_leading_slashes(state);
  return bare.empty() || bare == "Off";
}

FormFieldInfo describe(const pdfium::Api& api, pdfium::FPDF_FORMHANDLE form, const Widget& widget) {
  FormFieldInfo info;
  info.page_index = widget.page_index;
  info.name = widget.name;
  info.kind = widget.kind;
  pdfium::FS_RECTF rect{};
  if (api.FPDFAnnot_GetRect(widget.annot, &rect))
    info.rect = {std::min(rect.left, rect.right), std::min(rect.bottom, rect.top), std::max(rect.left, rect.right),
                 std::max(rect.bottom, rect.top)};
  info.is_read_only = (api.FPDFAnnot_GetFormFieldFlags(form, widget.annot) & kFlagReadOnly) != 0;
  switch (widget.kind) {
    case FormFieldKind::Text:
      info.value = is_rich_text(api, form, widget) ? dictionary_text(api, widget.annot, "RV")
                                                   : field_value(api, form, widget.annot);
      break;
    case FormFieldKind::Checkbox: {
      std::optional<std::string> state = dictionary_text(api, widget.annot, "AS");
      if (state) {
        info.is_checked = !is_off_state(*state);
        info.value = *state;
      } else {
        info.is_checked = api.FPDFAnnot_IsChecked(form, widget.annot) || field_value(api, form, widget.annot) == "Yes";
        info.value = "Yes";
      }
      break;
    }
    case FormFieldKind::RadioButton: {
      std::optional<std::string> state = dictionary_text(api, widget.annot, "AS");
      bool checked = api.FPDFAnnot_IsChecked(form, widget.annot);
      // A value equal to the state only means "on" for an on-state: Pdfium answers "Off" for a
      // group without a value, which must not turn every button showing "Off" on.
      if (!checked && state && !is_off_state(*state)) checked = field_value(api, form, widget.annot) == state;
      info.is_checked = checked;
      // The button's own on-state, whether it is on or not: the value that chooses it. Pdfium
      // knows it only once the page's form controls exist.
      widget.announced->announce(widget.page);
      info.value = read_wide_string([&](pdfium::FPDF_WCHAR* buffer, unsigned long length) {
        return api.FPDFAnnot_GetFormFieldExportValue(form, widget.annot, buffer, length);
      });
      if (!info.value || info.value->empty()) info.value = state && !is_off_state(*state) ? state : std::nullopt;
      break;
    }
    case FormFieldKind::ComboBox:
    case FormFieldKind::ListBox: {
      int count = api.FPDFAnnot_GetOptionCount(form, widget.annot);
      bool value_taken = false;
      for (int i = 0; i < count; ++i) {
        ChoiceOption option;
        option.label = read_wide_string([&](pdfium::FPDF_WCHAR* buffer, unsigned long length) {
          return api.FPDFAnnot_GetOptionLabel(form, widget.annot, i, buffer, length);
        });
        option.is_selected = api.FPDFAnnot_IsOptionSelected(form, widget.annot, i) != 0;
        if (option.is_selected && !value_taken) {
          info.value = option.label;
          value_taken = true;
        }
        info.options.push_back(std::move(option));
      }
      break;
    }
    default: break;
  }
  return info;
}

// "D:" and the UTC date and time, then "Z".
std::string pdf_date_now() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &utc);
  return text;
}

bool set_string(const pdfium::Api& api, pdfium::FPDF_ANNOTATION annot, const char* key, const std::string& value) {
  std::vector<pdfium::FPDF_WCHAR> wide = utf8_to_utf16(value);
  return api.FPDFAnnot_SetStringValue(annot, key, wide.data()) != 0;
}

EngineResult<void> refused(const std::string& key, const Widget& widget) {
  return std::unexpected(
      EngineError::render_failed("Pdfium refused to write " + key + " of form field " + widget.name));
}

// Writes the field value the way the widget dictionary carries it: the modification date, then V.
EngineResult<void> set_field_value(const pdfium::Api& api, const Widget& widget, const std::string& value) {
  if (!set_string(api, widget.annot, "M", pdf_date_now())) return refused("M", widget);
  if (!set_string(api, widget.annot, "V", value)) return refused("V", widget);
  return {};
}

bool turns_check_box_on(const std::string& value) {
  return value == "1" || value == "on" || value == "Yes" || value == "true";
}

EngineResult<void> write_widget(const pdfium::Api& api, pdfium::FPDF_FORMHANDLE form, const Widget& widget,
                                const std::string& value) {
  switch (widget.kind) {
    case FormFieldKind::Text:
      if (is_rich_text(api, form, widget)) {
        if (!set_string(api, widget.annot, "RV", value)) return refused("RV", widget);
        return {};
      }
      return set_field_value(api, widget, value);
    case FormFieldKind::Checkbox: {
      bool on = turns_check_box_on(value);
      if (dictionary_text(api, widget.annot, "AS")) {
        std::string state = on ? "/Yes" : "/Off";
        if (!set_string(api, widget.annot, "AS", state)) return refused("AS", widget);
        return set_field_value(api, widget, state);
      }
      return set_field_value(api, widget, on ? "Yes" : "Off");
    }
    case FormFieldKind::RadioButton: {
      // Only the button that shows the value is written; the session's form layer switches the
      // group's other buttons afterwards.
      if (dictionary_text(api, widget.annot, "AS") == value) return set_field_value(api, widget, value);
      return {};
    }
    default: return {};
  }
}

bool is_fillable(FormFieldKind kind) {
  return kind == FormFieldKind::Text || kind == FormFieldKind::Checkbox || kind == FormFieldKind::RadioButton;
}

}  // namespace

EngineResult<std::vector<FormFieldInfo>> list_form_fields(Engine& engine, DocumentHandle handle) {
  const pdfium::Api& api = engine.api();
  return engine.with_document(handle, [&](OpenDocument& document) -> EngineResult<std::vector<FormFieldInfo>> {
    // Pdfium's form keeps every widget it has been shown, and drawing a page shows it its
    // widgets: listed on the open document, a field the Fields array does not name would come
    // and go with what has been drawn, and which such widget of a name came first would decide
    // that name's value. A fresh open, walked in page order, lists the same whatever has been
    // drawn, and what a fill (on a fresh open of the file too) finds. A filled document is
    // listed itself: only it holds the values, and its fill has walked it in page order.
    std::vector<FormFieldInfo> fields;
    const auto list = [&](const OpenDocument& source) {
      walk_widgets(api, source, [&](const Widget& widget) {
        fields.push_back(describe(api, source.form, widget));
        return true;
      });
    };
    if (document.filled)
      list(document);
    else
      engine.on_fresh_open(document, list);
    return fields;
  });
}

EngineResult<void> fill_form_fields(Engine& engine, DocumentHandle handle,
                                    const std::map<std::string, std::string>& values) {
  const pdfium::Api& api = engine.api();
  // Pages kept open would go on drawing what the fields held before.
  engine.pages().purge(handle);
  return engine.with_document(handle, [&](OpenDocument& document) -> EngineResult<void> {
    // Pass 1: every name is checked before anything changes.
    std::set<std::string> found;
    std::optional<EngineError> not_fillable;
    walk_widgets(api, document, [&](const Widget& widget) {
      if (!values.contains(widget.name)) return true;
      if (!is_fillable(widget.kind)) {
        not_fillable = EngineError::field_not_fillable(widget.name, widget.kind);
        return false;
      }
      found.insert(widget.name);
      return true;
    });
    if (not_fillable) return std::unexpected(*not_fillable);
    for (const auto& [name, value] : values)
      if (!found.contains(name)) return std::unexpected(EngineError::unknown_form_field(name));
    // Pass 2: write.
    if (!values.empty()) document.filled = true;
    EngineResult<void> result;
    walk_widgets(api, document, [&](const Widget& widget) {
      auto it = values.find(widget.name);
      if (it == values.end()) return true;
      result = write_widget(api, document.form, widget, it->second);
      return result.has_value();
    });
    return result;
  });
}

}  // namespace vellum::engine
