// The argument binder: maps a call's positional and keyword arguments onto
// the parameter names of one callable, with the interpreter's own wording of
// every binding error.
//
// An ArgSpec is a static description; binding fills one slot per parameter
// (positional parameters first, then keyword-only ones) with a borrowed
// reference owned by the call's argument array, tuple or keyword dictionary,
// or nullptr for a parameter that was not given. Callers treat a missing
// optional argument like None.
#ifndef TAVROLINK_PYTHON_BINDING_ARGS_H_
#define TAVROLINK_PYTHON_BINDING_ARGS_H_

#include <cstddef>
#include <string>

#include "binding/compat.h"

namespace tavrolink::python {

// The most parameters any callable of the module takes.
inline constexpr std::size_t kMaxParameters = 8;

struct ArgSpec {
  const char* class_name;  // nullptr for module functions
  const char* function_name;  // "__new__" for constructors
  const char* const* positional;  // positional-or-keyword parameter names
  int positional_count;
  int required_count;  // the first required_count positional ones
  const char* const* keyword_only;  // all optional
  int keyword_only_count;

  int parameter_count() const { return positional_count + keyword_only_count; }
};

// Binds a vectorcall-style call (METH_FASTCALL | METH_KEYWORDS). On success
// returns true with slots[0 .. parameter_count) filled; on a binding error
// returns false with the TypeError set. `slots` holds kMaxParameters entries.
bool bind_fastcall(const ArgSpec& signature, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, PyObject** slots);

// The same for a call with an argument tuple and an optional keyword
// dictionary (tp_new). The dictionary is the call's own, so its values stay
// alive for the call.
bool bind_tuple(const ArgSpec& signature, PyObject* args, PyObject* kwargs, PyObject** slots);

// The callable as binding errors name it: "Class.function()" or "function()".
std::string callable_name(const ArgSpec& signature);

// An absent argument or None.
inline bool is_absent(PyObject* arg) { return arg == nullptr || arg == Py_None; }

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_BINDING_ARGS_H_
