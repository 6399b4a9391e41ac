// EngineHandle: each operation hands its handler and arguments to the render thread in one
// line and waits for the answer.
#include "engine_state.hpp"
#include "handlers.hpp"
#include "request_path.hpp"

namespace vellum::engine {

// Every operation below reaches the render thread through this token's channel and dereferences it
// unchecked, so the handle must be built from a non-null sender.
EngineHandle::EngineHandle(std::shared_ptr<detail::SenderToken> sender) : sender_(std::move(sender)) {}

EngineResult<DocumentHandle> EngineHandle::open_path(const std::filesystem::path& path) const {
  return call(sender_->channel(), &Engine::open_path, path);
}
EngineResult<DocumentHandle> EngineHandle::open_bytes(std::vector<std::uint8_t> bytes) const {
  // The buffer is moved into the task, not copied. The disengaged optional says that no password
  // was given, which is distinct from an engaged one holding an empty string.
  return call(sender_->channel(), &Engine::open_bytes, std::move(bytes), std::optional<std::string>());
}
EngineResult<DocumentHandle> EngineHandle::open_bytes_with_password(std::vector<std::uint8_t> bytes,
                                                                    const std::string& password) const {
  // Goes to the same handler as open_bytes; only the engaged optional differs, and it holds its
  // own copy of the password.
  return call(sender_->channel(), &Engine::open_bytes, std::move(bytes), std::optional<std::string>(password));
}
EngineResult<DocumentHandle> EngineHandle::open_shared_bytes(std::shared_ptr<const void> owner,
                                                             std::span<const std::uint8_t> bytes,
                                                             ReadAside read_aside) const {
  // The span owns nothing, so owner travels with it to keep the memory behind it alive; bytes must
  // therefore point into storage that owner holds.
  return call(sender_->channel(), &Engine::open_shared, std::move(owner), bytes, std::move(read_aside));
}
void EngineHandle::release_document(DocumentHandle handle) const {
  // Posted, not called: there is no result to hand back, so a handle that is not open brings the
  // caller no error. The lambda captures the handle by value and refers to nothing in the caller's
  // frame.
  post(sender_->channel(), [handle](Engine& engine) { engine.release(handle); });
}
EngineResult<void> EngineHandle::refresh_document(DocumentHandle handle) const {
  return call(sender_->channel(), &Engine::refresh, handle);
}
void EngineHandle::gate_pages(DocumentHandle handle, std::shared_ptr<const PageGate> gate) const {
  // The closure holds its own reference to the gate, so the gate outlives the caller's copy until
  // the task has run.
  post(sender_->channel(), [handle, gate = std::move(gate)](Engine& engine) { engine.gate_pages(handle, gate); });
}
EngineResult<std::uint32_t> EngineHandle::page_count(DocumentHandle handle) const {
  return call(sender_->channel(), &Engine::page_count, handle);
}
EngineResult<std::vector<PageSize>> EngineHandle::page_sizes(DocumentHandle handle) const {
  return call(sender_->channel(), &Engine::page_sizes, handle);
}
EngineResult<std::vector<std::uint8_t>> EngineHandle::save_to_bytes(DocumentHandle handle) const {
  return call(sender_->channel(), &Engine::save_to_bytes, handle);
}

EngineResult<SharedPage> EngineHandle::request_render_cached(DocumentHandle handle, std::uint32_t page,
                                                             std::uint32_t width) const {
  // From here on most handlers are free functions taking the engine first, not members of Engine.
  return call(sender_->channel(), engine::render_cached, handle, page, width);
}
EngineResult<RenderedPage> EngineHandle::render_page(DocumentHandle handle, std::uint32_t page,
                                                     std::uint32_t width) const {
  auto shared = request_render_cached(handle, page, width);
  // The error must be passed on before anything is dereferenced, since a failed result holds no
  // page pointer.
  if (!shared) return std::unexpected(shared.error());
  // The cache normally keeps its reference, so the caller gets a copy; a bitmap nobody else
  // holds (one the cache could not keep) is handed over as it is.
  if (shared->use_count() == 1) return std::move(const_cast<RenderedPage&>(**shared));
  // With the cache's reference and this one the count is 2, so the pixels are copied and the
  // cached bitmap stays unchanged for later requests.
  return **shared;
}
void EngineHandle::prepare_page(DocumentHandle handle, std::uint32_t page) const {
  // Nothing comes back, so a page that cannot be loaded goes unreported here; the error shows up
  // when the page is asked for by a call that answers.
  post(sender_->channel(), [handle, page](Engine& engine) { engine::prepare_page(engine, handle, page); });
}
EngineResult<RenderedPage> EngineHandle::render_page_uncached(DocumentHandle handle, std::uint32_t page,
                                                              std::uint32_t width) const {
  // The engine:: qualifier matters wherever a handler shares its name with a member: unqualified,
  // render_page would find the member function of this class. This handler answers a bitmap by
  // value, so there is no shared one to copy as in render_page.
  return call(sender_->channel(), engine::render_page, handle, page, width);
}

EngineResult<std::vector<CharBox>> EngineHandle::char_boxes(DocumentHandle handle, std::uint32_t page) const {
  return call(sender_->channel(), engine::char_boxes, handle, page);
}
EngineResult<std::vector<char32_t>> EngineHandle::page_chars(DocumentHandle handle, std::uint32_t page) const {
  return call(sender_->channel(), engine::page_chars, handle, page);
}
EngineResult<PageText> EngineHandle::page_text(DocumentHandle handle, std::uint32_t page) const {
  return call(sender_->channel(), engine::page_text, handle, page);
}
EngineResult<PageLayout> EngineHandle::page_layout(DocumentHandle handle, std::uint32_t page) const {
  return call(sender_->channel(), engine::page_layout, handle, page);
}
EngineResult<std::vector<char32_t>> EngineHandle::shown_page_chars(DocumentHandle handle, std::uint32_t page) const {
  return call(sender_->channel(), engine::shown_page_chars, handle, page);
}
EngineResult<PageLayout> EngineHandle::shown_page_layout(DocumentHandle handle, std::uint32_t page) const {
  return call(sender_->channel(), engine::shown_page_layout, handle, page);
}
EngineResult<PageText> EngineHandle::shown_page_text(DocumentHandle handle, std::uint32_t page) const {
  return call(sender_->channel(), engine::shown_page_text, handle, page);
}
EngineResult<PageFrame> EngineHandle::page_frame(DocumentHandle handle, std::uint32_t page) const {
  return call(sender_->channel(), engine::page_frame, handle, page);
}
EngineResult<std::vector<SearchHit>> EngineHandle::search_text(DocumentHandle handle, const std::string& query,
                                                               bool match_case, bool whole_word,
                                                               std::size_t limit) const {
  return call(sender_->channel(), engine::search_text, handle, query, match_case, whole_word, limit);
}

EngineResult<std::vector<FormFieldInfo>> EngineHandle::list_form_fields(DocumentHandle handle) const {
  // A document not yet filled is listed from a fresh open of it, so this costs more than a walk
  // over the open one.
  return call(sender_->channel(), engine::list_form_fields, handle);
}
EngineResult<void> EngineHandle::fill_form_fields(DocumentHandle handle,
                                                  const std::map<std::string, std::string>& values) const {
  // Names are checked before anything is written: {"a": "x", "nosuch": "y"} answers an error for
  // "nosuch" and leaves "a" as it was. A write that Pdfium refuses comes later and stops the walk,
  // with the widgets before it already written. Even an empty map drops the document's cached
  // pages.
  return call(sender_->channel(), engine::fill_form_fields, handle, values);
}

}  // namespace vellum::engine
