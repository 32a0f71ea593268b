// DictEntries: walks the entries of a dict (or subclass) in its own order,
// handing out strong references, and refuses a dict that changes meanwhile.
//
// Code run between two steps (a conversion calling back into Python, or
// another thread under a free-threaded interpreter) may change the dict;
// the walk then ends with the internal fault "dictionary changed size during
// iteration" (a different size) or "dictionary keys changed during
// iteration" (more entries than it had), never with a stale reference.
#ifndef TAVROLINK_PYTHON_BINDING_DICT_ENTRIES_H_
#define TAVROLINK_PYTHON_BINDING_DICT_ENTRIES_H_

#include "binding/compat.h"
#include "binding/errors.h"
#include "binding/ref.h"

namespace tavrolink::python {

inline constexpr const char* kDictChangedSize = "dictionary changed size during iteration";
inline constexpr const char* kDictKeysChanged = "dictionary keys changed during iteration";

// The fault of a walk that saw its dict change; a caller for whom the change
// is the user's own doing catches it and raises an ordinary exception.
class DictChangedFault : public InternalFault {
 public:
  using InternalFault::InternalFault;
};

class DictEntries {
 public:
  // Borrows `dict` for the walk; the caller keeps it alive.
  explicit DictEntries(PyObject* dict) : dict_(dict), initial_size_(PyDict_GET_SIZE(dict)) {}

  Py_ssize_t initial_size() const { return initial_size_; }

  // The next entry, or false at the end. Throws DictChangedFault when the
  // dict changed since the walk began.
  bool next(OwnedRef* key, OwnedRef* value) {
    bool more = false;
    PyObject* next_key = nullptr;
    PyObject* next_value = nullptr;
    Py_BEGIN_CRITICAL_SECTION(dict_);
    more = PyDict_Next(dict_, &position_, &next_key, &next_value) != 0;
    if (more) {
      Py_INCREF(next_key);
      Py_INCREF(next_value);
    }
    Py_END_CRITICAL_SECTION();
    // The previous entry is released outside the critical section, since a
    // release may run a finaliser.
    *key = OwnedRef(more ? next_key : nullptr);
    *value = OwnedRef(more ? next_value : nullptr);
    if (PyDict_GET_SIZE(dict_) != initial_size_) throw DictChangedFault(kDictChangedSize);
    if (!more) return false;
    if (++visited_ > initial_size_) throw DictChangedFault(kDictKeysChanged);
    return true;
  }

 private:
  PyObject* dict_;
  Py_ssize_t initial_size_;
  Py_ssize_t position_ = 0;
  Py_ssize_t visited_ = 0;
};

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_BINDING_DICT_ENTRIES_H_
