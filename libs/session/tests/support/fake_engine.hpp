#pragma once
// The stand-in engine for tests of the session and the layers above it, where the real engine
// is not the subject.
//
// Documents: it opens what the document layer can load (or anything, on request), answers
// their page counts, their page frames as the document layer reads them and the displayed sizes
// of those, and saves the bytes it opened. It counts the documents open, fails the next opens
// on request, and can check from another thread that no session lock is held while it is called.
// Text, frames, renders and forms: an operation the test gives a body answers through it;
// otherwise an open document has no text and no fields, and renders fail. It keeps the page
// gate it is given, which its renders answer for the pages it refuses. Every operation on a
// handle it did not open answers UnknownHandle.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vellum/engine/engine.hpp"

namespace vellum::session {
struct SessionState;
}

namespace vellum::testsupport {

// Takes one from a "fail the next n" counter: true when it was above zero.
bool take_one(std::atomic<int>& counter);

class FakeEngine final : public engine::PdfEngine {
 public:
  template <typename T>
  using Result = engine::EngineResult<T>;
  using Handle = engine::DocumentHandle;

  // From now on every document call checks, from another thread, that "docs" and "history"
  // are free.
  void watch_locks(session::SessionState* state) { watched_ = state; }
  std::vector<std::string> lock_violations() const;

  mutable std::atomic<int> failing_open_paths{0};  // the next n open_path calls fail
  mutable std::atomic<int> failing_open_bytes{0};  // the next n open_bytes calls fail
  std::atomic<bool> opens_anything{false};         // as Pdfium, which opens more than the model loads
  std::atomic<int> extra_pages{0};  // pages found beyond the model's, as Pdfium finds in some damaged files
  std::size_t open_count() const;   // documents open now
  std::size_t opens_asked() const { return opens_asked_.load(); }  // every open called, failed ones too
  bool is_open(Handle handle) const;
  std::shared_ptr<const engine::PageGate> gate_of(Handle handle) const;  // null when none was given

  std::function<Result<std::vector<engine::CharBox>>(Handle, std::uint32_t)> on_char_boxes;
  std::function<Result<std::vector<char32_t>>(Handle, std::uint32_t)> on_page_chars;
  std::function<Result<engine::PageFrame>(Handle, std::uint32_t)> on_page_frame;
  // Called for render_page (after the handle is checked): page, width.
  std::function<Result<engine::RenderedPage>(Handle, std::uint32_t, std::uint32_t)> on_render_page;
  std::function<Result<std::vector<engine::SearchHit>>(Handle, const std::string&, bool, bool, std::size_t)>
      on_search_text;
  std::function<Result<std::vector<engine::FormFieldInfo>>(Handle)> on_list_form_fields;
  // Told of every refresh_document of a document it opened (from the thread that asks).
  std::function<void(Handle)> on_refresh_document;

  Result<Handle> open_path(const std::filesystem::path& path) const override;
  Result<Handle> open_bytes(std::vector<std::uint8_t> bytes) const override;
  Result<Handle> open_bytes_with_password(std::vector<std::uint8_t> bytes, const std::string&) const override;
  void release_document(Handle handle) const override;
  Result<void> refresh_document(Handle handle) const override;
  void gate_pages(Handle handle, std::shared_ptr<const engine::PageGate> gate) const override;
  Result<std::uint32_t> page_count(Handle handle) const override;
  Result<std::vector<engine::PageSize>> page_sizes(Handle handle) const override;
  Result<std::vector<std::uint8_t>> save_to_bytes(Handle handle) const override;

  Result<engine::RenderedPage> render_page(Handle handle, std::uint32_t, std::uint32_t) const override;
  Result<engine::RenderedPage> render_page_uncached(Handle handle, std::uint32_t, std::uint32_t) const override;

  Result<std::vector<engine::CharBox>> char_boxes(Handle handle, std::uint32_t page) const override;
  Result<std::vector<char32_t>> page_chars(Handle handle, std::uint32_t page) const override;
  Result<engine::PageLayout> page_layout(Handle handle, std::uint32_t) const override;
  Result<engine::PageFrame> page_frame(Handle handle, std::uint32_t page) const override;
  Result<std::vector<engine::SearchHit>> search_text(Handle handle, const std::string& query, bool match_case,
                                                     bool whole_word, std::size_t limit) const override;

  Result<std::vector<engine::FormFieldInfo>> list_form_fields(Handle handle) const override;
  Result<void> fill_form_fields(Handle handle, const std::map<std::string, std::string>&) const override;

 private:
  struct Document {
    std::vector<std::uint8_t> bytes;
    std::vector<engine::PageFrame> frames;  // one per page
    std::shared_ptr<const engine::PageGate> gate;
  };
  void check_locks(const char* operation) const;
  Result<Handle> open(std::vector<std::uint8_t> bytes) const;
  Result<const Document*> find(Handle handle) const;
  // An empty T for a document it holds, UnknownHandle for any other handle.
  template <typename T>
  Result<T> empty_answer(Handle handle) const;

  session::SessionState* watched_ = nullptr;
  mutable std::atomic<std::size_t> opens_asked_{0};
  mutable std::mutex mutex_;
  mutable std::map<Handle, Document> documents_;
  mutable Handle next_handle_ = 1;
  mutable std::vector<std::string> violations_;
};

}  // namespace vellum::testsupport
