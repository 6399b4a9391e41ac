// The render thread: its start with the readiness handshake, the request loop, and the
// request methods by which every other thread reaches it.
#include <pthread.h>

#include <exception>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "engine_state.hpp"
#include "handlers.hpp"
#include "pdfium_binding.hpp"
#include "render_cache.hpp"
#include "requests.hpp"
#include "vellum/util/fatal.hpp"
#ifdef VELLUM_ENGINE_TEST_HOOKS
#include "engine_testing.hpp"
#endif

namespace vellum::engine {

namespace {
constexpr const char* kSpawnFailed = "failed to spawn render thread";
constexpr const char* kNoReadiness = "render thread dropped without reporting readiness";
constexpr const char* kReceiverDropped = "render thread receiver dropped \u2014 it must have panicked";
constexpr const char* kReplyDropped = "render thread dropped the reply sender without responding";
// Linux allows thread names of 15 characters.
constexpr const char* kOsThreadName = "vc-render";
}  // namespace

namespace detail {

bool RequestChannel::send(EngineRequest& request) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (receiver_gone_) return false;
    queue_.push_back(std::move(request));
  }
  changed_.notify_all();
  return true;
}

std::optional<EngineRequest> RequestChannel::receive() {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [&] { return !queue_.empty() || senders_ == 0; });
  if (queue_.empty()) return std::nullopt;
  EngineRequest request = std::move(queue_.front());
  queue_.pop_front();
  return request;
}

void RequestChannel::add_sender() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++senders_;
}

void RequestChannel::drop_sender() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    --senders_;
  }
  changed_.notify_all();
}

void RequestChannel::close_receiver() {
  std::deque<EngineRequest> dropped;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    receiver_gone_ = true;
    dropped.swap(queue_);
  }
  changed_.notify_all();
  // Dropping the requests breaks their reply promises, which wakes their callers.
}

bool RequestChannel::wait_until_queued(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, timeout, [&] { return queue_.size() >= count; });
}

}  // namespace detail

namespace {

template <typename T>
void answer(Reply<T>& reply, EngineResult<T> result) {
  reply.set_value(std::move(result));
}

// Serves one request. Exceptions leave to the loop, which treats them as a dead engine.
void serve(Engine& engine, RenderCache& cache, detail::RequestChannel& channel, EngineRequest& request) {
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, OpenPathRequest>) {
          answer(r.reply, engine.open_path(r.path));
        } else if constexpr (std::is_same_v<R, ReleaseDocumentRequest>) {
          engine.release(r.handle);
          cache.purge(r.handle);
        } else if constexpr (std::is_same_v<R, PageCountRequest>) {
          answer(r.reply, engine.page_count(r.handle));
        } else if constexpr (std::is_same_v<R, RenderCachedRequest>) {
          RenderKey key{r.handle, r.page, r.width};
          if (SharedPage hit = cache.find(key)) {
            answer(r.reply, EngineResult<SharedPage>(std::move(hit)));
            return;
          }
          auto rendered = render_page(engine, r.handle, r.page, r.width);
          if (!rendered) {
            answer(r.reply, EngineResult<SharedPage>(std::unexpected(rendered.error())));
            return;
          }
          SharedPage shared = std::make_shared<RenderedPage>(std::move(*rendered));
          cache.insert(key, shared);
          answer(r.reply, EngineResult<SharedPage>(std::move(shared)));
        } else if constexpr (std::is_same_v<R, RenderPageRequest>) {
          answer(r.reply, render_page(engine, r.handle, r.page, r.width));
        } else if constexpr (std::is_same_v<R, CharBoxesRequest>) {
          answer(r.reply, char_boxes(engine, r.handle, r.page));
        } else if constexpr (std::is_same_v<R, PageCharsRequest>) {
          answer(r.reply, page_chars(engine, r.handle, r.page));
        } else if constexpr (std::is_same_v<R, PageSizesRequest>) {
          answer(r.reply, engine.page_sizes(r.handle));
        } else if constexpr (std::is_same_v<R, PageLayoutRequest>) {
          answer(r.reply, page_layout(engine, r.handle, r.page));
        } else if constexpr (std::is_same_v<R, SearchTextRequest>) {
          answer(r.reply, search_text(engine, r.handle, r.query, r.match_case, r.whole_word, r.limit));
        } else if constexpr (std::is_same_v<R, ListFormFieldsRequest>) {
          answer(r.reply, list_form_fields(engine, r.handle));
        } else if constexpr (std::is_same_v<R, FillFormFieldsRequest>) {
          answer(r.reply, fill_form_fields(engine, r.handle, r.values));
        } else if constexpr (std::is_same_v<R, OpenBytesRequest>) {
          answer(r.reply, engine.open_bytes(std::move(r.bytes), std::nullopt));
        } else if constexpr (std::is_same_v<R, OpenBytesWithPasswordRequest>) {
          answer(r.reply, engine.open_bytes(std::move(r.bytes), r.password));
        } else if constexpr (std::is_same_v<R, SaveToBytesRequest>) {
          answer(r.reply, engine.save_to_bytes(r.handle));
        } else if constexpr (std::is_same_v<R, TestHookRequest>) {
          r.body(engine, channel);
          r.reply.set_value({});
        }
      },
      request);
}

void run_request_loop(Engine& engine, detail::RequestChannel& channel) {
  RenderCache cache;
  while (std::optional<EngineRequest> request = channel.receive()) {
    try {
      serve(engine, cache, channel, *request);
    } catch (...) {
      // A broken invariant inside a handler: the engine is dead. The request being served and
      // every queued one lose their replies; later sends fail. The open documents are left as
      // they are, since Pdfium's state can no longer be trusted.
      channel.close_receiver();
      return;
    }
  }
  cache.clear();
  engine.close_all();
}

}  // namespace

EngineHandle::EngineHandle(std::shared_ptr<detail::SenderToken> sender) : sender_(std::move(sender)) {}

struct EngineHandleAccess {
  template <typename T, typename Request>
  static EngineResult<T> call(const EngineHandle& engine, Request request) {
    std::future<EngineResult<T>> reply = request.reply.get_future();
    EngineRequest message(std::move(request));
    if (!engine.sender_->channel().send(message)) throw util::FatalInternalError(kReceiverDropped);
    try {
      return reply.get();
    } catch (const std::future_error&) {
      throw util::FatalInternalError(kReplyDropped);
    }
  }
  static void send_without_reply(const EngineHandle& engine, EngineRequest message) {
    engine.sender_->channel().send(message);  // a gone render thread is ignored here
  }
};

EngineResult<DocumentHandle> EngineHandle::request_open_path(const std::filesystem::path& path) const {
  return EngineHandleAccess::call<DocumentHandle>(*this, OpenPathRequest{path, {}});
}
EngineResult<std::uint32_t> EngineHandle::request_page_count(DocumentHandle handle) const {
  return EngineHandleAccess::call<std::uint32_t>(*this, PageCountRequest{handle, {}});
}
EngineResult<SharedPage> EngineHandle::request_render_cached(DocumentHandle handle, std::uint32_t page,
                                                             std::uint32_t width) const {
  return EngineHandleAccess::call<SharedPage>(*this, RenderCachedRequest{handle, page, width, {}});
}
EngineResult<RenderedPage> EngineHandle::request_render_page(DocumentHandle handle, std::uint32_t page,
                                                             std::uint32_t width) const {
  return EngineHandleAccess::call<RenderedPage>(*this, RenderPageRequest{handle, page, width, {}});
}
EngineResult<std::vector<CharBox>> EngineHandle::request_char_boxes(DocumentHandle handle, std::uint32_t page) const {
  return EngineHandleAccess::call<std::vector<CharBox>>(*this, CharBoxesRequest{handle, page, {}});
}
EngineResult<std::vector<char32_t>> EngineHandle::request_page_chars(DocumentHandle handle, std::uint32_t page) const {
  return EngineHandleAccess::call<std::vector<char32_t>>(*this, PageCharsRequest{handle, page, {}});
}
EngineResult<std::vector<PageSize>> EngineHandle::request_page_sizes(DocumentHandle handle) const {
  return EngineHandleAccess::call<std::vector<PageSize>>(*this, PageSizesRequest{handle, {}});
}
EngineResult<std::vector<SearchHit>> EngineHandle::request_search_text(DocumentHandle handle, const std::string& query,
                                                                       bool match_case, bool whole_word,
                                                                       std::size_t limit) const {
  return EngineHandleAccess::call<std::vector<SearchHit>>(
      *this, SearchTextRequest{handle, query, match_case, whole_word, limit, {}});
}
EngineResult<PageLayout> EngineHandle::request_page_layout(DocumentHandle handle, std::uint32_t page) const {
  return EngineHandleAccess::call<PageLayout>(*this, PageLayoutRequest{handle, page, {}});
}
EngineResult<DocumentHandle> EngineHandle::request_open_bytes(std::vector<std::uint8_t> bytes) const {
  return EngineHandleAccess::call<DocumentHandle>(*this, OpenBytesRequest{std::move(bytes), {}});
}
EngineResult<DocumentHandle> EngineHandle::request_open_bytes_with_password(std::vector<std::uint8_t> bytes,
                                                                            const std::string& password) const {
  return EngineHandleAccess::call<DocumentHandle>(*this,
                                                  OpenBytesWithPasswordRequest{std::move(bytes), password, {}});
}
EngineResult<std::vector<std::uint8_t>> EngineHandle::request_save_to_bytes(DocumentHandle handle) const {
  return EngineHandleAccess::call<std::vector<std::uint8_t>>(*this, SaveToBytesRequest{handle, {}});
}
EngineResult<std::vector<FormFieldInfo>> EngineHandle::request_list_form_fields(DocumentHandle handle) const {
  return EngineHandleAccess::call<std::vector<FormFieldInfo>>(*this, ListFormFieldsRequest{handle, {}});
}
EngineResult<void> EngineHandle::request_fill_form_fields(DocumentHandle handle,
                                                          const std::map<std::string, std::string>& values) const {
  return EngineHandleAccess::call<void>(*this, FillFormFieldsRequest{handle, values, {}});
}

EngineResult<DocumentHandle> EngineHandle::open_path(const std::filesystem::path& path) const {
  return request_open_path(path);
}
void EngineHandle::release_document(DocumentHandle handle) const {
  EngineHandleAccess::send_without_reply(*this, ReleaseDocumentRequest{handle});
}
EngineResult<std::uint32_t> EngineHandle::page_count(DocumentHandle handle) const { return request_page_count(handle); }
EngineResult<RenderedPage> EngineHandle::render_page(DocumentHandle handle, std::uint32_t page,
                                                     std::uint32_t width) const {
  auto shared = request_render_cached(handle, page, width);
  if (!shared) return std::unexpected(shared.error());
  // The cache normally keeps its reference, so the caller gets a copy; a bitmap nobody else
  // holds (one the cache could not keep) is handed over as it is.
  if (shared->use_count() == 1) return std::move(const_cast<RenderedPage&>(**shared));
  return **shared;
}
EngineResult<RenderedPage> EngineHandle::render_page_uncached(DocumentHandle handle, std::uint32_t page,
                                                              std::uint32_t width) const {
  return request_render_page(handle, page, width);
}
EngineResult<std::vector<CharBox>> EngineHandle::char_boxes(DocumentHandle handle, std::uint32_t page) const {
  return request_char_boxes(handle, page);
}
EngineResult<std::vector<char32_t>> EngineHandle::page_chars(DocumentHandle handle, std::uint32_t page) const {
  return request_page_chars(handle, page);
}
EngineResult<std::vector<PageSize>> EngineHandle::page_sizes(DocumentHandle handle) const {
  return request_page_sizes(handle);
}
EngineResult<std::vector<SearchHit>> EngineHandle::search_text(DocumentHandle handle, const std::string& query,
                                                               bool match_case, bool whole_word,
                                                               std::size_t limit) const {
  return request_search_text(handle, query, match_case, whole_word, limit);
}
EngineResult<PageLayout> EngineHandle::page_layout(DocumentHandle handle, std::uint32_t page) const {
  return request_page_layout(handle, page);
}
EngineResult<DocumentHandle> EngineHandle::open_bytes(std::vector<std::uint8_t> bytes) const {
  return request_open_bytes(std::move(bytes));
}
EngineResult<DocumentHandle> EngineHandle::open_bytes_with_password(std::vector<std::uint8_t> bytes,
                                                                    const std::string& password) const {
  return request_open_bytes_with_password(std::move(bytes), password);
}
EngineResult<std::vector<std::uint8_t>> EngineHandle::save_to_bytes(DocumentHandle handle) const {
  return request_save_to_bytes(handle);
}
EngineResult<std::vector<FormFieldInfo>> EngineHandle::list_form_fields(DocumentHandle handle) const {
  return request_list_form_fields(handle);
}
EngineResult<void> EngineHandle::fill_form_fields(DocumentHandle handle,
                                                  const std::map<std::string, std::string>& values) const {
  return request_fill_form_fields(handle, values);
}

EngineResult<EngineHandle> spawn_engine_thread(const std::optional<std::filesystem::path>& pdfium_folder) {
  auto channel = std::make_shared<detail::RequestChannel>();
  auto sender = std::make_shared<detail::SenderToken>(channel);
  std::promise<EngineResult<void>> readiness;
  std::future<EngineResult<void>> ready = readiness.get_future();
  try {
    std::thread render([channel, folder = pdfium_folder, readiness = std::move(readiness)]() mutable {
      pthread_setname_np(pthread_self(), kOsThreadName);
      try {
        auto engine = bind_pdfium(folder);
        if (!engine) {
          readiness.set_value(std::unexpected(engine.error()));
          channel->close_receiver();
          return;
        }
        readiness.set_value({});
        run_request_loop(**engine, *channel);
      } catch (...) {
        // Nothing may escape a thread; a failure before readiness shows as a broken handshake.
        channel->close_receiver();
      }
    });
    render.detach();
  } catch (const std::system_error&) {
    throw util::FatalInternalError(kSpawnFailed);
  }
  EngineResult<void> report;
  try {
    report = ready.get();
  } catch (const std::future_error&) {
    throw util::FatalInternalError(kNoReadiness);
  }
  if (!report) return std::unexpected(report.error());
  return EngineHandle(std::move(sender));
}

#ifdef VELLUM_ENGINE_TEST_HOOKS
void run_on_render_thread(const EngineHandle& engine, std::function<void(Engine&, detail::RequestChannel&)> body) {
  auto done = EngineHandleAccess::call<void>(engine, TestHookRequest{std::move(body), {}});
  (void)done;
}
#endif

}  // namespace vellum::engine
