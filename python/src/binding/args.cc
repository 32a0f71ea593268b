// The argument binder and its error texts.
#include "binding/args.h"

#include <cstring>
#include <string>

#include "binding/errors.h"
#include "binding/ref.h"

namespace tavrolink::python {
namespace {

// All bits set, which is larger than any slot index, since slot indices stay below
// parameter_count.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// The slot of the parameter called `name`: keyword-only parameters are
// looked up first, then positional ones. kNotFound for an unknown name or
// one that is not valid UTF-8.
std::size_t find_parameter(const ArgSpec& signature, PyObject* name) {
  Py_ssize_t size = 0;
  // A name that is not a str, or whose UTF-8 conversion fails, gives kNotFound. The conversion's
  // exception is cleared so that the caller's unexpected-keyword TypeError replaces it.
  const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &size) : nullptr;
  if (text == nullptr) {
    PyErr_Clear();
    return kNotFound;
  }
  // Length is compared first, so a keyword such as "a\0" never matches the candidate "a", which
  // memcmp over two bytes alone would accept.
  auto same = [&](const char* candidate) {
    return std::strlen(candidate) == static_cast<std::size_t>(size) &&
           std::memcmp(candidate, text, static_cast<std::size_t>(size)) == 0;
  };
  for (int i = 0; i < signature.keyword_only_count; ++i) {
    // Keyword-only slots come after the positional ones: with positional {a, b} and keyword-only
    // {c}, the name "c" gives slot 2.
    if (same(signature.keyword_only[i])) return static_cast<std::size_t>(signature.positional_count + i);
  }
  for (int i = 0; i < signature.positional_count; ++i) {
    if (same(signature.positional[i])) return static_cast<std::size_t>(i);
  }
  return kNotFound;
}

void too_many_positional(const ArgSpec& signature, Py_ssize_t given) {
  std::string text = callable_name(signature) + " takes ";
  // With required_count 1, positional_count 3 and four arguments, the text reads "f() takes from 1
  // to 3 positional arguments but 4 were given".
  if (signature.required_count == signature.positional_count) {
    text += std::to_string(signature.positional_count);
  } else {
    text += "from " + std::to_string(signature.required_count) + " to " +
            std::to_string(signature.positional_count);
  }
  text += " positional arguments but " + std::to_string(given) +
          (given == 1 ? " was given" : " were given");
  set_error(PyExc_TypeError, text);
}

void unexpected_keyword(const ArgSpec& signature, PyObject* name) {
  OwnedRef shown(PyObject_Str(name));
  // If str() or building the name fails, that failure's exception stays set and is what the
  // caller's false return reports.
  if (!shown) return;
  OwnedRef prefix(PyUnicode_FromString(callable_name(signature).c_str()));
  if (!prefix) return;
  PyErr_Format(PyExc_TypeError, "%U got an unexpected keyword argument '%U'", prefix.get(),
               shown.get());
}

const char* parameter_name(const ArgSpec& signature, std::size_t slot) {
  // Maps a slot back to its name using the layout find_parameter uses. The slot must be below
  // parameter_count.
  int index = static_cast<int>(slot);
  return index < signature.positional_count ? signature.positional[index]
                                       : signature.keyword_only[index - signature.positional_count];
}

void multiple_values(const ArgSpec& signature, std::size_t slot) {
  set_error(PyExc_TypeError, callable_name(signature) + " got multiple values for argument '" +
                                 parameter_name(signature, slot) + "'");
}

// Fails with "missing" when a required parameter has no argument.
bool check_required(const ArgSpec& signature, Py_ssize_t nargs, PyObject** slots) {
  // Positional arguments fill the first slots, so nargs of at least required_count settles the
  // check. Otherwise keywords may have filled the rest, so the empty required slots are counted
  // first.
  if (nargs >= signature.required_count) return true;
  std::string names;
  int missing = 0;
  int total = 0;
  for (int i = 0; i < signature.required_count; ++i) total += slots[i] == nullptr ? 1 : 0;
  if (total == 0) return true;
  for (int i = 0; i < signature.required_count; ++i) {
    if (slots[i] != nullptr) continue;
    // Separators follow the interpreter's wording: two names give 'a' and 'b', and three give 'a',
    // 'b', and 'c', since the last name gets ", and " when missing + 1 equals total.
    if (missing > 0) {
      if (total == 2) {
        names += " and ";
      } else {
        names += missing + 1 == total ? ", and " : ", ";
      }
    }
    names += "'";
    names += signature.positional[i];
    names += "'";
    ++missing;
  }
  set_error(PyExc_TypeError, callable_name(signature) + " missing " + std::to_string(total) +
                                 " required positional " +
                                 (total == 1 ? "argument" : "arguments") + ": " + names);
  return false;
}

bool place_keyword(const ArgSpec& signature, PyObject* name, PyObject* value, PyObject** slots) {
  std::size_t slot = find_parameter(signature, name);
  if (slot == kNotFound) {
    unexpected_keyword(signature, name);
    return false;
  }
  // A slot already set by a positional argument or an earlier keyword is a duplicate, as in f(1,
  // a=2) when a is the first parameter.
  if (slots[slot] != nullptr) {
    multiple_values(signature, slot);
    return false;
  }
  slots[slot] = value;
  return true;
}

}  // namespace

std::string callable_name(const ArgSpec& signature) {
  std::string name;
  // A module function has no class prefix, so its name reads "function()".
  if (signature.class_name != nullptr) {
    name = signature.class_name;
    name += ".";
  }
  name += signature.function_name;
  name += "()";
  return name;
}

bool bind_fastcall(const ArgSpec& signature, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, PyObject** slots) {
  // PyVectorcall_NARGS drops the offset flag bit that callers may set in nargs, leaving the count
  // of positional arguments.
  nargs = PyVectorcall_NARGS(nargs);
  // Every slot is cleared first, so parameters not given read as nullptr and the caller's slot
  // array is defined even after a failure partway through.
  for (int i = 0; i < signature.parameter_count(); ++i) slots[i] = nullptr;
  if (nargs > signature.positional_count) {
    too_many_positional(signature, nargs);
    return false;
  }
  // The check above keeps nargs within positional_count, so these writes stay among the positional
  // slots.
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
  if (kwnames != nullptr) {
    Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < count; ++i) {
      // Keyword values follow the positional ones in args, in the order of kwnames.
      if (!place_keyword(signature, PyTuple_GET_ITEM(kwnames, i), args[nargs + i], slots)) {
        return false;
      }
    }
  }
  // Runs after the keywords are placed, since a required parameter may be given by name.
  return check_required(signature, nargs, slots);
}

bool bind_tuple(const ArgSpec& signature, PyObject* args, PyObject* kwargs, PyObject** slots) {
  for (int i = 0; i < signature.parameter_count(); ++i) slots[i] = nullptr;
  Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (nargs > signature.positional_count) {
    too_many_positional(signature, nargs);
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs != nullptr) {
    // The keyword dictionary belongs to this call alone, so walking it with
    // borrowed references is safe in every build.
    Py_ssize_t pos = 0;
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    // PyDict_Next walks the dictionary in insertion order, so the first unknown or duplicate
    // keyword in that order names the error.
    while (PyDict_Next(kwargs, &pos, &name, &value)) {
      if (!place_keyword(signature, name, value, slots)) return false;
    }
  }
  return check_required(signature, nargs, slots);
}

}  // namespace tavrolink::python
