// Scalar, byte and list conversions.
#include <cstring>
#include <limits>

#include "binding/convert.h"

namespace tavrolink::python {
namespace {

constexpr const char* kNumpyModule = "numpy";

// True for NumPy's boolean scalar type (named bool_ before NumPy 2, bool
// since), found by name so NumPy need not be importable.
bool is_numpy_bool(PyObject* obj) {
  // PyType_GetName gives a new reference; if the lookup fails, its error is cleared and the object
  // simply counts as not a NumPy boolean.
  PyTypeObject* type = Py_TYPE(obj);
  OwnedRef name(PyType_GetName(type));
  if (!name) {
    PyErr_Clear();
    return false;
  }
  if (PyUnicode_CompareWithASCIIString(name.get(), "bool_") != 0 &&
      PyUnicode_CompareWithASCIIString(name.get(), "bool") != 0) {
    return false;
  }
  // The module name is checked too, so that a class named bool_ or bool from any other module is
  // refused; the built-in bool never reaches here because Py_True and Py_False are handled first
  // in extract_bool.
  OwnedRef module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  if (!module || !PyUnicode_Check(module.get())) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_CompareWithASCIIString(module.get(), kNumpyModule) == 0;
}

template <typename T>
bool extract_narrow_unsigned(PyObject* obj, T* out) {
  // PyLong_AsLongLong returns -1 both as a value and as its error marker, so an error is only
  // assumed when an exception is also pending.
  long long value = PyLong_AsLongLong(obj);
  if (value == -1 && PyErr_Occurred()) return false;
  // For std::uint16_t, 65535 passes, while 70000 and -1 get OverflowError; a value too large for
  // long long already failed above with the interpreter's own OverflowError.
  if (value < 0 || static_cast<unsigned long long>(value) > std::numeric_limits<T>::max()) {
    set_error(PyExc_OverflowError, kIntRangeText);
    return false;
  }
  *out = static_cast<T>(value);
  return true;
}

}  // namespace

bool extract_text_view(PyObject* obj, std::string_view* out) {
  if (!PyUnicode_Check(obj)) {
    set_wrong_type(obj, "str");
    return false;
  }
  Py_ssize_t size = 0;
  // The returned buffer belongs to the str object, so the view is valid only while obj lives; a
  // str that cannot be encoded (a lone surrogate) returns nullptr with the encoding error set.
  const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &size);
  if (utf8 == nullptr) return false;
  *out = std::string_view(utf8, static_cast<std::size_t>(size));
  return true;
}

bool extract_text(PyObject* obj, std::string* out) {
  std::string_view view;
  if (!extract_text_view(obj, &view)) return false;
  // Copies out of the str's buffer so the result outlives obj.
  out->assign(view.data(), view.size());
  return true;
}

bool extract_bool(PyObject* obj, bool* out) {
  if (obj == Py_True || obj == Py_False) {
    *out = obj == Py_True;
    return true;
  }
  if (is_numpy_bool(obj)) {
    // PyObject_IsTrue returns -1 with an error set when truth testing fails.
    int truth = PyObject_IsTrue(obj);
    if (truth < 0) return false;
    *out = truth == 1;
    return true;
  }
  set_wrong_type(obj, "bool");
  return false;
}

bool extract_u16(PyObject* obj, std::uint16_t* out) { return extract_narrow_unsigned(obj, out); }
bool extract_u32(PyObject* obj, std::uint32_t* out) { return extract_narrow_unsigned(obj, out); }

bool extract_u64(PyObject* obj, std::uint64_t* out) {
  OwnedRef index;
  if (!PyLong_Check(obj)) {
    // PyLong_AsUnsignedLongLong accepts only ints, so other objects go through __index__ first;
    // the OwnedRef keeps the converted int alive for the read below.
    index = OwnedRef(PyNumber_Index(obj));
    if (!index) return false;
    obj = index.get();
  }
  unsigned long long value = PyLong_AsUnsignedLongLong(obj);
  // -1 cast to unsigned is 2^64-1, a valid result, so failure is only assumed when an error is
  // pending; negative ints fail here with OverflowError.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  *out = value;
  return true;
}

bool check_list_argument(PyObject* obj, Py_ssize_t* size_hint) {
  // A str is itself a sequence and would otherwise be taken apart into characters.
  if (PyUnicode_Check(obj)) {
    set_error(PyExc_TypeError, kStrToVecText);
    return false;
  }
  if (!PySequence_Check(obj)) {
    set_wrong_type(obj, "Sequence");
    return false;
  }
  Py_ssize_t size = PySequence_Size(obj);
  if (size < 0) {
    PyErr_Clear();  // only a capacity hint
    size = 0;
  }
  *size_hint = size;
  return true;
}

bool extract_text_list(PyObject* obj, std::vector<std::string>* out) {
  return extract_list<std::string>(
      obj, [](PyObject* item, std::string* text) { return extract_text(item, text); }, out);
}

bool extract_bytes(PyObject* obj, std::string* out) {
  if (PyBytes_Check(obj)) {
    out->assign(PyBytes_AS_STRING(obj), static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
    return true;
  }
  if (PyByteArray_Check(obj)) {
    // Another thread may resize a bytearray under a free-threaded
    // interpreter; read it whole inside its critical section.
    Py_BEGIN_CRITICAL_SECTION(obj);
    out->assign(PyByteArray_AS_STRING(obj), static_cast<std::size_t>(PyByteArray_GET_SIZE(obj)));
    Py_END_CRITICAL_SECTION();
    return true;
  }
  Py_ssize_t hint = 0;
  if (!check_list_argument(obj, &hint)) return false;
  out->clear();
  out->reserve(capacity_hint(hint));
  return for_each_item(obj, [&](PyObject* item) {
    // Each item must be an int from 0 to 255: 255 becomes byte 0xFF, 256 gets OverflowError; the
    // first bad item stops the walk and leaves out partly filled.
    long value = PyLong_AsLong(item);
    if (value == -1 && PyErr_Occurred()) return false;
    if (value < 0 || value > 255) {
      set_error(PyExc_OverflowError, kIntRangeText);
      return false;
    }
    out->push_back(static_cast<char>(value));
    return true;
  });
}

PyObject* text_list_to_list(const std::vector<std::string>& texts) {
  // PyList_New leaves every slot empty; PyList_SET_ITEM takes over the reference of each new str,
  // and an early return drops the partly filled list through the OwnedRef.
  OwnedRef list(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PyObject* text = text_to_str(texts[i]);
    if (text == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text);
  }
  return list.release();
}

}  // namespace tavrolink::python
