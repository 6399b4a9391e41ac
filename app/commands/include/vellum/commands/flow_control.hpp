#pragma once
// The application's one cancel flag for batch flows, and the runs that are going on. Shared by
// every command: cancel_flow_cmd sets the flag, a run clears it as it starts and reads it before
// each input and before the merge. Quit and restart stop every run and wait for it (the file in
// progress is finished and written) before the documents close, so no run goes on against a
// torn-down engine or session.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vellum::commands {

class FlowRunControl {
 public:
  // The lifetime of one run: counted from its start to its end.
  class RunScope {
   public:
    explicit RunScope(FlowRunControl& control) : control_(control) { control_.begin(); }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
    ~RunScope() { control_.end(); }

   private:
    FlowRunControl& control_;
  };

  void request_cancel() { cancel_.exchange(true); }
  bool cancel_requested() const { return cancel_.load(); }

  // Asks every run to stop and waits until none is going on. A run that starts during the wait
  // is stopped at its first check; one that starts after it runs as usual (a reload of the page
  // keeps the application).
  void stop_and_wait() {
    std::unique_lock lock(mutex_);
    closing_ = true;
    cancel_.exchange(true);
    idle_.wait(lock, [this] { return running_ == 0; });
    closing_ = false;
  }

 private:
  void begin() {
    std::lock_guard lock(mutex_);
    ++running_;
    // A cancel left from an earlier run does not stop this one; one asked by the closing does.
    cancel_.exchange(closing_);
  }
  void end() {
    std::lock_guard lock(mutex_);
    --running_;
    if (running_ == 0) idle_.notify_all();
  }

  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  bool closing_ = false;
};

}  // namespace vellum::commands
