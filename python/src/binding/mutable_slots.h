// The generic parts of the mutable classes (Cassette, MatchConfig,
// SecurityConfig): a mutable-class argument read in place under a shared
// borrow, and the getter, setter and repr slots that take the receiver's
// borrow around their work.
//
// Every function here runs attached to the interpreter.
#ifndef TAVROLINK_PYTHON_BINDING_MUTABLE_SLOTS_H_
#define TAVROLINK_PYTHON_BINDING_MUTABLE_SLOTS_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "binding/borrow.h"
#include "binding/classes.h"
#include "binding/convert.h"

namespace tavrolink::python {

// An argument of a mutable class (a configuration) read in place under a
// shared borrow of its object. The record stays valid and unchanged while
// the BorrowedConfig lives; the caller keeps the argument object alive
// (argument slots are).
template <typename R>
class BorrowedConfig {
 public:
  BorrowedConfig() = default;
  BorrowedConfig(BorrowedConfig&&) = default;

  // Instance test, then the shared borrow. On failure returns false with the
  // wrong-type TypeError or RuntimeError "Already mutably borrowed" set,
  // carrying the note for `argument`.
  bool acquire(PyObject* obj, const char* argument) {
    if (!is_instance<R>(obj)) {
      set_wrong_type(obj, ClassTraits<R>::name);
      name_failure(argument);
      return false;
    }
    SharedBorrow borrow = SharedBorrow::acquire(borrow_flag_of<R>(obj));
    if (!borrow.ok()) {
      name_failure(argument);
      return false;
    }
    borrow_.emplace(std::move(borrow));
    record_ = &record_of<R>(obj);
    return true;
  }

  // Precondition: acquire succeeded.
  const R& get() const { return *record_; }
  const R* pointer() const { return record_; }

 private:
  std::optional<SharedBorrow> borrow_;
  const R* record_ = nullptr;
};

// The setter entry's answer to `del obj.prop`: AttributeError
// "property has no deleter". Returns -1 for the setter to hand back.
inline int refuse_property_delete() {
  set_error(PyExc_AttributeError, "property has no deleter");
  return -1;
}

// The getter of a property of a mutable class: Read(record) under a shared
// borrow of the receiver.
template <typename R, PyObject* (*Read)(const R&)>
PyObject* shared_getter(PyObject* self, void* /*closure*/) {
  return entry_guard([&]() -> PyObject* {
    SharedBorrow borrow = SharedBorrow::acquire(borrow_flag_of<R>(self));
    if (!borrow.ok()) return nullptr;
    return Read(record_of<R>(self));
  });
}

// The setter of a property of a mutable class. The value is converted first
// (Convert sets the error; it is named `Name` unless Name is nullptr, for
// conversions that name their failures themselves), then the receiver is borrowed
// exclusively and Store(record, value) stores it; Store returns false with
// an error set when it refuses the value, leaving the record unchanged.
template <typename R, typename T, bool (*Convert)(PyObject*, T*),
          bool (*Store)(R&, T&&), const char* Name>
int exclusive_setter(PyObject* self, PyObject* value, void* /*closure*/) {
  return entry_guard([&]() -> int {
    if (value == nullptr) return refuse_property_delete();
    T converted{};
    if (!Convert(value, &converted)) {
      if constexpr (Name != nullptr) name_failure(Name);
      return -1;
    }
    ExclusiveBorrow borrow = ExclusiveBorrow::acquire(borrow_flag_of<R>(self));
    if (!borrow.ok()) return -1;
    return Store(record_of<R>(self), std::move(converted)) ? 0 : -1;
  });
}

// The Py_tp_repr of a mutable class: Render(record) under a shared borrow.
template <typename R, std::string (*Render)(const R&)>
PyObject* shared_repr(PyObject* self) {
  return entry_guard([&]() -> PyObject* {
    SharedBorrow borrow = SharedBorrow::acquire(borrow_flag_of<R>(self));
    if (!borrow.ok()) return nullptr;
    return text_to_str(Render(record_of<R>(self)));
  });
}

// The slot table of a mutable class: its getters and setters, its methods
// (none when `methods` is null), creation, len() when `length` is given,
// the repr Render(record) under a shared borrow and the record's dealloc.
// No comparison slot: mutable objects compare by identity; the sentinel
// ends the table (unused entries after it are sentinels too).
template <typename R, std::string (*Render)(const R&)>
std::array<PyType_Slot, 7> mutable_class_slots(PyGetSetDef* getset, PyMethodDef* methods,
                                               newfunc create, lenfunc length = nullptr) {
  std::array<PyType_Slot, 7> slots{};
  std::size_t n = 0;
  slots[n++] = {Py_tp_getset, getset};
  if (methods != nullptr) slots[n++] = {Py_tp_methods, methods};
  slots[n++] = {Py_tp_new, slot_function(create)};
  if (length != nullptr) slots[n++] = {Py_mp_length, slot_function(length)};
  slots[n++] = {Py_tp_repr, slot_function(shared_repr<R, Render>)};
  slots[n++] = {Py_tp_dealloc, slot_function(record_dealloc<R>)};
  slots[n] = {0, nullptr};
  return slots;
}

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_BINDING_MUTABLE_SLOTS_H_
