// CoreError and Result<T>: how every fallible core operation reports failure.
//
// A Result holds either a value or one CoreError (a kind and a complete,
// user-facing message). Results are plain values; they are not shared
// between threads while being modified.
#ifndef TAVROLINK_PROTOCOL_RESULT_H_
#define TAVROLINK_PROTOCOL_RESULT_H_

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tavrolink::protocol {

// The numbering is seen from Python (error mapping); do not renumber.
enum class ErrorKind : std::uint8_t {
  NotFound = 0,
  Io = 1,
  Parse = 2,
  InvalidValue = 3,
  Index = 4,
};

struct CoreError {
  ErrorKind kind;
  std::string message;

  friend bool operator==(const CoreError&, const CoreError&) = default;
};

// Holds a T or a CoreError. Accessing the wrong alternative is a
// precondition violation (asserted).
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(CoreError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Precondition: ok().
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Precondition: !ok().
  const CoreError& error() const& { assert(!ok()); return std::get<1>(v_); }
  CoreError&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, CoreError> v_;
};

// Result of an operation with no value: success or one CoreError.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(CoreError error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

  // Precondition: !ok().
  const CoreError& error() const& { assert(failed_); return error_; }
  CoreError&& error() && { assert(failed_); return std::move(error_); }

 private:
  CoreError error_{ErrorKind::Io, {}};
  bool failed_ = false;
};

inline CoreError make_error(ErrorKind kind, std::string message) {
  return CoreError{kind, std::move(message)};
}

}  // namespace tavrolink::protocol

#endif  // TAVROLINK_PROTOCOL_RESULT_H_
