// Borrow flags of the mutable classes: any number of shared borrows or one
// exclusive borrow, taken with atomic operations and never waited for.
//
// A flag lives inside its Python object; a borrow guard lives on the stack
// of one call and gives the borrow back on every way out of it. Conflicts
// fail at once with RuntimeError ("Already borrowed" when an exclusive
// borrow is refused, "Already mutably borrowed" when a shared one is).
#ifndef TAVROLINK_PYTHON_BINDING_BORROW_H_
#define TAVROLINK_PYTHON_BINDING_BORROW_H_

#include <atomic>
#include <cstdint>

#include "binding/errors.h"

namespace tavrolink::python {

inline constexpr const char* kAlreadyBorrowed = "Already borrowed";
inline constexpr const char* kAlreadyMutablyBorrowed = "Already mutably borrowed";

// 0 free, n > 0 shared by n calls, -1 held exclusively by one call.
class BorrowFlag {
 public:
  bool try_shared() noexcept {
    std::intptr_t seen = state_.load(std::memory_order_relaxed);
    while (seen != kExclusive) {
      if (state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  void release_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }

  bool try_exclusive() noexcept {
    std::intptr_t expected = 0;
    return state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void release_exclusive() noexcept { state_.store(0, std::memory_order_release); }

 private:
  static constexpr std::intptr_t kExclusive = -1;
  std::atomic<std::intptr_t> state_{0};
};

// A held shared borrow, or none (ok() false, RuntimeError set) after a
// refused acquire. Move-only; releases on destruction.
class SharedBorrow {
 public:
  static SharedBorrow acquire(BorrowFlag& flag) {
    if (flag.try_shared()) return SharedBorrow(&flag);
    set_error(PyExc_RuntimeError, kAlreadyMutablyBorrowed);
    return SharedBorrow(nullptr);
  }
  SharedBorrow(SharedBorrow&& other) noexcept : flag_(other.flag_) { other.flag_ = nullptr; }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  SharedBorrow& operator=(SharedBorrow&&) = delete;
  ~SharedBorrow() {
    if (flag_ != nullptr) flag_->release_shared();
  }
  bool ok() const noexcept { return flag_ != nullptr; }

 private:
  explicit SharedBorrow(BorrowFlag* flag) : flag_(flag) {}
  BorrowFlag* flag_;
};

// A held exclusive borrow, or none (ok() false, RuntimeError set).
class ExclusiveBorrow {
 public:
  static ExclusiveBorrow acquire(BorrowFlag& flag) {
    if (flag.try_exclusive()) return ExclusiveBorrow(&flag);
    set_error(PyExc_RuntimeError, kAlreadyBorrowed);
    return ExclusiveBorrow(nullptr);
  }
  ExclusiveBorrow(ExclusiveBorrow&& other) noexcept : flag_(other.flag_) { other.flag_ = nullptr; }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
  ~ExclusiveBorrow() {
    if (flag_ != nullptr) flag_->release_exclusive();
  }
  bool ok() const noexcept { return flag_ != nullptr; }

 private:
  explicit ExclusiveBorrow(BorrowFlag* flag) : flag_(flag) {}
  BorrowFlag* flag_;
};

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_BINDING_BORROW_H_
