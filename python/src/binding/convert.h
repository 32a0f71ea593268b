// Conversions between Python values and C++ values: texts, booleans,
// unsigned integers, lists of any element conversion, bytes, header maps and
// JSON values.
//
// Every extract_* function returns true with *out filled, or false with a
// Python exception set and *out unspecified (whatever was built is released
// by its owner). None of them names the argument: callers wrap failures of
// named arguments with `named`. Each runs attached to the interpreter and may
// run Python code (__index__, __iter__, keys()); they hold strong references
// to everything they still need across such code.
#ifndef TAVROLINK_PYTHON_BINDING_CONVERT_H_
#define TAVROLINK_PYTHON_BINDING_CONVERT_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "binding/compat.h"
#include "binding/errors.h"
#include "binding/ref.h"
#include "protocol/http.h"
#include "protocol/json_value.h"

namespace tavrolink::python {

inline constexpr const char* kStrToVecText = "Can't extract `str` to `Vec`";
inline constexpr const char* kIntRangeText = "out of range integral type conversion attempted";

// Passes `ok` through; on failure adds the note "while processing '{name}'"
// to the raised exception.
inline bool named(bool ok, const char* name) {
  if (!ok) name_failure(name);
  return ok;
}

// A `str` (or subclass) as UTF-8. Wrong type: TypeError naming `str`; lone
// surrogates: the interpreter's UnicodeEncodeError.
bool extract_text(PyObject* obj, std::string* out);
// The same as a view into the str's own UTF-8 form, valid while obj lives.
bool extract_text_view(PyObject* obj, std::string_view* out);

// Exactly True or False, or a NumPy boolean; anything else: TypeError
// naming `bool`.
bool extract_bool(PyObject* obj, bool* out);

// An int (or __index__) in range. u16/u32: the interpreter's 64-bit
// conversion, then OverflowError kIntRangeText outside the width. u64: the
// interpreter's own TypeError and OverflowError.
bool extract_u16(PyObject* obj, std::uint16_t* out);
bool extract_u32(PyObject* obj, std::uint32_t* out);
bool extract_u64(PyObject* obj, std::uint64_t* out);

// Bytes of a `bytes`/`bytearray` (or subclass), or of a sequence of ints in
// 0..255 (OverflowError kIntRangeText outside). A `str`: TypeError
// kStrToVecText; a non-sequence: TypeError naming `Sequence`.
bool extract_bytes(PyObject* obj, std::string* out);

// The most elements reserved up front from a length that a Python object
// reports: the length is only a hint and may be a lie, so larger inputs grow
// as their items arrive instead of reserving a huge block at once.
inline constexpr Py_ssize_t kMaxReservedItems = 4096;

inline std::size_t capacity_hint(Py_ssize_t reported) {
  if (reported <= 0) return 0;
  return static_cast<std::size_t>(reported < kMaxReservedItems ? reported : kMaxReservedItems);
}

// Checks that obj may be converted as a list (not a str, passes the
// sequence check) and returns its reported length as a capacity hint (0
// when it reports none).
bool check_list_argument(PyObject* obj, Py_ssize_t* size_hint);

// Calls each(item) for every item of the sequence, in order, with a strong
// reference held on the item for the call. Stops at the first false.
template <typename Each>
bool for_each_item(PyObject* sequence, Each&& each) {
  if (PyList_CheckExact(sequence)) {
    // Index by index against the current length, as list iteration does:
    // element conversions may run code that changes the list.
    for (Py_ssize_t i = 0; i < list_size(sequence); ++i) {
      OwnedRef item(list_get_item_ref(sequence, i));
      if (!item) {
        // Shrunk between the length check and the read (free-threaded only).
        PyErr_Clear();
        break;
      }
      if (!each(item.get())) return false;
    }
    return true;
  }
  if (PyTuple_CheckExact(sequence)) {
    // Tuples never change; the tuple keeps its items alive.
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(sequence); ++i) {
      if (!each(PyTuple_GET_ITEM(sequence, i))) return false;
    }
    return true;
  }
  OwnedRef iterator(PyObject_GetIter(sequence));
  if (!iterator) return false;
  while (true) {
    OwnedRef item(PyIter_Next(iterator.get()));
    if (!item) return !PyErr_Occurred();
    if (!each(item.get())) return false;
  }
}

// A list conversion: `str` refused with kStrToVecText, non-sequences with
// the TypeError naming `Sequence`, then every item through
// element(item, T*) in order; the first refusal ends it.
template <typename T, typename Element>
bool extract_list(PyObject* obj, Element&& element, std::vector<T>* out) {
  Py_ssize_t hint = 0;
  if (!check_list_argument(obj, &hint)) return false;
  out->clear();
  out->reserve(capacity_hint(hint));
  return for_each_item(obj, [&](PyObject* item) {
    T value{};
    if (!element(item, &value)) return false;
    out->push_back(std::move(value));
    return true;
  });
}

bool extract_text_list(PyObject* obj, std::vector<std::string>* out);

// A header (or metadata) dict of names to sequences of `str`; anything but
// a dict (or subclass) is the TypeError naming `dict`. A dict changed while
// it is walked is the internal fault "dictionary changed size during
// iteration" or "dictionary keys changed during iteration".
bool extract_header_map(PyObject* obj, protocol::HeaderMap* out);
// A new dict of name to new list of str, in the map's order; nullptr with
// the interpreter's error.
PyObject* header_map_to_dict(const protocol::HeaderMap& map);

// The deepest nesting a JSON value from Python may have: a value inside 256
// containers is accepted, one inside 257 is refused. Bounds the converter's
// recursion on the C stack.
inline constexpr int kJsonMaxDepth = 256;

// A Python value as a JsonValue (see convert_json.cc for the table). Too
// deep: RecursionError "JSON value nested deeper than 256 levels", before
// any other error of the same value.
bool json_value_from_python(PyObject* obj, protocol::JsonValue* out);
// A new Python value; numbers keep their kind, objects their member order.
PyObject* json_value_to_python(const protocol::JsonValue& value);

// True when every byte of `text` is ASCII (eight bytes at a time).
inline bool is_ascii_text(std::string_view text) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t seen = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    seen |= word;
  }
  for (; n > 0; ++p, --n) seen |= static_cast<unsigned char>(*p);
  return (seen & kHigh) == 0;
}

// A new compact str holding ASCII `text`. Precondition: is_ascii_text(text).
inline PyObject* ascii_to_str(std::string_view text) {
  PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
  if (str != nullptr) std::memcpy(PyUnicode_1BYTE_DATA(str), text.data(), text.size());
  return str;
}

// Texts up to this length that are ASCII are copied straight into a new
// str; longer ones (and the empty and one-byte texts, which the interpreter
// shares) go through its decoder, which checks and copies in one pass.
inline constexpr std::size_t kDirectAsciiMaxLength = 256;

// New str objects from texts of records; nullptr with the interpreter's
// error (invalid UTF-8 gives UnicodeDecodeError).
inline PyObject* text_to_str(std::string_view text) {
  if (text.size() >= 2 && text.size() <= kDirectAsciiMaxLength && is_ascii_text(text)) {
    return ascii_to_str(text);
  }
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}
PyObject* text_list_to_list(const std::vector<std::string>& texts);

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_BINDING_CONVERT_H_
