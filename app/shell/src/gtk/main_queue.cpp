#include "gtk/main_queue.hpp"

#include <glib.h>

namespace vellum::shell {

void MainLoopQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  pending_.push_back(std::move(work));
  if (scheduled_) return;
  scheduled_ = true;
  // One drain per batch keeps the order strict whatever thread posts.
  auto* keep = new std::shared_ptr<MainLoopQueue>(shared_from_this());
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<MainLoopQueue>*>(data))->drain();
        return G_SOURCE_REMOVE;
      },
      keep, [](gpointer data) { delete static_cast<std::shared_ptr<MainLoopQueue>*>(data); });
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
