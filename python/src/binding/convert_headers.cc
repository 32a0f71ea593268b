// Header and metadata maps to and from Python dicts.
#include "binding/convert.h"
#include "binding/dict_entries.h"

namespace tavrolink::python {

bool extract_header_map(PyObject* obj, protocol::HeaderMap* out) {
  if (!PyDict_Check(obj)) {
    set_wrong_type(obj, "dict");
    return false;
  }
  out->clear();
  DictEntries entries(obj);
  OwnedRef key;
  OwnedRef value;
  // Strong references: converting a value may run Python code (a
  // sequence's __iter__) that changes or empties the dict. Such a change is
  // the caller's doing, as in Python's own dict iteration: RuntimeError.
  try {
    while (entries.next(&key, &value)) {
      std::string_view name;
      if (!extract_text_view(key.get(), &name)) return false;
      std::vector<std::string> values;
      if (!extract_text_list(value.get(), &values)) return false;
      out->insert_or_assign(std::string(name), std::move(values));
    }
  } catch (const DictChangedFault& changed) {
    set_error(PyExc_RuntimeError, changed.what());
    return false;
  }
  return true;
}

PyObject* header_map_to_dict(const protocol::HeaderMap& map) {
  OwnedRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [name, values] : map) {
    OwnedRef key(text_to_str(name));
    if (!key) return nullptr;
    OwnedRef list(text_list_to_list(values));
    if (!list) return nullptr;
    if (PyDict_SetItem(dict.get(), key.get(), list.get()) < 0) return nullptr;
  }
  return dict.release();
}

}  // namespace tavrolink::python
