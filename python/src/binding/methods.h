// The call road of methods and module functions: their argument tables,
// their method-table flags, the entry templates that guard, bind and borrow
// before the body converts the arguments and works, and the Python forms of
// their common results (a match or None, None or the core error).
//
// Every function here runs attached to the interpreter.
#ifndef TAVROLINK_PYTHON_BINDING_METHODS_H_
#define TAVROLINK_PYTHON_BINDING_METHODS_H_

#include <cstddef>
#include <optional>
#include <utility>

#include "binding/args.h"
#include "binding/borrow.h"
#include "binding/classes.h"
#include "binding/compat.h"
#include "binding/errors.h"
#include "binding/ref.h"
#include "protocol/result.h"

namespace tavrolink::python {

// The argument table of one callable with positional-or-keyword parameters
// only: k<Function>Parameters (the names) and k<Function>Args (the ArgSpec),
// `ClassName` a string literal for a method and nullptr for a module
// function, the first `Required` parameters required.
#define TAVRO_ARGS(ClassName, Function, Required, ...)                                     \
  constexpr const char* k##Function##Parameters[] = {__VA_ARGS__};                         \
  constexpr ::tavrolink::python::ArgSpec k##Function##Args = {                             \
      ClassName, #Function, k##Function##Parameters,                                       \
      static_cast<int>(sizeof(k##Function##Parameters) / sizeof(const char*)), Required,   \
      nullptr, 0};

// The flags of every method and module function: arguments come as a
// vector with the keyword names apart (METH_FASTCALL | METH_KEYWORDS).
inline constexpr int kFastCall = METH_FASTCALL | METH_KEYWORDS;

// A kFastCall function as PyMethodDef stores it.
using FastMethod = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
inline PyCFunction method_function(FastMethod function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// A module function or static method: binds, then runs body(slots) under
// the entry guard.
template <typename Body>
PyObject* bound_call(const ArgSpec& signature, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, Body&& body) {
  return entry_guard([&]() -> PyObject* {
    PyObject* slots[kMaxParameters];
    if (!bind_fastcall(signature, args, nargs, kwnames, slots)) return nullptr;
    return body(slots);
  });
}

// A method of a mutable class R: binds, takes the receiver's borrow
// (ExclusiveBorrow or SharedBorrow), then runs body(record, slots), which
// converts the arguments and works while the borrow is held.
template <typename R, typename Borrow, typename Body>
PyObject* borrowed_method(const ArgSpec& signature, PyObject* self, PyObject* const* args,
                          Py_ssize_t nargs, PyObject* kwnames, Body&& body) {
  return entry_guard([&]() -> PyObject* {
    PyObject* slots[kMaxParameters];
    if (!bind_fastcall(signature, args, nargs, kwnames, slots)) return nullptr;
    Borrow borrow = Borrow::acquire(borrow_flag_of<R>(self));
    if (!borrow.ok()) return nullptr;
    return body(record_of<R>(self), slots);
  });
}

// A new tuple (index, new object around `record`).
template <typename R>
PyObject* match_result_tuple(std::size_t index, R&& record) {
  OwnedRef number(PyLong_FromSize_t(index));
  if (!number) return nullptr;
  OwnedRef object(wrap_record(std::move(record)));
  if (!object) return nullptr;
  return PyTuple_Pack(2, number.get(), object.get());
}

// None, or (index, new object around the chosen copy).
template <typename R>
PyObject* match_or_none(std::optional<std::pair<std::size_t, R>>&& result) {
  if (!result.has_value()) Py_RETURN_NONE;
  return match_result_tuple(result->first, std::move(result->second));
}

// None after success, or the core error raised.
inline PyObject* none_or_error(const protocol::Result<void>& result) {
  if (!result) {
    raise_core_error(result.error());
    return nullptr;
  }
  Py_RETURN_NONE;
}

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_BINDING_METHODS_H_
