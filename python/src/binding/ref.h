// OwnedRef: a move-only owner of one strong reference to a Python object.
//
// Hold every new reference in one from the moment it is received; pass raw
// pointers only as borrowed references whose lifetime the caller states.
// An OwnedRef is used by one thread at a time.
#ifndef TAVROLINK_PYTHON_BINDING_REF_H_
#define TAVROLINK_PYTHON_BINDING_REF_H_

#include "binding/compat.h"

namespace tavrolink::python {

class OwnedRef {
 public:
  OwnedRef() = default;
  // Takes over a new reference (nullptr allowed).
  explicit OwnedRef(PyObject* steal) noexcept : obj_(steal) {}
  OwnedRef(const OwnedRef&) = delete;
  OwnedRef& operator=(const OwnedRef&) = delete;
  OwnedRef(OwnedRef&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
  OwnedRef& operator=(OwnedRef&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(obj_);
      obj_ = other.obj_;
      other.obj_ = nullptr;
    }
    return *this;
  }
  ~OwnedRef() { Py_XDECREF(obj_); }

  // A new strong reference to a borrowed object.
  static OwnedRef borrow(PyObject* borrowed) noexcept {
    Py_XINCREF(borrowed);
    return OwnedRef(borrowed);
  }

  PyObject* get() const noexcept { return obj_; }
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  // Hands the reference to the caller.
  PyObject* release() noexcept {
    PyObject* obj = obj_;
    obj_ = nullptr;
    return obj;
  }

 private:
  PyObject* obj_ = nullptr;
};

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_BINDING_REF_H_
