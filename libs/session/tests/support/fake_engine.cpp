/*
 * Keeps opened documents in a map from handle to bytes, page frames and page gate, and answers the
 * engine calls from it. Both ways in, by path and by bytes, meet in open, which builds the frames
 * once; later calls look the handle up through find or empty_answer. The mutex guards the map, the
 * next handle and the recorded violations, and it is not held while a body supplied by a test
 * runs, so such a body may call back into the engine. Those bodies and the watched state are plain
 * members, so set them before other threads use the engine.
 */
#include "fake_engine.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "vellum/session/detail/locks.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/session/state.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::testsupport {

using engine::DocumentHandle;
using engine::EngineError;

// A failed exchange reloads left, so the loop tests the fresh value and the counter never drops
// below zero. With the counter at 1 and two threads calling, one gets true and the other reloads 0
// and gets false.
bool take_one(std::atomic<int>& counter) {
  int left = counter.load();
  while (left > 0)
    if (counter.compare_exchange_weak(left, left - 1)) return true;
  return false;
}

namespace {

// Tries both locks on another thread; a lock the caller holds is not free within the wait.
// The helper thread is left to finish on its own then, since the caller still holds the lock.
bool lock_is_free(const std::function<void()>& take) {
  // The promises are shared with the detached thread because it may outlive this call: after a
  // timeout it still has to set done, whose future is already gone.
  auto started = std::make_shared<std::promise<void>>();
  auto done = std::make_shared<std::promise<void>>();
  auto running = started->get_future();
  auto future = done->get_future();
  std::thread([take, started, done] {
    started->set_value();
    // An exception from take must not leave the thread, which would end the process. It still
    // reaches done, so a take that throws counts as a free lock.
    try {
      take();
    } catch (...) {
    }
    done->set_value();
  }).detach();
  // Only the wait for the lock itself is bounded, so a loaded machine that is slow to start
  // the thread does not look like a held lock.
  running.wait();
  return future.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// Stands in for a page whose frame the model cannot give, for the single page of bytes the model
// cannot load, and for the extra pages.
constexpr engine::PageFrame kLetter{0, {0, 0, 612, 792}};

std::vector<engine::PageFrame> frames_of(const doc::DocModel& model) {
  std::vector<engine::PageFrame> frames;
  for (const auto& frame : doc::page_frames(model)) frames.push_back(frame.value_or(kLetter));
  return frames;
}

}  // namespace

// Probes both locks before taking mutex_, so a slow probe does not block other engine calls. A
// held lock costs the caller the full five seconds and leaves a probe thread waiting on it, so the
// watched state has to outlive that thread. Callers must not hold mutex_, which is not recursive.
// With no watched state it returns at once.
void FakeEngine::check_locks(const char* operation) const {
  session::SessionState* state = watched_;
  if (!state) return;
  bool docs_free = lock_is_free([state] { auto held = session::detail::docs_lock(*state).lock(); });
  bool history_free = lock_is_free([state] { auto held = session::detail::history_lock(*state).lock(); });
  std::lock_guard<std::mutex> hold(mutex_);
  if (!docs_free) violations_.push_back(std::string(operation) + " while docs was held");
  if (!history_free) violations_.push_back(std::string(operation) + " while history was held");
}

std::vector<std::string> FakeEngine::lock_violations() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return violations_;
}

std::size_t FakeEngine::open_count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return documents_.size();
}

bool FakeEngine::is_open(DocumentHandle handle) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return documents_.count(handle) > 0;
}

std::shared_ptr<const engine::PageGate> FakeEngine::gate_of(DocumentHandle handle) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = documents_.find(handle);
  return it == documents_.end() ? nullptr : it->second.gate;
}

// Loading and frame building happen before the mutex is taken. A document of 3 pages with
// extra_pages at 2 gets 5 frames; bytes that do not load, with opens_anything set, get 1 and the
// extras. A negative extra_pages counts as zero. Handles only go up from 1, so a released one is
// not given out again.
FakeEngine::Result<DocumentHandle> FakeEngine::open(std::vector<std::uint8_t> bytes) const {
  auto model = doc::doc_load(bytes);
  if (!model && !opens_anything) return std::unexpected(EngineError::open_failed("not a PDF"));
  auto frames = model ? frames_of(*model) : std::vector<engine::PageFrame>{kLetter};
  frames.insert(frames.end(), static_cast<std::size_t>(std::max(0, extra_pages.load())), kLetter);
  std::lock_guard<std::mutex> hold(mutex_);
  DocumentHandle handle = next_handle_++;
  documents_[handle] = Document{std::move(bytes), std::move(frames)};
  return handle;
}

// The pointer is used after the mutex is released. Map nodes stay put while other documents come
// and go, but releasing this same handle destroys the entry, so no thread may do that while a
// caller still reads through the pointer.
FakeEngine::Result<const FakeEngine::Document*> FakeEngine::find(DocumentHandle handle) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = documents_.find(handle);
  if (it == documents_.end()) return std::unexpected(EngineError::unknown_handle(handle));
  return &it->second;
}

template <typename T>
FakeEngine::Result<T> FakeEngine::empty_answer(DocumentHandle handle) const {
  auto found = find(handle);
  if (!found) return std::unexpected(found.error());
  return Result<T>();
}

FakeEngine::Result<DocumentHandle> FakeEngine::open_path(const std::filesystem::path& path) const {
  check_locks("open_path");
  // Counted before the injected failure, so refused opens show in opens_asked. This path goes
  // straight to open and leaves failing_open_bytes alone.
  ++opens_asked_;
  if (take_one(failing_open_paths)) return std::unexpected(EngineError::open_failed("refused"));
  return open(read_bytes(path));
}

FakeEngine::Result<DocumentHandle> FakeEngine::open_bytes(std::vector<std::uint8_t> bytes) const {
  check_locks("open_bytes");
  ++opens_asked_;
  if (take_one(failing_open_bytes)) return std::unexpected(EngineError::open_failed("refused"));
  return open(std::move(bytes));
}

// Ignores the password. Going through open_bytes means one count, one lock check and the same
// failing_open_bytes counter.
FakeEngine::Result<DocumentHandle> FakeEngine::open_bytes_with_password(std::vector<std::uint8_t> bytes,
                                                                        const std::string&) const {
  return open_bytes(std::move(bytes));
}

// The lock check comes before the guard because it may take mutex_ itself. An unknown handle
// erases nothing and reports nothing.
void FakeEngine::release_document(DocumentHandle handle) const {
  check_locks("release_document");
  std::lock_guard<std::mutex> hold(mutex_);
  documents_.erase(handle);
}

// The fake keeps nothing parsed beyond the bytes it opened.
FakeEngine::Result<void> FakeEngine::refresh_document(DocumentHandle handle) const {
  check_locks("refresh_document");
  auto answer = empty_answer<void>(handle);
  // Runs only once the handle is known to be open.
  if (answer && on_refresh_document) on_refresh_document(handle);
  return answer;
}

// A gate for an unknown handle is dropped silently. A second call replaces the first gate, and a
// null one removes it.
void FakeEngine::gate_pages(DocumentHandle handle, std::shared_ptr<const engine::PageGate> gate) const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (auto it = documents_.find(handle); it != documents_.end()) it->second.gate = std::move(gate);
}

// Counts frames and not the pages in the bytes, so extra_pages at the time of opening is included.
FakeEngine::Result<std::uint32_t> FakeEngine::page_count(DocumentHandle handle) const {
  check_locks("page_count");
  auto found = find(handle);
  if (!found) return std::unexpected(found.error());
  return static_cast<std::uint32_t>((*found)->frames.size());
}

FakeEngine::Result<std::vector<engine::PageSize>> FakeEngine::page_sizes(DocumentHandle handle) const {
  check_locks("page_sizes");
  auto found = find(handle);
  if (!found) return std::unexpected(found.error());
  std::vector<engine::PageSize> sizes;
  for (const engine::PageFrame& frame : (*found)->frames) sizes.push_back({frame.width(), frame.height()});
  return sizes;
}

FakeEngine::Result<std::vector<std::uint8_t>> FakeEngine::save_to_bytes(DocumentHandle handle) const {
  check_locks("save_to_bytes");
  auto found = find(handle);
  if (!found) return std::unexpected(found.error());
  return (*found)->bytes;
}

FakeEngine::Result<engine::RenderedPage> FakeEngine::render_page(DocumentHandle handle, std::uint32_t page,
                                                                 std::uint32_t width) const {
  check_locks("render_page");
  auto found = find(handle);
  if (!found) return std::unexpected(found.error());
  // gate_of hands back its own reference, so the gate stays alive through refusal even if another
  // thread replaces it or releases the document. A refused page fails here and does not reach
  // on_render_page.
  if (const auto gate = gate_of(handle))
    if (auto refused = gate->refusal(page)) return std::unexpected(EngineError::render_failed(std::move(*refused)));
  if (on_render_page) return on_render_page(handle, page, width);
  return std::unexpected(EngineError::render_failed("the fake engine does not render"));
}

FakeEngine::Result<engine::RenderedPage> FakeEngine::render_page_uncached(DocumentHandle handle, std::uint32_t page,
                                                                          std::uint32_t width) const {
  return render_page(handle, page, width);
}

FakeEngine::Result<std::vector<engine::CharBox>> FakeEngine::char_boxes(DocumentHandle handle,
                                                                        std::uint32_t page) const {
  // The test's body answers before the handle is looked at, so it also sees handles that are not
  // open. The same holds for the other text, frame and form bodies below.
  if (on_char_boxes) return on_char_boxes(handle, page);
  return empty_answer<std::vector<engine::CharBox>>(handle);
}

FakeEngine::Result<std::vector<char32_t>> FakeEngine::page_chars(DocumentHandle handle, std::uint32_t page) const {
  if (on_page_chars) return on_page_chars(handle, page);
  return empty_answer<std::vector<char32_t>>(handle);
}

FakeEngine::Result<engine::PageFrame> FakeEngine::page_frame(DocumentHandle handle, std::uint32_t page) const {
  // A supplied body also skips the lock check, which runs only on the built-in path.
  if (on_page_frame) return on_page_frame(handle, page);
  check_locks("page_frame");
  auto found = find(handle);
  if (!found) return std::unexpected(found.error());
  const auto& frames = (*found)->frames;
  // Pages count from zero: with 3 frames, 0 to 2 are answered and 3 is out of range.
  if (page >= frames.size())
    return std::unexpected(EngineError::page_out_of_range(page, static_cast<std::uint32_t>(frames.size())));
  return frames[page];
}

FakeEngine::Result<engine::PageLayout> FakeEngine::page_layout(DocumentHandle handle, std::uint32_t) const {
  return empty_answer<engine::PageLayout>(handle);
}

FakeEngine::Result<std::vector<engine::SearchHit>> FakeEngine::search_text(DocumentHandle handle,
                                                                           const std::string& query, bool match_case,
                                                                           bool whole_word, std::size_t limit) const {
  if (on_search_text) return on_search_text(handle, query, match_case, whole_word, limit);
  return empty_answer<std::vector<engine::SearchHit>>(handle);
}

FakeEngine::Result<std::vector<engine::FormFieldInfo>> FakeEngine::list_form_fields(DocumentHandle handle) const {
  if (on_list_form_fields) return on_list_form_fields(handle);
  return empty_answer<std::vector<engine::FormFieldInfo>>(handle);
}

// The values are discarded: an open document reports success, and list_form_fields does not
// change.
FakeEngine::Result<void> FakeEngine::fill_form_fields(DocumentHandle handle,
                                                      const std::map<std::string, std::string>&) const {
  return empty_answer<void>(handle);
}

}  // namespace vellum::testsupport
