#include "session_fixture.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "vellum/doc/page_attributes.hpp"
#include "vellum/engine/error.hpp"

namespace vellum::session::testing {

using engine::DocumentHandle;
using engine::EngineError;
using engine::EngineResult;

namespace {

// Claims one requested failure. A failed exchange reloads left, so concurrent callers cannot push
// the counter below zero: starting from 2, three calls return true, true and false.
bool take_one(std::atomic<int>& counter) {
  int left = counter.load();
  while (left > 0)
    if (counter.compare_exchange_weak(left, left - 1)) return true;
  return false;
}

// Tries both locks on another thread; a lock the caller holds is not free within the wait.
// The helper thread is left to finish on its own then, since the caller still holds the lock.
bool lock_is_free(const std::function<void()>& take) {
  // Both promises are shared with the thread by value, because a helper still blocked on the lock
  // outlives this call and its locals.
  auto started = std::make_shared<std::promise<void>>();
  auto done = std::make_shared<std::promise<void>>();
  auto running = started->get_future();
  auto future = done->get_future();
  std::thread([take, started, done] {
    started->set_value();
    // An exception leaving a thread ends the process, so it is swallowed here and done is still
    // signalled.
    try {
      take();
    } catch (...) {
    }
    done->set_value();
  }).detach();
  // Only the wait for the lock itself is bounded, so a loaded machine that is slow to start
  // the thread does not look like a held lock.
  running.wait();
  // A lock held only briefly by another thread still counts as free if it is released in time. A
  // promise's future does not block when destroyed, unlike one from std::async, so a timeout
  // returns at once.
  return future.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// Works out the size of each page as shown: 612 by 792 unless a readable MediaBox is found on the
// page or inherited, with the sides swapped for a quarter turn.
std::vector<engine::PageSize> sizes_of(const doc::DocModel& model) {
  std::vector<engine::PageSize> sizes;
  for (auto page : doc::doc_page_list(model)) {
    std::array<float, 4> box{0, 0, 612, 792};
    if (auto media = doc::inherited_page_attribute(model, page, "MediaBox"))
      if (auto rect = doc::read_rect(model, *media)) box = rect->to_array();
    std::int64_t rotate = 0;
    if (auto value = doc::inherited_page_attribute(model, page, "Rotate"))
      if (auto n = value->as_integer()) rotate = *n;
    // The corners may come in either order, so [612 792 0 0] also gives 612 by 792.
    float width = std::abs(box[2] - box[0]);
    float height = std::abs(box[3] - box[1]);
    // Adding 360 makes negative turns positive before the last remainder: -90 becomes 270, then
    // 90, and swaps, while 180 becomes 540, then 0, and does not.
    if (((rotate % 360) + 360) % 180 == 90) std::swap(width, height);
    sizes.push_back({width, height});
  }
  return sizes;
}

}  // namespace

// Records violations instead of failing on the spot; a test reads them back with lock_violations.
// Does nothing until watch_locks has been given a state.
void FakeEngine::check_locks(const char* operation) const {
  SessionState* state = watched_;
  if (!state) return;
  bool docs_free = lock_is_free([state] { auto held = state->docs.lock(); });
  bool history_free = lock_is_free([state] { auto held = state->history.lock(); });
  // Taken after both probes, which may each wait for seconds, so other engine calls are not held
  // up meanwhile.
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

// Bytes the model cannot load are refused unless opens_anything is set, in which case they count
// as a single page of 612 by 792.
EngineResult<DocumentHandle> FakeEngine::open(std::vector<std::uint8_t> bytes) const {
  auto model = doc::doc_load(bytes);
  if (!model && !opens_anything) return std::unexpected(EngineError::open_failed("not a PDF"));
  auto sizes = model ? sizes_of(*model) : std::vector<engine::PageSize>{{612, 792}};
  std::lock_guard<std::mutex> hold(mutex_);
  // Handles count up from 1 and are not reused, so a released handle stays unknown.
  DocumentHandle handle = next_handle_++;
  documents_[handle] = Document{std::move(bytes), std::move(sizes)};
  return handle;
}

// The pointer is used after the mutex is dropped. Map entries do not move when others are added or
// erased, so it stays valid until this same handle is released.
EngineResult<const FakeEngine::Document*> FakeEngine::find(DocumentHandle handle) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = documents_.find(handle);
  if (it == documents_.end()) return std::unexpected(EngineError::unknown_handle(handle));
  return &it->second;
}

EngineResult<DocumentHandle> FakeEngine::open_path(const fs::path& path) const {
  check_locks("open_path");
  // Comes after the lock check, so a call made to fail is still checked.
  if (take_one(failing_open_paths)) return std::unexpected(EngineError::open_failed("refused"));
  return open(testsupport::read_bytes(path));
}

EngineResult<DocumentHandle> FakeEngine::open_bytes(std::vector<std::uint8_t> bytes) const {
  check_locks("open_bytes");
  if (take_one(failing_open_bytes)) return std::unexpected(EngineError::open_failed("refused"));
  return open(std::move(bytes));
}

EngineResult<DocumentHandle> FakeEngine::open_bytes_with_password(std::vector<std::uint8_t> bytes,
                                                                  const std::string&) const {
  // The password is ignored, and the call shares the failure counter and the violation label of
  // open_bytes.
  return open_bytes(std::move(bytes));
}

void FakeEngine::release_document(DocumentHandle handle) const {
  check_locks("release_document");
  std::lock_guard<std::mutex> hold(mutex_);
  // Erasing an unknown handle has no effect.
  documents_.erase(handle);
}

EngineResult<std::uint32_t> FakeEngine::page_count(DocumentHandle handle) const {
  check_locks("page_count");
  auto found = find(handle);
  if (!found) return std::unexpected(found.error());
  return static_cast<std::uint32_t>((*found)->sizes.size());
}

EngineResult<std::vector<engine::PageSize>> FakeEngine::page_sizes(DocumentHandle handle) const {
  check_locks("page_sizes");
  auto found = find(handle);
  if (!found) return std::unexpected(found.error());
  return (*found)->sizes;
}

EngineResult<std::vector<std::uint8_t>> FakeEngine::save_to_bytes(DocumentHandle handle) const {
  check_locks("save_to_bytes");
  auto found = find(handle);
  if (!found) return std::unexpected(found.error());
  // Hands back exactly the bytes the document was opened with, since no method here alters them.
  return (*found)->bytes;
}

EngineResult<engine::RenderedPage> FakeEngine::render_page(DocumentHandle, std::uint32_t, std::uint32_t) const {
  return std::unexpected(EngineError::render_failed("the fake engine does not render"));
}
EngineResult<engine::RenderedPage> FakeEngine::render_page_uncached(DocumentHandle, std::uint32_t,
                                                                    std::uint32_t) const {
  return std::unexpected(EngineError::render_failed("the fake engine does not render"));
}
// This and the queries below succeed with empty results for any handle, even one that was never
// opened.
EngineResult<std::vector<engine::CharBox>> FakeEngine::char_boxes(DocumentHandle, std::uint32_t) const { return {}; }
EngineResult<std::vector<char32_t>> FakeEngine::page_chars(DocumentHandle, std::uint32_t) const { return {}; }
EngineResult<std::vector<engine::SearchHit>> FakeEngine::search_text(DocumentHandle, const std::string&, bool, bool,
                                                                     std::size_t) const {
  return {};
}
EngineResult<engine::PageLayout> FakeEngine::page_layout(DocumentHandle, std::uint32_t) const { return {}; }
EngineResult<std::vector<engine::FormFieldInfo>> FakeEngine::list_form_fields(DocumentHandle) const { return {}; }
EngineResult<void> FakeEngine::fill_form_fields(DocumentHandle, const std::map<std::string, std::string>&) const {
  return {};
}

namespace {
SessionError injected_failure() { return SessionError::io_errno(EIO); }
}  // namespace

std::expected<Bytes, SessionError> FaultyStore::read_file(const fs::path& path) {
  // The failure is claimed before the disk is touched; in write_file this leaves the target as it
  // was.
  if (take_one(failing_reads)) return std::unexpected(injected_failure());
  return disk_.read_file(path);
}

std::expected<void, SessionError> FaultyStore::write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  if (take_one(failing_writes)) return std::unexpected(injected_failure());
  return disk_.write_file(path, bytes);
}

FakeSession::FakeSession() {
  fs::create_directories(working_parent());
  auto faulty = std::make_unique<FaultyStore>();
  // Taken before the move, after which faulty is null; tests set the failure counters through this
  // pointer.
  store = faulty.get();
  state = std::make_unique<SessionState>(engine, std::move(faulty), working_parent());
}

DocInfo FakeSession::open_pages(int page_count, const std::string& name) {
  fs::path file = dir / name;
  testsupport::write_bytes(file, testsupport::simple_pdf(page_count));
  auto info = session_open(*state, file);
  // A failed open marks the test as failed but lets it go on with a default DocInfo.
  EXPECT_TRUE(info.has_value()) << (info ? "" : info.error().message());
  return info.value_or(DocInfo{});
}

std::shared_ptr<const engine::PdfEngine> real_engine() {
  // Initialised once, even with concurrent callers; if starting the engine throws, the next call
  // tries again.
  static const std::shared_ptr<const engine::PdfEngine> shared = [] {
    std::optional<fs::path> folder;
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("VELLUM_PDFIUM_DIR"); env && *env)
      folder = fs::path(env);
    else
      folder = engine::locate_pdfium_folder();
    auto spawned = engine::spawn_engine_thread(folder);
    if (!spawned) throw std::runtime_error("the engine did not start: " + spawned.error().message());
    // Never destroyed: the render thread serves until the process ends.
    auto* handle = new engine::EngineHandle(std::move(*spawned));
    return std::shared_ptr<const engine::PdfEngine>(handle, [](const engine::PdfEngine*) {});
  }();
  return shared;
}

fs::path working_path_of(SessionState& state, Handle handle) {
  // Takes the docs lock itself, so the caller must not already hold it. A handle that is not open
  // gives an empty path.
  auto docs = state.docs.lock();
  auto it = docs->find(handle);
  return it == docs->end() ? fs::path() : it->second.working_path;
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  // Errors end the walk instead of throwing, so a missing folder gives an empty list.
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    if (!it->is_directory()) files.push_back(it->path());
  // Directory order is unspecified; sorting lets tests compare lists directly.
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_text_of(const fs::path& file) { return testsupport::read_text(file); }

EditClosure set_info(std::string key, std::string value) {
  // Key and value are captured by copy because the closure runs after set_info has returned. The
  // dictionary is read, changed and stored back, which keeps its other entries.
  return [key, value](doc::DocModel& model) -> std::expected<void, SessionError> {
    pdf::Dictionary info = doc::doc_info_dict(model);
    info.set(key, pdf::Object::literal(value));
    doc::doc_set_info_dict(model, std::move(info));
    return {};
  };
}

std::optional<std::string> info_entry(const std::vector<std::uint8_t>& bytes, const std::string& key) {
  auto model = doc::doc_load(bytes);
  if (!model) return std::nullopt;
  pdf::Dictionary info = doc::doc_info_dict(*model);
  const pdf::Object* value = info.get(key);
  if (!value) return std::nullopt;
  // The entry may be a reference to another object, so it is resolved before its type is tested.
  const pdf::Object& resolved = doc::doc_resolve(*model, *value);
  if (auto text = resolved.as_string()) return text->bytes;
  return std::nullopt;
}

}  // namespace vellum::session::testing
