// The page as it shows, for the exports: Pdfium's text page holds the page's content only, so
// text that the page shows through its annotations (filled form values, FreeText notes, widget
// captions, stamps) lives in their appearance streams and is not in it. A second open of the
// document has those pages flattened, as printing draws them, and its text is read through the
// same path as the page's own; the document the viewer renders and fills is never changed.
#include <cstring>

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
  pdfium::FPDF_DOCUMENT copy = nullptr;
  if (document.file)
    copy = api.FPDF_LoadCustomDocument(&document.file->access, nullptr);
  else if (document.memory)
    copy = api.FPDF_LoadMemDocument64(document.memory->data(), document.memory->size(), nullptr);
  if (!copy) return nullptr;
  document.shown = std::make_unique<ShownCopy>();
  document.shown->document = copy;
  auto info = std::make_unique<pdfium::FPDF_FORMFILLINFO>();
  std::memset(info.get(), 0, sizeof *info);
  info->version = 2;
  document.shown->form = api.FPDFDOC_InitFormFillEnvironment(copy, info.get());
  if (document.shown->form) document.shown->form_info = std::move(info);
  return document.shown.get();
}

// A page of the copy, shown to its form environment while it is open.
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

// Loads page index of the copy into `page` with what it shows flattened into its content; false
// when there is no copy (a document opened with a password keeps no bytes to open again) or it
// fails.
bool load_flattened_page(const pdfium::Api& api, OpenDocument& document, std::uint32_t index,
                         std::optional<CopyPage>& page) {
  ShownCopy* copy = shown_copy(api, document);
  if (!copy || index >= static_cast<std::uint32_t>(std::max(api.FPDF_GetPageCount(copy->document), 0)))
    return false;
  const int at = static_cast<int>(index);
  page.emplace(api, *copy, at);
  if (!page->get()) return false;
  // Flattening for print takes printed annotations; those the screen does not show are left out.
  const int count = api.FPDFPage_GetAnnotCount(page->get());
  for (int i = 0; i < count; ++i) {
    AnnotationRef annot(api, api.FPDFPage_GetAnnot(page->get(), i));
    if (!annot.get()) continue;
    const int flags = api.FPDFAnnot_GetFlags(annot.get());
    if ((flags & pdfium::kAnnotFlagPrint) != 0 && !shows_appearance(api, annot.get()))
      api.FPDFAnnot_SetFlags(annot.get(), flags & ~pdfium::kAnnotFlagPrint);
  }
  const int flattened = api.FPDFPage_Flatten(page->get(), pdfium::kFlattenForPrint);
  if (flattened == pdfium::kFlattenFailed) return false;
  if (flattened == pdfium::kFlattenSuccess) {
    // Pdfium reads a flattened page afresh only once it is loaded again.
    page.reset();
    page.emplace(api, *copy, at);
  }
  return page->get() != nullptr;
}

// Runs read(content page, its document, the page as the viewer loads it): the content is the
// flattened copy's page when the page shows annotations, else the page itself.
template <typename Read>
auto with_shown_page(Engine& engine, DocumentHandle handle, std::uint32_t page_index, Read read)
    -> decltype(read(pdfium::FPDF_PAGE{}, pdfium::FPDF_DOCUMENT{}, pdfium::FPDF_PAGE{})) {
  const pdfium::Api& api = engine.api();
  return engine.with_document(handle, [&](OpenDocument& document) {
    using Result = decltype(read(pdfium::FPDF_PAGE{}, pdfium::FPDF_DOCUMENT{}, pdfium::FPDF_PAGE{}));
    auto page = load_page(api, document, page_index);
    if (!page) return Result(std::unexpected(page.error()));
    std::optional<CopyPage> flat;
    if (shows_annotations(api, page->get()) && load_flattened_page(api, document, page_index, flat))
      return read(flat->get(), document.shown->document, page->get());
    return read(page->get(), document.document, page->get());
  });
}

}  // namespace

void close_shown_copy(const pdfium::Api& api, OpenDocument& document) {
  if (!document.shown) return;
  if (document.shown->form) api.FPDFDOC_ExitFormFillEnvironment(document.shown->form);
  if (document.shown->document) api.FPDF_CloseDocument(document.shown->document);
  document.shown.reset();
}

EngineResult<std::vector<char32_t>> shown_page_chars(Engine& engine, DocumentHandle handle, std::uint32_t page) {
  const pdfium::Api& api = engine.api();
  return with_shown_page(engine, handle, page,
                         [&](pdfium::FPDF_PAGE content, pdfium::FPDF_DOCUMENT,
                             pdfium::FPDF_PAGE) -> EngineResult<std::vector<char32_t>> {
                           auto text = load_text_page(api, content);
                           if (!text) return std::unexpected(text.error());
                           return read_page_chars(read_text_units(api, text->get()));
                         });
}

EngineResult<PageLayout> shown_page_layout(Engine& engine, DocumentHandle handle, std::uint32_t page) {
  const pdfium::Api& api = engine.api();
  return with_shown_page(engine, handle, page,
                         [&](pdfium::FPDF_PAGE content, pdfium::FPDF_DOCUMENT document, pdfium::FPDF_PAGE shown) {
                           return read_page_layout(api, document, content, shown);
                         });
}

}  // namespace vellum::engine
