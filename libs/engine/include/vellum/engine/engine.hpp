#pragma once
// The rendering engine: one render thread owns Pdfium and every open Pdfium document; every
// other thread reaches it through an EngineHandle, which sends one task per call and blocks
// until the render thread answers it. The operations come in small role interfaces (documents,
// render, text, forms), so a caller takes only the role it uses and a test fake implements only
// what its test calls; PdfEngine is their union, what the session holds.
//
// Errors: every operation answers its value or an EngineError. A render thread that has gone
// away is a broken invariant: calls then throw vellum::util::FatalInternalError with a fixed
// text ("render thread dropped the reply sender without responding" for the calls it was
// serving or had queued, "render thread receiver dropped — it must have panicked" afterwards);
// release_document never throws and never waits.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/engine/error.hpp"
#include "vellum/engine/types.hpp"

namespace vellum::engine {

template <typename T>
using EngineResult = std::expected<T, EngineError>;

// Copies into.size() bytes from offset of the file a caller's bytes are a mapping of into
// `into`, without going through the mapping; false where it cannot.
using ReadAside = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;

// Which pages of a document may be handed to Pdfium. Loading a page decodes its content
// streams and the fonts and forms it draws, and drawing it decodes its images, each whole in
// memory; the engine reads no objects itself, so whoever holds the document's objects measures
// those and tells it which pages would pass a fixed bound. Asked on the render thread.
class PageGate {
 public:
  virtual ~PageGate() = default;
  // Nothing when the page (zero-based) may be loaded; otherwise the sentence saying why it is
  // not, which its renders and reads answer in a RenderFailed.
  virtual std::optional<std::string> refusal(std::uint32_t page) const = 0;
};

// Opening, measuring, saving and releasing documents.
class DocumentEngine {
 public:
  virtual ~DocumentEngine() = default;

  // A new handle (1, 2, 3, ... over the process's run, never reused), or OpenFailed.
  virtual EngineResult<DocumentHandle> open_path(const std::filesystem::path& path) const = 0;
  virtual EngineResult<DocumentHandle> open_bytes(std::vector<std::uint8_t> bytes) const = 0;
  virtual EngineResult<DocumentHandle> open_bytes_with_password(std::vector<std::uint8_t> bytes,
                                                                const std::string& password) const = 0;
  // Opens bytes the caller shares instead of handing over: owner keeps them alive (and
  // unchanged) as long as the document is open, so no copy is made. The engine's own
  // implementation reads them in place, or, given read_aside (which copies bytes at an offset
  // from the file they are a mapping of, false where it cannot), reads through it and only
  // where it cannot from the bytes, so what it reads of a mapped file does not stay resident;
  // an implementation without one copies them into open_bytes.
  virtual EngineResult<DocumentHandle> open_shared_bytes(std::shared_ptr<const void> owner,
                                                         std::span<const std::uint8_t> bytes,
                                                         ReadAside read_aside = {}) const {
    (void)owner;
    (void)read_aside;
    return open_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  // Closes the document and drops its cached bitmaps; an unknown handle is ignored. Never waits.
  virtual void release_document(DocumentHandle handle) const = 0;
  // Lets go of what the engine has parsed of an open document, keeping its handle and what it
  // shows (pages, sizes, text, pixels): the engine reads the document's file or bytes afresh. A
  // document opened with a password stays as it is. OpenFailed when the fresh read fails, the
  // document then staying as it was; UnknownHandle.
  virtual EngineResult<void> refresh_document(DocumentHandle handle) const = 0;
  // From now on the document's pages are loaded only where gate lets them: a refused page's
  // renders and reads (text, layout, frame) answer RenderFailed with its sentence, except its
  // frame, which is then its size unturned, and searches and form walks pass over it. Given
  // before the document's pages are read (a page drawn already stays as it was drawn); an
  // unknown handle is ignored. Never waits. The default lets every page through.
  virtual void gate_pages(DocumentHandle handle, std::shared_ptr<const PageGate> gate) const {
    (void)handle;
    (void)gate;
  }
  virtual EngineResult<std::uint32_t> page_count(DocumentHandle handle) const = 0;
  // One size per page up to the first page Pdfium cannot load.
  virtual EngineResult<std::vector<PageSize>> page_sizes(DocumentHandle handle) const = 0;
  // A complete file of what Pdfium holds, filled form values included; the document stays open.
  virtual EngineResult<std::vector<std::uint8_t>> save_to_bytes(DocumentHandle handle) const = 0;
};

// Page bitmaps.
class RenderEngine {
 public:
  virtual ~RenderEngine() = default;

  // Through the bitmap cache; the caller gets its own copy.
  virtual EngineResult<RenderedPage> render_page(DocumentHandle handle, std::uint32_t page,
                                                 std::uint32_t width) const = 0;
  // Rendered afresh; the cache is neither read nor written.
  virtual EngineResult<RenderedPage> render_page_uncached(DocumentHandle handle, std::uint32_t page,
                                                          std::uint32_t width) const = 0;
  // Word that the page is about to be drawn: the engine reads it ahead (its content parsed and
  // kept open, as a render keeps it) on its own time, so the render that follows only draws.
  // Never waits and answers nothing; an unknown handle or page is ignored. The default does
  // nothing.
  virtual void prepare_page(DocumentHandle handle, std::uint32_t page) const {
    (void)handle;
    (void)page;
  }
};

// Page text, layout and search.
class TextEngine {
 public:
  virtual ~TextEngine() = default;

  virtual EngineResult<std::vector<CharBox>> char_boxes(DocumentHandle handle, std::uint32_t page) const = 0;
  virtual EngineResult<std::vector<char32_t>> page_chars(DocumentHandle handle, std::uint32_t page) const = 0;
  // Both of the above from one reading of the page's text (each of them reads it on its own).
  virtual EngineResult<PageText> page_text(DocumentHandle handle, std::uint32_t page) const {
    auto chars = page_chars(handle, page);
    if (!chars) return std::unexpected(chars.error());
    auto boxes = char_boxes(handle, page);
    if (!boxes) return std::unexpected(boxes.error());
    return PageText{std::move(*chars), std::move(*boxes), {}, {}, {}, {}};
  }
  virtual EngineResult<PageLayout> page_layout(DocumentHandle handle, std::uint32_t page) const = 0;
  // The characters and the layout of the page as it shows, what the exports write: its content
  // with the appearances of the annotations the page shows drawn in as printing draws them
  // (filled form values, FreeText notes, widget captions, stamps; not hidden, NoView or
  // non-printing annotations, nor pop-ups). Character indices are those of this text, not of
  // page_chars. The size and frame are the page's own. An engine that draws no annotations
  // answers the page's content alone.
  virtual EngineResult<std::vector<char32_t>> shown_page_chars(DocumentHandle handle, std::uint32_t page) const {
    return page_chars(handle, page);
  }
  virtual EngineResult<PageLayout> shown_page_layout(DocumentHandle handle, std::uint32_t page) const {
    return page_layout(handle, page);
  }
  // The characters of shown_page_chars with their loose and tight boxes, their looks and the
  // page's drawings (what search, the redaction scan and its check read). An engine that draws
  // no annotations answers page_text, each loose box standing for the tight one, its looks and
  // drawings not known.
  virtual EngineResult<PageText> shown_page_text(DocumentHandle handle, std::uint32_t page) const {
    auto text = page_text(handle, page);
    if (text) text->tight_boxes = text->boxes;
    return text;
  }
  // How the page is shown: its rotation and visible box, the frame every box above is turned
  // and cut by on screen. Loads the page (page_sizes does not), so it costs what char_boxes does.
  virtual EngineResult<PageFrame> page_frame(DocumentHandle handle, std::uint32_t page) const = 0;
  virtual EngineResult<std::vector<SearchHit>> search_text(DocumentHandle handle, const std::string& query,
                                                           bool match_case, bool whole_word,
                                                           std::size_t limit) const = 0;
};

// Interactive form fields.
class FormEngine {
 public:
  virtual ~FormEngine() = default;

  virtual EngineResult<std::vector<FormFieldInfo>> list_form_fields(DocumentHandle handle) const = 0;
  // Checks every name before writing; UnknownFormField, FieldNotFillable or RenderFailed.
  virtual EngineResult<void> fill_form_fields(DocumentHandle handle,
                                              const std::map<std::string, std::string>& values) const = 0;
};

// Every role: what the session and the application hold.
class PdfEngine : public DocumentEngine, public RenderEngine, public TextEngine, public FormEngine {};

using SharedPage = std::shared_ptr<const RenderedPage>;

namespace detail {
class SenderToken;
}  // namespace detail

// The sending end of the render thread's task queue; copies share it, and the render thread
// serves until the last copy is gone. Safe to use from any number of threads at once. Each
// operation is one line in handle.cpp that hands its handler to the render thread.
class EngineHandle final : public PdfEngine {
 public:
  EngineResult<DocumentHandle> open_path(const std::filesystem::path& path) const override;
  EngineResult<DocumentHandle> open_bytes(std::vector<std::uint8_t> bytes) const override;
  EngineResult<DocumentHandle> open_bytes_with_password(std::vector<std::uint8_t> bytes,
                                                        const std::string& password) const override;
  EngineResult<DocumentHandle> open_shared_bytes(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes,
                                                 ReadAside read_aside = {}) const override;
  void release_document(DocumentHandle handle) const override;
  EngineResult<void> refresh_document(DocumentHandle handle) const override;
  void gate_pages(DocumentHandle handle, std::shared_ptr<const PageGate> gate) const override;
  EngineResult<std::uint32_t> page_count(DocumentHandle handle) const override;
  EngineResult<std::vector<PageSize>> page_sizes(DocumentHandle handle) const override;
  EngineResult<std::vector<std::uint8_t>> save_to_bytes(DocumentHandle handle) const override;

  EngineResult<RenderedPage> render_page(DocumentHandle handle, std::uint32_t page, std::uint32_t width) const override;
  EngineResult<RenderedPage> render_page_uncached(DocumentHandle handle, std::uint32_t page,
                                                  std::uint32_t width) const override;
  void prepare_page(DocumentHandle handle, std::uint32_t page) const override;
  // The cached bitmap itself, shared with the cache and never copied: what the tile scheme and
  // OCR use. Nobody writes to it.
  EngineResult<SharedPage> request_render_cached(DocumentHandle handle, std::uint32_t page, std::uint32_t width) const;

  EngineResult<std::vector<CharBox>> char_boxes(DocumentHandle handle, std::uint32_t page) const override;
  EngineResult<std::vector<char32_t>> page_chars(DocumentHandle handle, std::uint32_t page) const override;
  EngineResult<PageText> page_text(DocumentHandle handle, std::uint32_t page) const override;
  EngineResult<PageLayout> page_layout(DocumentHandle handle, std::uint32_t page) const override;
  EngineResult<std::vector<char32_t>> shown_page_chars(DocumentHandle handle, std::uint32_t page) const override;
  EngineResult<PageLayout> shown_page_layout(DocumentHandle handle, std::uint32_t page) const override;
  EngineResult<PageText> shown_page_text(DocumentHandle handle, std::uint32_t page) const override;
  EngineResult<PageFrame> page_frame(DocumentHandle handle, std::uint32_t page) const override;
  EngineResult<std::vector<SearchHit>> search_text(DocumentHandle handle, const std::string& query, bool match_case,
                                                   bool whole_word, std::size_t limit) const override;

  EngineResult<std::vector<FormFieldInfo>> list_form_fields(DocumentHandle handle) const override;
  EngineResult<void> fill_form_fields(DocumentHandle handle,
                                      const std::map<std::string, std::string>& values) const override;

 private:
  friend EngineResult<EngineHandle> spawn_engine_thread(const std::optional<std::filesystem::path>&);
  friend struct EngineHandleAccess;
  explicit EngineHandle(std::shared_ptr<detail::SenderToken> sender);
  std::shared_ptr<detail::SenderToken> sender_;
};

// The engine's own name for its thread. The operating system's thread name is "vc-render",
// since Linux allows only 15 characters.
inline constexpr const char* kRenderThreadName = "vellumcraft-render";

// Starts the render thread and waits until it has bound Pdfium (from folder/libpdfium.so, or
// the bare "libpdfium.so" through the system's library search when no folder is given; one
// attempt only) and is ready to serve, or answers BindingFailed. Pdfium is bound at most once
// per process: a second call answers BindingFailed. Throws FatalInternalError when the thread
// cannot be created or ends without reporting.
EngineResult<EngineHandle> spawn_engine_thread(const std::optional<std::filesystem::path>& pdfium_folder);

inline constexpr const char* kPdfiumLibraryName = "libpdfium.so";

// The folder to hand spawn_engine_thread: executable_folder when it holds libpdfium.so, else
// development_folder when it holds it, else none.
std::optional<std::filesystem::path> choose_pdfium_folder(
    const std::filesystem::path& executable_folder, const std::optional<std::filesystem::path>& development_folder);

// choose_pdfium_folder for this process: the running executable's folder, and in development
// and test builds the repository's third_party/pdfium.
std::optional<std::filesystem::path> locate_pdfium_folder();

}  // namespace vellum::engine
