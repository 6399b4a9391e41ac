#pragma once
// The one way onto the render thread: a task that holds its own reply promise, the channel it
// travels in (a first-in first-out queue with many senders and one receiver), and call(),
// which sends a task and waits for its answer. A render thread that is gone becomes fatal for
// the caller here and nowhere else.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "vellum/engine/engine.hpp"
#include "vellum/util/fatal.hpp"

namespace vellum::engine {

class Engine;

inline constexpr const char* kReceiverDropped = "render thread receiver dropped \u2014 it must have panicked";
inline constexpr const char* kReplyDropped = "render thread dropped the reply sender without responding";
// How long letting go of the last handle waits for the render thread to run what it was given
// and close its documents. The process may end right after (its libraries' destructors then run),
// and a render thread still inside Pdfium or qpdf would meet them half torn down; a page that
// takes longer than this is left to the process's end rather than stalling it.
inline constexpr std::chrono::seconds kRenderThreadEndWait{10};

// One piece of work for the render thread. A task that answers a caller owns the promise it
// answers through, so dropping the task unrun wakes that caller.
using Task = std::move_only_function<void(Engine&)>;

namespace detail {

class RequestChannel {
 public:
  // False when the receiving end is gone; the task then stays with the caller.
  bool send(Task& task);
  // The next task; nothing when every sender is gone and the queue is empty.
  std::optional<Task> receive();
  void add_sender();
  // True when it was the last sender.
  bool drop_sender();
  // The receiver is gone: every queued task is dropped unrun, later sends fail.
  void close_receiver();
  // Test support: waits until at least count tasks are queued.
  bool wait_until_queued(std::size_t count, std::chrono::milliseconds timeout);
  // The render thread says who it is when it starts, and that it is done when it has run every
  // task it took and closed the engine.
  void set_receiver_thread(std::thread::id id);
  void mark_finished();
  // Waits, up to the timeout, until the render thread is done; at once on the render thread
  // itself (a task there letting go of the last handle) or before it started.
  void wait_finished(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> queue_;
  std::size_t senders_ = 0;
  bool receiver_gone_ = false;
  std::thread::id receiver_thread_;
  bool finished_ = false;
};

// One sending end; EngineHandle copies share it, and the last one to go closes the channel and
// waits for the render thread to finish what it was given.
class SenderToken {
 public:
  explicit SenderToken(std::shared_ptr<RequestChannel> channel) : channel_(std::move(channel)) {
    channel_->add_sender();
  }
  SenderToken(const SenderToken&) = delete;
  SenderToken& operator=(const SenderToken&) = delete;
  ~SenderToken() {
    if (channel_->drop_sender()) channel_->wait_finished(kRenderThreadEndWait);
  }
  RequestChannel& channel() const { return *channel_; }

 private:
  std::shared_ptr<RequestChannel> channel_;
};

}  // namespace detail

// Runs handler(engine, args...) on the render thread and answers what it answered. The
// arguments travel inside the task by value. Throws FatalInternalError when the render thread
// can no longer take the task, or drops it (dies) before answering.
template <typename Handler, typename... Args>
std::invoke_result_t<Handler&, Engine&, Args&&...> call(detail::RequestChannel& channel, Handler handler,
                                                        Args... args) {
  using Answer = std::invoke_result_t<Handler&, Engine&, Args&&...>;
  std::promise<Answer> reply;
  std::future<Answer> answer = reply.get_future();
  Task task(
      [handler = std::move(handler), ... args = std::move(args), reply = std::move(reply)](Engine& engine) mutable {
        if constexpr (std::is_void_v<Answer>) {
          std::invoke(handler, engine, std::move(args)...);
          reply.set_value();
        } else {
          reply.set_value(std::invoke(handler, engine, std::move(args)...));
        }
      });
  if (!channel.send(task)) throw util::FatalInternalError(kReceiverDropped);
  try {
    return answer.get();
  } catch (const std::future_error&) {
    throw util::FatalInternalError(kReplyDropped);
  }
}

// Sends work without waiting; a render thread that is gone is ignored.
inline void post(detail::RequestChannel& channel, Task work) { channel.send(work); }

// The channel behind a handle, for the engine's own code.
struct EngineHandleAccess {
  static detail::RequestChannel& channel(const EngineHandle& engine) { return engine.sender_->channel(); }
};

}  // namespace vellum::engine
