// Module start-up: the module definition for multi-phase initialisation and
// the exec step that fills the namespace and __all__ in a fixed order.
#include "binding/classes.h"
#include "binding/errors.h"
#include "binding/ref.h"
#include "functions_module.h"
#include "record_classes.h"

namespace tavrolink::python {
namespace {

// One name of the module namespace: a class (by identity) or a function
// (by its method record).
struct ModuleEntry {
  const char* class_name;  // nullptr for a function
  ClassId class_id;
  PyMethodDef* function;
};

constexpr ModuleEntry class_entry(const char* name, ClassId id) { return {name, id, nullptr}; }
[[maybe_unused]] constexpr ModuleEntry function_entry(PyMethodDef* def) {
  return {nullptr, ClassId::kCount, def};
}

// The namespace in its order; __all__ lists the names in this order. A
// class or function joins the module by an entry at its place here.
const ModuleEntry kModuleEntries[] = {
    class_entry("Body", ClassId::Body),
    class_entry("HttpRequest", ClassId::HttpRequest),
    class_entry("HttpResponse", ClassId::HttpResponse),
    class_entry("HttpInteraction", ClassId::HttpInteraction),
    class_entry("GrpcRequest", ClassId::GrpcRequest),
    class_entry("GrpcResponse", ClassId::GrpcResponse),
    class_entry("GrpcInteraction", ClassId::GrpcInteraction),
    class_entry("WsFrame", ClassId::WsFrame),
    class_entry("WsInteraction", ClassId::WsInteraction),
    class_entry("Cassette", ClassId::Cassette),
    class_entry("MatchConfig", ClassId::MatchConfig),
    function_entry(&kFindMatchFunction),
    function_entry(&kFindGrpcMatchFunction),
    function_entry(&kFindWsMatchFunction),
    class_entry("SecurityConfig", ClassId::SecurityConfig),
    function_entry(&kScrubInteractionFunction),
    function_entry(&kScrubGrpcInteractionFunction),
    function_entry(&kScrubWsInteractionFunction),
    function_entry(&kProcessBodyFunction),
};

constexpr const char* kAppendFailed = "could not append __name__ to __all__";

// Appends `name` to the module's __all__ (creating the list when missing)
// and sets the attribute. Returns false with an exception set.
bool add_to_module(PyObject* module, PyObject* name, PyObject* value) {
  static constexpr const char* kAllName = "__all__";
  OwnedRef all(PyObject_GetAttrString(module, kAllName));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    all = OwnedRef(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, kAllName, all.get()) < 0) return false;
  } else if (!PyList_Check(all.get())) {
    set_wrong_type(all.get(), "list");
    return false;
  }
  if (PyList_Append(all.get(), name) < 0) {
    raise_internal_error(kAppendFailed);
    return false;
  }
  return PyObject_SetAttr(module, name, value) == 0;
}

bool add_entry(PyObject* module, const ModuleEntry& entry) {
  if (entry.class_name != nullptr) {
    PyTypeObject* type = class_type_or_null(entry.class_id);
    if (type == nullptr) return false;
    OwnedRef name(PyUnicode_FromString(entry.class_name));
    if (!name) return false;
    return add_to_module(module, name.get(), reinterpret_cast<PyObject*>(type));
  }
  OwnedRef module_name(PyModule_GetNameObject(module));
  if (!module_name) return false;
  OwnedRef function(PyCFunction_NewEx(entry.function, module, module_name.get()));
  if (!function) return false;
  OwnedRef name(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) return false;
  if (!PyUnicode_Check(name.get())) {
    set_wrong_type(name.get(), "str");
    return false;
  }
  return add_to_module(module, name.get(), function.get());
}

int module_exec(PyObject* module) {
  return entry_guard([&]() -> int {
    if (!PyModule_Check(module)) {
      set_wrong_type(module, "module");
      return -1;
    }
    for (const ModuleEntry& entry : kModuleEntries) {
      if (!add_entry(module, entry)) return -1;  // names added so far stay
    }
    return 0;
  });
}

PyModuleDef_Slot kModuleSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#if PY_VERSION_HEX >= 0x030C0000
    // The type objects are created once per process and shared by every
    // module object, which is only sound inside one interpreter.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
#if PY_VERSION_HEX >= 0x030D0000
    // Frozen objects are never written after construction and mutable ones
    // are guarded by their borrow flags, so the module needs no GIL.
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT,
    "_core",
    "",
    0,        // no per-module state
    nullptr,  // functions are added by the exec step
    kModuleSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace tavrolink::python

PyMODINIT_FUNC PyInit__core(void) { return PyModuleDef_Init(&tavrolink::python::kModuleDef); }
