// Version shims over the CPython C API for the interpreters the module
// supports (3.11 and newer, with or without the global interpreter lock).
//
// Each shim has the semantics of the newest API it stands for; on older
// interpreters it is built from what those offer. Under Py_GIL_DISABLED
// every shim returns strong references, never borrowed ones.
#ifndef TAVROLINK_PYTHON_BINDING_COMPAT_H_
#define TAVROLINK_PYTHON_BINDING_COMPAT_H_

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Critical sections exist from 3.13 (no-ops there unless free-threaded).
#if PY_VERSION_HEX < 0x030D0000
#define Py_BEGIN_CRITICAL_SECTION(op) {
#define Py_END_CRITICAL_SECTION() }
#endif

namespace tavrolink::python {

// A new reference to list[index], or nullptr with IndexError set. Safe while
// other threads change the list under a free-threaded interpreter.
inline PyObject* list_get_item_ref(PyObject* list, Py_ssize_t index) {
#if PY_VERSION_HEX >= 0x030D0000
  return PyList_GetItemRef(list, index);
#else
  // With the interpreter lock held nothing can change the list between the
  // bounds check and the increment.
  if (index < 0 || index >= PyList_GET_SIZE(list)) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  PyObject* item = PyList_GET_ITEM(list, index);
  Py_INCREF(item);
  return item;
#endif
}

// The current list length; an atomic read under a free-threaded interpreter.
inline Py_ssize_t list_size(PyObject* list) { return PyList_GET_SIZE(list); }

// Takes the raised exception out of the thread state (normalised), or
// nullptr when none is set.
inline PyObject* take_raised_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  return PyErr_GetRaisedException();
#else
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return nullptr;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr) {
    PyException_SetTraceback(value, traceback);
    Py_DECREF(traceback);
  }
  Py_DECREF(type);
  return value;
#endif
}

// Raises `exception` again (steals the reference).
inline void restore_raised_exception(PyObject* exception) {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exception);
#else
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception));
  Py_INCREF(type);
  PyErr_Restore(type, exception, PyException_GetTraceback(exception));
#endif
}

// getattr(obj, name) that treats a missing attribute as "absent": returns 1
// with *result set, 0 with *result null and no error, -1 with an error set.
inline int get_optional_attr(PyObject* obj, PyObject* name, PyObject** result) {
#if PY_VERSION_HEX >= 0x030D0000
  return PyObject_GetOptionalAttr(obj, name, result);
#else
  *result = PyObject_GetAttr(obj, name);
  if (*result != nullptr) return 1;
  if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    return 0;
  }
  return -1;
#endif
}

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_BINDING_COMPAT_H_
