#include "vellum/util/poison_mutex.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

namespace vellum::util {
namespace {

TEST(PoisonMutex, GuardGivesTheValueAndUnlocks) {
  PoisonMutex<std::map<int, int>> table("table lock poisoned");
  {
    auto guard = table.lock();
    (*guard)[1] = 2;
  }
  std::thread other([&] {
    auto guard = table.lock();
    (*guard)[3] = 4;
  });
  other.join();
  auto guard = table.lock();
  EXPECT_EQ(guard->size(), 2u);
}

TEST(PoisonMutex, ExceptionPastAHeldGuardPoisonsEveryLaterLock) {
  PoisonMutex<int> value("value lock poisoned", 5);
  try {
    auto guard = value.lock();
    *guard = 6;
    throw std::runtime_error("half-way failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(value.is_poisoned());
  try {
    auto guard = value.lock();
    FAIL() << "a poisoned lock was taken";
  } catch (const FatalInternalError& error) {
    EXPECT_STREQ(error.what(), "value lock poisoned");
  }
}

TEST(PoisonMutex, GuardTakenWhileUnwindingDoesNotPoisonOnItsOwn) {
  // A guard taken inside a destructor that runs during unwinding must only poison when a new
  // exception passes it, not because an older one is in flight.
  PoisonMutex<int> value("value lock poisoned");
  struct Cleanup {
    PoisonMutex<int>* mutex;
    ~Cleanup() {
      auto guard = mutex->lock();
      *guard = 1;
    }
  };
  try {
    Cleanup cleanup{&value};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.is_poisoned());
}

}  // namespace
}  // namespace vellum::util
