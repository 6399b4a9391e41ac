#include "gtk/main_queue.hpp"

#include <glib.h>

namespace vellum::shell {

void MainLoopQueue::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    pending_.push_back(std::move(work));
    if (scheduled_) return;
    scheduled_ = true;
  }
  // Always a fresh idle source (what g_main_context_invoke does from another thread): run from
  // the main thread too, the work waits until the current handler has returned, so a reply
  // queued before it still goes first.
  auto* keep = new std::shared_ptr<MainLoopQueue>(shared_from_this());
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<MainLoopQueue>*>(data))->drain();
        return G_SOURCE_REMOVE;
      },
      keep, [](gpointer data) { delete static_cast<std::shared_ptr<MainLoopQueue>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void MainLoopQueue::close() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(pending_);
}

void MainLoopQueue::drain() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty() || closed_) {
        scheduled_ = false;
        return;
      }
      work = std::move(pending_.front());
      pending_.pop_front();
    }
    work();
  }
}

}  // namespace vellum::shell
