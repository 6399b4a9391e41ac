#pragma once
// Work handed to the GTK main loop from any thread, run in the order it was posted.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vellum::shell {

class MainLoopQueue : public std::enable_shared_from_this<MainLoopQueue> {
 public:
  // Runs work on the main loop after everything posted before it. Dropped once closed.
  void post(std::function<void()> work);
  // Drops what is queued and everything posted later (at shutdown).
  void close();

 private:
  void drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace vellum::shell
