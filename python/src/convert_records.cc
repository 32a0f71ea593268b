// Conversions of record arguments, record lists, flags and indices.
#include "record_classes.h"

namespace tavrolink::python {

// downcast gives nullptr for an argument that is not a Body, and the result is then false;
// otherwise clone_body makes the copy that *out holds.
bool extract_body(PyObject* obj, protocol::Body* out) {
  const protocol::Body* body = downcast<protocol::Body>(obj);
  if (body == nullptr) return false;
  *out = protocol::clone_body(*body);
  return true;
}

bool extract_frame_list(PyObject* obj, std::vector<protocol::WsFrame>* out) {
  return named(extract_list<protocol::WsFrame>(obj, [](PyObject* item, protocol::WsFrame* frame) {
                 return copy_record_from_python(item, frame);
               }, out),
               "frames");
}

// Items go into a std::vector<char> first because std::vector<bool> packs bits and has no element
// to hand the item converter by pointer.
bool extract_played_flags(PyObject* obj, std::vector<bool>* out) {
  std::vector<char> flags;
  bool ok = extract_list<char>(obj, [](PyObject* item, char* flag) {
    bool value = false;
    if (!extract_bool(item, &value)) return false;
    *flag = value ? 1 : 0;
    return true;
  }, &flags);
  // A failure in any item is reported under the whole argument's name, "played".
  if (!named(ok, "played")) return false;
  out->assign(flags.begin(), flags.end());
  return true;
}

// Unlike the frame and flag lists, a failure here gets no argument name attached.
bool extract_index_list(PyObject* obj, std::vector<std::uint64_t>* out) {
  return extract_list<std::uint64_t>(
      obj, [](PyObject* item, std::uint64_t* index) { return extract_u64(item, index); }, out);
}

// Yields one True or False per flag, in order; each needs its own reference because
// PyList_SET_ITEM takes over the one it is given.
PyObject* played_indices_list(const std::vector<bool>& flags) {
  OwnedRef list(PyList_New(static_cast<Py_ssize_t>(flags.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    PyObject* flag = flags[i] ? Py_True : Py_False;
    Py_INCREF(flag);
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), flag);
  }
  return list.release();
}

}  // namespace tavrolink::python
