#pragma once
// The engine's state, owned by the render thread: the bound Pdfium functions, the engine
// document map, the handle counter and the render cache; and the frame every handler works in
// (lock the map for the whole task, find the document or answer UnknownHandle).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "page_cache.hpp"
#include "pdfium_api.hpp"
#include "render_cache.hpp"
#include "scoped_handle.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/util/poison_mutex.hpp"

namespace vellum::engine {

// A file Pdfium reads on demand through pread, so the session may rename or delete the path
// while the document is open; or shared bytes it reads through their read_aside, and from
// memory (shared) where that cannot.
struct FileSource {
  int fd = -1;
  std::uint64_t length = 0;
  ReadAside read_aside;
  std::span<const std::uint8_t> shared;
  // Pdfium asks for a few hundred bytes at a time, mostly one after another: they are answered
  // from a larger read kept here (on the render thread only).
  std::vector<unsigned char> ahead;
  std::uint64_t ahead_start = 0;
  std::size_t ahead_size = 0;
  pdfium::FPDF_FILEACCESS access{};
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource();
};

struct ShownCopy;

struct OpenDocument {
  pdfium::FPDF_DOCUMENT document = nullptr;
  // Present only when the document has an interactive form; the record lives as long as it.
  pdfium::FPDF_FORMHANDLE form = nullptr;
  std::unique_ptr<pdfium::FPDF_FORMFILLINFO> form_info;
  // What Pdfium reads from, alive as long as the document.
  std::unique_ptr<FileSource> file;
  std::unique_ptr<std::vector<std::uint8_t>> bytes;
  std::shared_ptr<const void> shared_bytes;  // keeps bytes another holder shares alive
  // The bytes in memory Pdfium reads (owned or shared), for a fresh open of them; absent for a
  // file, and for bytes opened with a password, which is not kept.
  std::optional<std::span<const std::uint8_t>> memory;
  // A fill has written values into the document: only it holds them, no fresh open of its bytes.
  bool filled = false;
  // A second open of the same file or bytes, whose pages the exports read for what their
  // annotations show (shown_page.cpp); opened on first need, closed with the document and when
  // it is refreshed or renewed (close_shown_copy).
  std::unique_ptr<ShownCopy> shown;
  // Pages whose text was read since the document was opened or last renewed.
  std::uint32_t pages_read = 0;
  // Which pages Pdfium may load (gate_pages); every page when there is none.
  std::shared_ptr<const PageGate> gate;
};

// The gate's sentence for a page it refuses, else nothing.
std::optional<std::string> page_refusal(const OpenDocument& document, std::uint32_t index);

struct ShownCopy {
  pdfium::FPDF_DOCUMENT document = nullptr;
  // The copy's form environment builds the appearances a form leaves to the viewer
  // (NeedAppearances) as its pages load; the record lives as long as it.
  pdfium::FPDF_FORMHANDLE form = nullptr;
  std::unique_ptr<pdfium::FPDF_FORMFILLINFO> form_info;
  // The pages that hold their annotations' appearances alone already.
  std::set<std::uint32_t> annotations_alone;
};

// Closes the document's flattened copy, if it has one.
void close_shown_copy(const pdfium::Api& api, OpenDocument& document);

// A form-fill environment of a Pdfium document and the record it reads, which must live as long
// as it; both null when Pdfium gives none.
struct FormEnvironment {
  pdfium::FPDF_FORMHANDLE form = nullptr;
  std::unique_ptr<pdfium::FPDF_FORMFILLINFO> info;
};
FormEnvironment init_form_environment(const pdfium::Api& api, pdfium::FPDF_DOCUMENT document);

// Pdfium's second open of what the document reads (its file or its memory): nothing when there
// is no such source, a null document when Pdfium refuses it.
std::optional<pdfium::FPDF_DOCUMENT> load_again(const pdfium::Api& api, const OpenDocument& document);

inline constexpr const char* kDocumentMapPoisoned = "engine document map lock poisoned";

class Engine {
 public:
  explicit Engine(const pdfium::Api& api) : api_(api) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const pdfium::Api& api() const { return api_; }
  // The recently rendered bitmaps; used on the render thread only, so it has no lock.
  RenderCache& cache() { return cache_; }
  // The recently drawn pages, kept open; render thread only, like the bitmaps.
  PageCache& pages() { return pages_; }

  EngineResult<DocumentHandle> open_path(const std::filesystem::path& path);
  EngineResult<DocumentHandle> open_bytes(std::vector<std::uint8_t> bytes, const std::optional<std::string>& password);
  // Reads bytes in place, owner keeping them alive while the document is open.
  EngineResult<DocumentHandle> open_shared(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes,
                                           ReadAside read_aside);
  // Closes the document and drops its cached bitmaps.
  void release(DocumentHandle handle);
  // Puts a fresh open of the document's bytes in place of what Pdfium has parsed of them, under
  // the same handle; the old one stays when the fresh open fails (OpenFailed).
  EngineResult<void> refresh(DocumentHandle handle);
  // Runs work on a fresh open of the document's bytes (its own form environment, nothing drawn
  // or filled in it), closed afterwards; on the document itself when its bytes cannot be opened
  // again (bytes opened with a password) or Pdfium refuses them. Called with the map locked.
  void on_fresh_open(OpenDocument& document, const std::function<void(const OpenDocument&)>& work);
  // The same for a document whose map entry the caller holds (inside with_document).
  EngineResult<void> renew(DocumentHandle handle, OpenDocument& document);
  // Pdfium keeps what it parsed of every page read until the document closes, so a walk over
  // every page's text would hold the whole document parsed: after this many pages read, the
  // document is renewed. Call with no page of the document open.
  static constexpr std::uint32_t kPagesReadBeforeRenewal = 256;
  void page_read(DocumentHandle handle, OpenDocument& document);
  // Empties the cache and closes every document still open; run when the task loop ends
  // normally.
  void close_all();

  // Sets the document's gate; an unknown handle is ignored.
  void gate_pages(DocumentHandle handle, std::shared_ptr<const PageGate> gate);
  EngineResult<std::uint32_t> page_count(DocumentHandle handle);
  EngineResult<std::vector<PageSize>> page_sizes(DocumentHandle handle);
  // The sizes as loading each page reads them; kept to check the fast path against.
  EngineResult<std::vector<PageSize>> page_sizes_by_loading(DocumentHandle handle);
  EngineResult<std::vector<std::uint8_t>> save_to_bytes(DocumentHandle handle);

  // Runs work(document) with the map locked, or answers UnknownHandle.
  template <typename Work>
  auto with_document(DocumentHandle handle, Work&& work) -> decltype(work(std::declval<OpenDocument&>())) {
    auto documents = documents_.lock();
    auto it = documents->find(handle);
    if (it == documents->end()) return std::unexpected(EngineError::unknown_handle(handle));
    return work(it->second);
  }
  // with_document for work that reads a page: a success counts as one (page_read). The work
  // closes the pages it opens before it returns, before the document may be renewed.
  template <typename Work>
  auto with_page_read(DocumentHandle handle, Work&& work) -> decltype(work(std::declval<OpenDocument&>())) {
    return with_document(handle, [&](OpenDocument& document) {
      auto result = work(document);
      if (result) page_read(handle, document);
      return result;
    });
  }

 private:
  EngineResult<DocumentHandle> adopt(OpenDocument document);
  // Sets up the form-fill environment of a document that has an interactive form.
  void attach_form(OpenDocument& document);
  void close(OpenDocument& document);

  const pdfium::Api& api_;
  util::PoisonMutex<std::map<DocumentHandle, OpenDocument>> documents_{kDocumentMapPoisoned};
  std::atomic<std::uint64_t> next_handle_{1};
  RenderCache cache_;
  PageCache pages_;  // after documents_: destroyed first, as pages close before their document
};

// Loads page index of the document: PageOutOfRange when the index is at or past the page count
// or Pdfium cannot load it, RenderFailed when the document's gate refuses it.
EngineResult<PageRef> load_page(const pdfium::Api& api, const OpenDocument& document, std::uint32_t index);
// RenderFailed when Pdfium cannot load the page's text.
EngineResult<TextPageRef> load_text_page(const pdfium::Api& api, const PageRef& page);
EngineResult<TextPageRef> load_text_page(const pdfium::Api& api, pdfium::FPDF_PAGE page);

// Pdfium's last error as a sentence naming its category.
std::string describe_pdfium_error(unsigned long code);

}  // namespace vellum::engine
