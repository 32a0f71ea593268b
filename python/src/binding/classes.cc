// The process-wide type objects of the module's classes, created from their
// PyType_Spec tables (class_spec) on first request.
#include "binding/classes.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace tavrolink::python {
namespace {

constexpr std::size_t kClassCount = static_cast<std::size_t>(ClassId::kCount);

std::array<std::atomic<PyTypeObject*>, kClassCount> g_types{};

#ifdef Py_GIL_DISABLED
// Serialises first creations so that concurrent first requests create one
// type; PyMutex detaches a blocked thread, so this cannot stall a collection.
PyMutex g_creation_lock = {0};
#endif

PyTypeObject* create_class_type(const ClassSpec& class_spec) {
  std::vector<PyType_Slot> slots;
  if (class_spec.doc != nullptr && class_spec.doc[0] != '\0') {
    slots.push_back({Py_tp_doc, const_cast<char*>(class_spec.doc)});
  }
  for (const PyType_Slot* slot = class_spec.slots; slot->slot != 0; ++slot) slots.push_back(*slot);
  slots.push_back({0, nullptr});
  // The base is object (the default); the flags are the defaults only (see
  // ClassSpec).
  PyType_Spec type_spec = {class_spec.full_name, class_spec.basic_size, 0, Py_TPFLAGS_DEFAULT, slots.data()};
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&type_spec));
}

}  // namespace

PyTypeObject* class_type_or_null(ClassId id) {
  std::size_t index = static_cast<std::size_t>(id);
  PyTypeObject* type = g_types[index].load(std::memory_order_acquire);
  if (type != nullptr) return type;
#ifdef Py_GIL_DISABLED
  PyMutex_Lock(&g_creation_lock);
  type = g_types[index].load(std::memory_order_acquire);
  if (type != nullptr) {
    PyMutex_Unlock(&g_creation_lock);
    return type;
  }
#endif
  PyTypeObject* created = create_class_type(class_spec(id));
  if (created != nullptr) {
    PyTypeObject* expected = nullptr;
    if (g_types[index].compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
      type = created;  // kept for the rest of the process
    } else {
      Py_DECREF(created);  // another thread won: everyone uses its type
      type = expected;
    }
  }
#ifdef Py_GIL_DISABLED
  PyMutex_Unlock(&g_creation_lock);
#endif
  return type;
}

PyTypeObject* class_type(ClassId id) {
  PyTypeObject* type = class_type_or_null(id);
  if (type != nullptr) return type;
  PyErr_WriteUnraisable(nullptr);
  internal_fault(std::string("failed to create type object for `") +
                 class_spec(id).name + "`");
}

}  // namespace tavrolink::python
