// Raising exceptions from the binding layer: the internal-error exception
// and the guard that keeps C++ exceptions out of the interpreter, the
// wrong-type TypeError, argument notes, and the mapping of CoreError kinds to
// built-in exceptions.
//
// Every function here runs with the calling thread attached to the
// interpreter. Every exception built here carries its message as its only
// argument.
#ifndef TAVROLINK_PYTHON_BINDING_ERRORS_H_
#define TAVROLINK_PYTHON_BINDING_ERRORS_H_

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "binding/compat.h"
#include "protocol/result.h"

namespace tavrolink::python {

// Text of an internal fault that carries no message of its own.
inline constexpr const char* kGenericFaultText =
    "an internal error occurred in tavrolink's native code";

// An invariant break inside the module. Thrown by binding code only; the
// entry guard turns it into the internal-error exception.
class InternalFault : public std::exception {
 public:
  explicit InternalFault(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] void internal_fault(std::string message);

// The internal-error exception class (derived from BaseException, created
// once per process, kept for its rest). nullptr with an error set when it
// cannot be created.
PyObject* internal_error_type();

// Sets the internal-error exception with `message` (the generic text when
// empty). Always leaves some exception set.
void raise_internal_error(std::string_view message);

// Sets `type(message)`; the message is UTF-8 (invalid bytes replaced).
void set_error(PyObject* type, std::string_view message);

// The qualified name of obj's type, or "<failed to extract type name>".
std::string type_qualname(PyObject* obj);

// Sets TypeError "'{}' object is not an instance of '{}'" (type's qualified
// name, `expected`), or "'None' is not an instance of '{}'" for None.
void set_wrong_type(PyObject* obj, std::string_view expected);
// The text of that TypeError, without raising it.
std::string wrong_type_text(PyObject* obj, std::string_view expected);

// Adds the note "while processing '{argument}'" to the raised exception.
// A failure of add_note itself is dropped; the original exception stays set.
// Precondition: an exception is set.
void name_failure(const char* argument);

// Sets the built-in exception for a CoreError's kind with its message:
// NotFound FileNotFoundError, Io OSError, Parse and InvalidValue ValueError,
// Index IndexError. An unknown kind is an internal fault naming its number.
void raise_core_error(const protocol::CoreError& error);

// The value an entry returns when it fails: nullptr for objects, -1 for
// integers (ints, lengths, hashes).
template <typename R>
constexpr R entry_failure_value() {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(-1);
  }
}

// Runs `body` for one call from the interpreter and keeps every C++
// exception inside: std::bad_alloc becomes MemoryError, anything else the
// internal-error exception with the fault's message. Returns body's result,
// or the failure value of its type with an exception set. Every function the
// interpreter calls (slots, methods, getters, setters) wraps its work in
// exactly one entry_guard.
template <typename F>
auto entry_guard(F&& body) noexcept -> decltype(body()) {
  using R = decltype(body());
  try {
    return body();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& fault) {
    raise_internal_error(fault.what());
  } catch (...) {
    raise_internal_error({});
  }
  return entry_failure_value<R>();
}

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_BINDING_ERRORS_H_
