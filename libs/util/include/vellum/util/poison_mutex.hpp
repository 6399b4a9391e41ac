#pragma once
// A mutex around a value that poisons itself when an exception unwinds past a held guard, so
// state left half-changed by a failure is never used again: every later lock throws
// FatalInternalError with the fixed text given at construction ("docs lock poisoned").

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "vellum/util/fatal.hpp"

namespace vellum::util {

template <typename T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_at_lock_) owner_->poisoned_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {
      if (owner_->poisoned_) throw FatalInternalError(owner_->poisoned_message_);
    }
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  explicit PoisonMutex(std::string poisoned_message, T value = T{})
      : poisoned_message_(std::move(poisoned_message)), value_(std::move(value)) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Blocks until the lock is free; throws FatalInternalError when it is poisoned.
  Guard lock() { return Guard(*this); }

  bool is_poisoned() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  std::string poisoned_message_;
  T value_;
};

}  // namespace vellum::util
