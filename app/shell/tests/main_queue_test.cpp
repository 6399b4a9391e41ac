#include "gtk/main_queue.hpp"
#include "gtk/serial_worker.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vellum::shell {
namespace {

// Runs the default main context until done(), or a minute: long enough for a loaded machine.
void run_until(const std::function<bool()>& done) {
  const gint64 until = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

TEST(MainLoopQueue, KeepsOrderAcrossThreadsAndDefersWorkPostedOnTheMainThread) {
  auto queue = std::make_shared<MainLoopQueue>();
  std::vector<int> order;
  bool ran_inline = false;
  queue->post([&] {
    order.push_back(1);
    // Posted from inside a handler on the main thread: runs after it, never inside it.
    queue->post([&] { order.push_back(3); });
    ran_inline = order.size() != 1;
    order.push_back(2);
  });
  std::thread worker([&] {
    for (int i = 4; i <= 6; ++i) queue->post([&order, i] { order.push_back(i); });
  });
  worker.join();
  run_until([&] { return order.size() == 6; });
  EXPECT_FALSE(ran_inline);
  ASSERT_EQ(order.size(), 6u);
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 2);
  // The worker's three keep their order among themselves.
  std::vector<int> from_worker;
  for (int value : order) {
    if (value >= 4) from_worker.push_back(value);
  }
  EXPECT_EQ(from_worker, (std::vector<int>{4, 5, 6}));
}

TEST(MainLoopQueue, DropsWorkOnceClosed) {
  auto queue = std::make_shared<MainLoopQueue>();
  int runs = 0;
  queue->post([&] { ++runs; });
  queue->close();
  queue->post([&] { ++runs; });
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(runs, 0);
}

TEST(SerialWorker, RunsJobsOneAtATimeInArrivalOrder) {
  std::vector<int> order;
  std::atomic<int> running{0};
  bool overlapped = false;
  {
    SerialWorker worker;
    for (int i = 0; i < 50; ++i) {
      worker.post([&, i] {
        if (running.fetch_add(1) != 0) overlapped = true;
        order.push_back(i);
        running.fetch_sub(1);
      });
    }
    worker.finish();
    worker.post([&] { order.push_back(-1); });  // after finish: dropped
  }
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

}  // namespace vellum::shell
