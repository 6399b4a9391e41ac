/*
 * Runs posted jobs one by one on a thread the object owns. post queues a job under the mutex and
 * wakes loop, which runs it with the lock released; finish lets the queue drain, then joins.
 */
#include "gtk/serial_worker.hpp"

#include <pthread.h>

namespace vellum::shell {

// thread_ is the last member declared, so loop finds the mutex, the queue and the flag already
// built.
SerialWorker::SerialWorker() : thread_([this] { loop(); }) {}

SerialWorker::~SerialWorker() { finish(); }

void SerialWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialWorker::finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::loop() {
  pthread_setname_np(pthread_self(), "vellum-commands");
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace vellum::shell
