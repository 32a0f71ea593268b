// The class machinery: class identities, the per-class PyType_Spec, the
// process-wide type objects, the object layouts, and the generic slots every
// record class shares (instance test, wrapping a record, deallocation,
// equality).
//
// Type objects are created once per process, on first request, and kept
// until the process ends; all later requests return the same object. A
// frozen record object holds a shared pointer to an immutable record (its
// own, or a part of a larger record that it keeps alive), set at
// construction and never written after, so any number of threads may read
// it and a getter can hand out a part without copying it; its field cache
// is filled by getters, one compare-and-swap per slot. A mutable
// object holds its record by value and carries a BorrowFlag; its record is
// only touched under a borrow.
#ifndef TAVROLINK_PYTHON_BINDING_CLASSES_H_
#define TAVROLINK_PYTHON_BINDING_CLASSES_H_

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "binding/borrow.h"
#include "binding/compat.h"
#include "binding/errors.h"

namespace tavrolink::python {

// The module name every class reports as __module__.
inline constexpr const char* kModuleName = "tavrolink._core";

// One identity per class; the order is the order of the registry table in
// type_registry.cc. New classes are appended before kCount.
enum class ClassId : int {
  Body,
  HttpRequest,
  HttpResponse,
  HttpInteraction,
  GrpcRequest,
  GrpcResponse,
  GrpcInteraction,
  WsFrame,
  WsInteraction,
  Cassette,
  MatchConfig,
  SecurityConfig,
  kCount,
};

// The static description of one class.
//
// Type flags are the defaults only, on purpose: no Py_TPFLAGS_BASETYPE (the
// classes cannot be subclassed, so every creation slot receives the class
// itself), no Py_TPFLAGS_HAVE_GC (the objects hold no Python references and
// cannot be part of a cycle), no Py_TPFLAGS_IMMUTABLETYPE (class attributes
// stay settable). No instance dictionary, no weak-reference list.
struct ClassSpec {
  const char* full_name;  // "tavrolink._core.HttpRequest": module and class name
  const char* name;  // the class name, e.g. "HttpRequest"
  // "Name(params)\n--\n\nDocumentation": the interpreter splits it into
  // __text_signature__ and __doc__.
  const char* doc;
  int basic_size;  // sizeof the object layout
  // Slots, terminated by {0, nullptr}: creation, dealloc, repr,
  // comparison, hash, Py_tp_getset and Py_tp_methods as the class needs.
  const PyType_Slot* slots;
};

// A slot function as PyType_Slot stores it.
template <typename F>
void* slot_function(F* function) {
  return reinterpret_cast<void*>(function);
}

// The type description of class `id` (its name, docstring, size and slot
// table), from the module's class table in type_registry.cc.
// Precondition: id < ClassId::kCount.
const ClassSpec& class_spec(ClassId id);

// The class's type object, created on first use. nullptr with the creation
// error set when it cannot be made (the module's exec step reports that).
PyTypeObject* class_type_or_null(ClassId id);

// The class's type object for code that needs it to exist. A creation
// failure goes to the unraisable hook and is then raised as the internal
// fault "failed to create type object for `{}`". Never returns nullptr.
PyTypeObject* class_type(ClassId id);

// The number of field values a frozen record object can keep once read.
inline constexpr int kFieldCacheSlots = 2;

// Layout of a frozen record object. `record` is never null and points to a
// record no holder changes (the pointer may alias a part of a record it
// keeps alive). `field_cache` holds strong references to immutable values
// (str, int) of scalar fields already read, so that a repeated read hands
// out the same object; the allocator zero-fills it, and dealloc drops what
// it holds. The record never changes, so a kept value never goes stale.
template <typename R>
struct RecordObject {
  PyObject ob_base;
  std::shared_ptr<const R> record;
  PyObject* field_cache[kFieldCacheSlots];
};

// Layout of a mutable object: the record, then its borrow flag.
template <typename R>
struct MutableRecordObject {
  PyObject ob_base;
  R record;
  BorrowFlag flag;
};

// Specialised per record type: `static constexpr ClassId id`,
// `static constexpr const char* name` (as error texts name the class) and
// `using Object` (RecordObject<R> or MutableRecordObject<R>).
template <typename R>
struct ClassTraits;

template <typename R>
using ObjectOf = typename ClassTraits<R>::Object;

template <typename R>
inline constexpr bool kIsFrozen = std::is_same_v<ObjectOf<R>, RecordObject<R>>;

// The record inside `self`: read-only for a frozen class, changeable (under
// the borrow) for a mutable one. Precondition: self is an instance of R's
// class.
template <typename R>
decltype(auto) record_of(PyObject* self) {
  if constexpr (kIsFrozen<R>) {
    return static_cast<const R&>(*reinterpret_cast<RecordObject<R>*>(self)->record);
  } else {
    return static_cast<R&>(reinterpret_cast<ObjectOf<R>*>(self)->record);
  }
}

// The shared record of a frozen object, for a getter that hands out one of
// its parts. Precondition as record_of.
template <typename R>
const std::shared_ptr<const R>& shared_record_of(PyObject* self) {
  static_assert(kIsFrozen<R>);
  return reinterpret_cast<RecordObject<R>*>(self)->record;
}

// The borrow flag of a mutable object. Precondition as record_of.
template <typename R>
BorrowFlag& borrow_flag_of(PyObject* self) {
  return reinterpret_cast<ObjectOf<R>*>(self)->flag;
}

template <typename R>
bool is_instance(PyObject* obj) {
  return PyObject_TypeCheck(obj, class_type(ClassTraits<R>::id));
}

// The record of `obj` read in place (valid while obj is alive and, for a
// mutable class, while a borrow is held), or nullptr with the wrong-type
// TypeError naming the class.
template <typename R>
const R* downcast(PyObject* obj) {
  if (is_instance<R>(obj)) return &record_of<R>(obj);
  set_wrong_type(obj, ClassTraits<R>::name);
  return nullptr;
}

// downcast, with the note naming `argument` added to a failure.
template <typename R>
const R* downcast_named(PyObject* obj, const char* argument) {
  const R* record = downcast<R>(obj);
  if (record == nullptr) name_failure(argument);
  return record;
}

// A new object of frozen class R sharing `record` (which no holder may
// change from now on), or nullptr with the interpreter's error set.
// Allocates the object only. Precondition: record is not null.
template <typename R>
PyObject* wrap_shared(std::shared_ptr<const R> record) {
  static_assert(kIsFrozen<R>);
  PyTypeObject* type = class_type(ClassTraits<R>::id);
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  new (&reinterpret_cast<RecordObject<R>*>(self)->record)
      std::shared_ptr<const R>(std::move(record));
  return self;
}

// A new object of R's class whose record is built from `source` (a record
// moved in, or one to copy), or nullptr with the interpreter's error set (a
// moved-in record is then released).
template <typename R, typename Source>
PyObject* wrap_record_from(Source&& source) {
  if constexpr (kIsFrozen<R>) {
    return wrap_shared<R>(std::make_shared<const R>(std::forward<Source>(source)));
  } else {
    PyTypeObject* type = class_type(ClassTraits<R>::id);
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    auto* object = reinterpret_cast<ObjectOf<R>*>(self);
    try {
      new (&object->record) R(std::forward<Source>(source));
    } catch (...) {
      // The record was never built: free the memory without destroying it.
      type->tp_free(self);
      Py_DECREF(type);
      throw;
    }
    new (&object->flag) BorrowFlag();
    return self;
  }
}

// A new object of R's class holding `record`, or nullptr with the
// interpreter's error set (the record is then released).
template <typename R>
PyObject* wrap_record(R&& record) {
  static_assert(!std::is_reference_v<R>);
  return wrap_record_from<R>(std::move(record));
}

// The ClassSpec of R's class (its name from ClassTraits, its size from the
// object layout) with the given full name, slot table and docstring.
template <typename R>
constexpr ClassSpec record_class_spec(const char* full_name, const PyType_Slot* slots,
                                      const char* doc) {
  return ClassSpec{full_name, ClassTraits<R>::name, doc, static_cast<int>(sizeof(ObjectOf<R>)),
                   slots};
}

// Py_tp_dealloc of every class: destroys the record or drops the object's
// share of it (a record owns no Python object, so this cannot run Python
// code or fail), frees the memory through the type's free slot and drops
// the instance's reference to its heap type.
template <typename R>
void record_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* object = reinterpret_cast<ObjectOf<R>*>(self);
  if constexpr (kIsFrozen<R>) {
    // Kept str and int values: dropping them runs no Python code.
    for (PyObject* kept : object->field_cache) Py_XDECREF(kept);
    using Shared = std::shared_ptr<const R>;
    object->record.~Shared();
  } else {
    object->flag.~BorrowFlag();
    object->record.~R();
  }
  type->tp_free(self);
  Py_DECREF(type);
}

// Py_tp_richcompare of the value classes: == and != by record value against
// an object of the same class; everything else is NotImplemented, so
// ordering raises TypeError and a foreign operand compares unequal.
template <typename R>
PyObject* record_richcompare(PyObject* self, PyObject* other, int op) {
  return entry_guard([&]() -> PyObject* {
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, Py_TYPE(self))) {
      Py_RETURN_NOTIMPLEMENTED;
    }
    bool equal = record_of<R>(self) == record_of<R>(other);
    return PyBool_FromLong((op == Py_EQ) == equal ? 1 : 0);
  });
}

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_BINDING_CLASSES_H_
