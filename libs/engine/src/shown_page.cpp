// The page as it shows, for the exports: Pdfium's text page holds the page's content only, so
// text that the page shows through its annotations (filled form values, FreeText notes, widget
// captions, stamps) lives in their appearance streams and is not in it. A second open of the
// document draws each such page's annotations alone (its content taken out, the annotations
// flattened in as printing draws them), and that text is read through the same path as the
// page's own and follows it. The document the viewer renders and fills is never changed, and
// the page's own text stays as page_chars reads it: Pdfium would otherwise merge the two into
// one reading order, a stamp's words between the letters of the line it covers.
#include <algorithm>
#include <limits>

#include "handlers.hpp"

namespace vellum::engine {

namespace {

// Drawn when the page is shown: printed (what flattening for print draws), neither hidden nor
// left off the screen (NoView), not a pop-up, and with an appearance to draw (a form field's
// may be one its form leaves to the viewer to build).
bool shows_appearance(const pdfium::Api& api, pdfium::FPDF_ANNOTATION annot) {
  const int flags = api.FPDFAnnot_GetFlags(annot);
  if ((flags & pdfium::kAnnotFlagPrint) == 0) return false;
  if ((flags & (pdfium::kAnnotFlagHidden | pdfium::kAnnotFlagNoView)) != 0) return false;
  const int subtype = api.FPDFAnnot_GetSubtype(annot);
  if (subtype == pdfium::kAnnotPopup) return false;
  return subtype == pdfium::kAnnotWidget || api.FPDFAnnot_HasKey(annot, "AP") != 0;
}

// The boxes of what a loaded page draws besides text: its content's other objects, then the
// annotations it shows.
std::vector<Rect> read_drawings(const pdfium::Api& api, pdfium::FPDF_PAGE page) {
  std::vector<Rect> drawings;
  const int objects = api.FPDFPage_CountObjects(page);
  for (int i = 0; i < objects; ++i) {
    pdfium::FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(page, i);
    if (!object || api.FPDFPageObj_GetType(object) == pdfium::kPageObjText) continue;
    float left = 0, bottom = 0, right = 0, top = 0;
    // An object without bounds draws nowhere one could name: the whole page stands for it.
    if (!api.FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top)) {
      const float inf = std::numeric_limits<float>::infinity();
      left = bottom = -inf;
      right = top = inf;
    }
    drawings.push_back({left, top, right, bottom});
  }
  const int annots = api.FPDFPage_GetAnnotCount(page);
  for (int i = 0; i < annots; ++i) {
    AnnotationRef annot(api, api.FPDFPage_GetAnnot(page, i));
    pdfium::FS_RECTF rect{};
    if (!annot.get() || !shows_appearance(api, annot.get())) continue;
    if (!api.FPDFAnnot_GetRect(annot.get(), &rect)) {
      const float inf = std::numeric_limits<float>::infinity();
      rect = {-inf, inf, inf, -inf};
    }
    drawings.push_back({std::min(rect.left, rect.right), std::max(rect.top, rect.bottom),
                        std::max(rect.left, rect.right), std::min(rect.top, rect.bottom)});
  }
  return drawings;
}

bool shows_annotations(const pdfium::Api& api, pdfium::FPDF_PAGE page) {
  const int count = api.FPDFPage_GetAnnotCount(page);
  for (int i = 0; i < count; ++i) {
    AnnotationRef annot(api, api.FPDFPage_GetAnnot(page, i));
    if (annot.get() && shows_appearance(api, annot.get())) return true;
  }
  return false;
}

ShownCopy* shown_copy(const pdfium::Api& api, OpenDocument& document) {
  if (document.shown) return document.shown.get();
  const std::optional<pdfium::FPDF_DOCUMENT> again = load_again(api, document);
  if (!again || !*again) return nullptr;
  pdfium::FPDF_DOCUMENT copy = *again;
  document.shown = std::make_unique<ShownCopy>();
  document.shown->document = copy;
  FormEnvironment environment = init_form_environment(api, copy);
  document.shown->form = environment.form;
  document.shown->form_info = std::move(environment.info);
  return document.shown.get();
}

// A page of the copy, shown to its form environment while it is open (which builds the
// appearances a form leaves to the viewer).
class CopyPage {
 public:
  CopyPage(const pdfium::Api& api, const ShownCopy& copy, int index)
      : api_(api), form_(copy.form), page_(api, api.FPDF_LoadPage(copy.document, index)) {
    if (page_.get() && form_) api_.FORM_OnAfterLoadPage(page_.get(), form_);
  }
  CopyPage(const CopyPage&) = delete;
  CopyPage& operator=(const CopyPage&) = delete;
  ~CopyPage() {
    if (page_.get() && form_) api_.FORM_OnBeforeClosePage(page_.get(), form_);
  }
  pdfium::FPDF_PAGE get() const { return page_.get(); }

 private:
  const pdfium::Api& api_;
  pdfium::FPDF_FORMHANDLE form_;
  PageRef page_;
};

// Makes the copy's page hold what its annotations show and nothing else: the content taken
// out, then the annotations flattened in (those the screen does not show left out).
bool draw_annotations_alone(const pdfium::Api& api, pdfium::FPDF_PAGE page) {
  for (int i = api.FPDFPage_CountObjects(page) - 1; i >= 0; --i) {
    pdfium::FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(page, i);
    if (object && api.FPDFPage_RemoveObject(page, object)) api.FPDFPageObj_Destroy(object);
  }
  if (!api.FPDFPage_GenerateContent(page)) return false;
  const int count = api.FPDFPage_GetAnnotCount(page);
  for (int i = 0; i < count; ++i) {
    AnnotationRef annot(api, api.FPDFPage_GetAnnot(page, i));
    if (!annot.get()) continue;
    const int flags = api.FPDFAnnot_GetFlags(annot.get());
    if ((flags & pdfium::kAnnotFlagPrint) != 0 && !shows_appearance(api, annot.get()))
      api.FPDFAnnot_SetFlags(annot.get(), flags & ~pdfium::kAnnotFlagPrint);
  }
  return api.FPDFPage_Flatten(page, pdfium::kFlattenForPrint) != pdfium::kFlattenFailed;
}

// Loads page index of the copy, drawing its annotations alone the first time, into `page`;
// false when there is no copy (a document opened with a password keeps no bytes to open again)
// or it fails.
bool load_annotations_page(const pdfium::Api& api, OpenDocument& document, std::uint32_t index,
                           std::optional<CopyPage>& page) {
  ShownCopy* copy = shown_copy(api, document);
  if (!copy || index >= static_cast<std::uint32_t>(std::max(api.FPDF_GetPageCount(copy->document), 0))) return false;
  const int at = static_cast<int>(index);
  page.emplace(api, *copy, at);
  if (!page->get()) return false;
  if (copy->annotations_alone.contains(index)) return true;
  if (!draw_annotations_alone(api, page->get())) return false;
  copy->annotations_alone.insert(index);
  // Pdfium reads a flattened page afresh only once it is loaded again.
  page.reset();
  page.emplace(api, *copy, at);
  return page->get() != nullptr;
}

// What the page's annotations show, read with read(text page of their page), or nothing when
// the page shows none; the page itself (loaded) frames it.
template <typename Read>
auto read_annotations(const pdfium::Api& api, OpenDocument& document, std::uint32_t index, pdfium::FPDF_PAGE page,
                      Read read) -> std::optional<decltype(read(pdfium::FPDF_TEXTPAGE{}))> {
  std::optional<CopyPage> alone;
  if (!shows_annotations(api, page) || !load_annotations_page(api, document, index, alone)) return std::nullopt;
  auto text = load_text_page(api, alone->get());
  if (!text) return std::nullopt;
  return read(text->get());
}

// An appearance draws all of its text, also what its box cuts off: a scrolled text field holds
// the whole value, most of it beyond the page. What falls wholly outside the visible page is
// left out.
std::vector<pagetext::TextUnit> shown_units(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text,
                                            pdfium::FPDF_PAGE page) {
  return units_within(api, text, read_text_units(api, text), read_page_frame(api, page).box);
}

}  // namespace

void close_shown_copy(const pdfium::Api& api, OpenDocument& document) {
  if (!document.shown) return;
  if (document.shown->form) api.FPDFDOC_ExitFormFillEnvironment(document.shown->form);
  if (document.shown->document) api.FPDF_CloseDocument(document.shown->document);
  document.shown.reset();
}

EngineResult<std::vector<char32_t>> shown_page_chars(Engine& engine, DocumentHandle handle, std::uint32_t index) {
  const pdfium::Api& api = engine.api();
  using Result = EngineResult<std::vector<char32_t>>;
  return engine.with_page_read(handle, [&](OpenDocument& document) -> Result {
    auto page = load_page(api, document, index);
    if (!page) return std::unexpected(page.error());
    auto text = load_text_page(api, *page);
    if (!text) return std::unexpected(text.error());
    std::vector<char32_t> chars = read_page_chars(read_text_units(api, text->get()));
    auto shown = read_annotations(api, document, index, page->get(), [&](pdfium::FPDF_TEXTPAGE annotations) {
      return read_page_chars(shown_units(api, annotations, page->get()));
    });
    if (shown && !shown->empty()) {
      // A line of its own after the page's text, as Pdfium ends the lines it finds.
      if (!chars.empty()) chars.insert(chars.end(), {U'\r', U'\n'});
      chars.insert(chars.end(), shown->begin(), shown->end());
    }
    return chars;
  });
}

std::optional<PageText> read_annotations_text(const pdfium::Api& api, OpenDocument& document, std::uint32_t index,
                                              pdfium::FPDF_PAGE page, ShownBoxes boxes) {
  auto read = read_annotations(api, document, index, page, [&](pdfium::FPDF_TEXTPAGE annotations) {
    const std::vector<pagetext::TextUnit> units = shown_units(api, annotations, page);
    PageText text{read_page_chars(units), read_char_boxes(api, annotations, units), {}, {}, {}, {}};
    if (boxes == ShownBoxes::LooseAndTight) {
      text.tight_boxes = read_tight_char_boxes(api, annotations, units);
      text.turned = read_turned_chars(api, annotations, units);
    }
    return text;
  });
  if (!read || read->chars.empty()) return std::nullopt;
  return read;
}

std::uint32_t append_annotations_text(PageText& text, PageText annotations) {
  // The same line end as shown_page_chars puts between the two.
  if (!text.chars.empty()) text.chars.insert(text.chars.end(), {U'\r', U'\n'});
  const auto offset = static_cast<std::uint32_t>(text.chars.size());
  text.chars.insert(text.chars.end(), annotations.chars.begin(), annotations.chars.end());
  for (CharBox box : annotations.boxes) text.boxes.push_back({box.char_index + offset, box.rect});
  for (CharBox box : annotations.tight_boxes) text.tight_boxes.push_back({box.char_index + offset, box.rect});
  for (TurnedChar turned : annotations.turned) {
    turned.char_index += offset;
    text.turned.push_back(turned);
  }
  return offset;
}

EngineResult<PageText> shown_page_text(Engine& engine, DocumentHandle handle, std::uint32_t index) {
  const pdfium::Api& api = engine.api();
  return engine.with_page_read(handle, [&](OpenDocument& document) -> EngineResult<PageText> {
    auto page = load_page(api, document, index);
    if (!page) return std::unexpected(page.error());
    auto text = load_text_page(api, *page);
    if (!text) return std::unexpected(text.error());
    const std::vector<pagetext::TextUnit> units = read_text_units(api, text->get());
    PageText read{read_page_chars(units),
                  read_char_boxes(api, text->get(), units),
                  read_tight_char_boxes(api, text->get(), units),
                  read_char_looks(api, text->get(), units),
                  read_drawings(api, page->get()),
                  read_turned_chars(api, text->get(), units)};
    if (auto annotations = read_annotations_text(api, document, index, page->get(), ShownBoxes::LooseAndTight))
      append_annotations_text(read, std::move(*annotations));
    return read;
  });
}

EngineResult<PageLayout> shown_page_layout(Engine& engine, DocumentHandle handle, std::uint32_t index) {
  const pdfium::Api& api = engine.api();
  return engine.with_page_read(handle, [&](OpenDocument& document) -> EngineResult<PageLayout> {
    auto page = load_page(api, document, index);
    if (!page) return std::unexpected(page.error());
    auto read = read_page_layout(api, document.document, page->get());
    if (!read) return read;
    read_annotations(api, document, index, page->get(), [&](pdfium::FPDF_TEXTPAGE annotations) {
      // A line end first, so that no piece of the page runs on into them.
      LayoutGlyph end;
      end.ch = U'\n';
      end.generated = true;
      read->glyphs.push_back(end);
      read_glyphs(api, annotations, shown_units(api, annotations, page->get()), *read);
      return true;
    });
    return read;
  });
}

}  // namespace vellum::engine
