// The render thread: its start with the readiness handshake, the task channel and the loop
// that runs each task in arrival order.
#include <pthread.h>

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "engine_state.hpp"
#include "pdfium_binding.hpp"
#include "request_path.hpp"
#include "vellum/util/fatal.hpp"
#ifdef VELLUM_ENGINE_TEST_HOOKS
#include "engine_testing.hpp"
#endif

namespace vellum::engine {

namespace {
constexpr const char* kSpawnFailed = "failed to spawn render thread";
constexpr const char* kNoReadiness = "render thread dropped without reporting readiness";
// Linux allows thread names of 15 characters.
constexpr const char* kOsThreadName = "vc-render";
}  // namespace

namespace detail {

bool RequestChannel::send(Task& task) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (receiver_gone_) return false;
    queue_.push_back(std::move(task));
  }
  changed_.notify_all();
  return true;
}

std::optional<Task> RequestChannel::receive() {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [&] { return !queue_.empty() || senders_ == 0; });
  if (queue_.empty()) return std::nullopt;
  Task task = std::move(queue_.front());
  queue_.pop_front();
  return task;
}

void RequestChannel::add_sender() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++senders_;
}

bool RequestChannel::drop_sender() {
  bool last = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    last = --senders_ == 0;
  }
  changed_.notify_all();
  return last;
}

void RequestChannel::set_receiver_thread(std::thread::id id) {
  std::lock_guard<std::mutex> hold(mutex_);
  receiver_thread_ = id;
}

void RequestChannel::mark_finished() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

void RequestChannel::wait_finished(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (receiver_thread_ == std::thread::id() || receiver_thread_ == std::this_thread::get_id()) return;
  changed_.wait_for(hold, timeout, [&] { return finished_; });
}

void RequestChannel::close_receiver() {
  std::deque<Task> dropped;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    receiver_gone_ = true;
    dropped.swap(queue_);
  }
  changed_.notify_all();
  // Dropping the tasks breaks their reply promises, which wakes their callers.
}

bool RequestChannel::wait_until_queued(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, timeout, [&] { return queue_.size() >= count; });
}

}  // namespace detail

namespace {

void run_task_loop(Engine& engine, detail::RequestChannel& channel) {
  while (std::optional<Task> task = channel.receive()) {
    try {
      (*task)(engine);
    } catch (...) {
      // A broken invariant inside a handler: the engine is dead. The task being run and every
      // queued one lose their replies; later sends fail. The open documents are left as they
      // are, since Pdfium's state can no longer be trusted.
      channel.close_receiver();
      return;
    }
  }
  engine.close_all();
}

}  // namespace

EngineResult<EngineHandle> spawn_engine_thread(const std::optional<std::filesystem::path>& pdfium_folder) {
  auto channel = std::make_shared<detail::RequestChannel>();
  auto sender = std::make_shared<detail::SenderToken>(channel);
  std::promise<EngineResult<void>> readiness;
  std::future<EngineResult<void>> ready = readiness.get_future();
  try {
    std::thread render([channel, folder = pdfium_folder, readiness = std::move(readiness)]() mutable {
      pthread_setname_np(pthread_self(), kOsThreadName);
      // Made first, so it says "finished" only once the engine below is gone too.
      struct Finished {
        detail::RequestChannel& channel;
        ~Finished() { channel.mark_finished(); }
      } finished{*channel};
      try {
        auto engine = bind_pdfium(folder);
        if (!engine) {
          readiness.set_value(std::unexpected(engine.error()));
          channel->close_receiver();
          return;
        }
        readiness.set_value({});
        run_task_loop(**engine, *channel);
      } catch (...) {
        // Nothing may escape a thread; a failure before readiness shows as a broken handshake.
        channel->close_receiver();
      }
    });
    channel->set_receiver_thread(render.get_id());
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
  detail::RequestChannel& channel = EngineHandleAccess::channel(engine);
  call(channel, [&channel, body = std::move(body)](Engine& state) { body(state, channel); });
}
#endif

}  // namespace vellum::engine
