// Python values to and from JsonValue.
//
// From Python, by the first rule that applies:
//   None -> null; exactly True/False -> boolean; int (or subclass) ->
//   unsigned or negative integer (beyond 64 bits: Exception "JSON number out
//   of range" within 128 bits, OverflowError "Python int larger than 128
//   bits" beyond); list/tuple -> array; dict -> object; str -> string;
//   bytes -> Exception; bytearray -> TypeError; float -> number (NaN and
//   infinities -> null); set/frozenset -> array in iteration order; other
//   collections.abc.Sequence -> array; dataclass instance -> object of its
//   fields; other collections.abc.Mapping -> object; anything else ->
//   TypeError "unsupported type {}".
//
// Depth: a pre-walk over lists, tuples and dicts (which runs no Python code)
// refuses a value nested deeper than kJsonMaxDepth before anything else is
// converted; the conversion itself counts every container it enters (sets,
// sequences, mappings and dataclasses too) against the same limit, so no
// value can drive the recursion past it.
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/convert.h"
#include "binding/dict_entries.h"

namespace tavrolink::python {
namespace {

using protocol::JsonArray;
using protocol::JsonObject;
using protocol::JsonValue;

constexpr const char* kTooDeepTemplate = "JSON value nested deeper than %d levels";
constexpr const char* kNumberOutOfRange = "JSON number out of range";
constexpr const char* kIntTooLarge = "Python int larger than 128 bits";
constexpr const char* kBytesRefused = "invalid type: byte array, expected any valid JSON value";
constexpr const char* kMappingChanged = "dictionary changed size during iteration";
// Integers of up to this many bits (unsigned, or signed for negatives) are
// "in range but not representable" rather than too large to consider.
constexpr long kWideIntBits = 128;
// Stored JSON values never come near this depth (the readers refuse far
// less); the bound keeps a corrupted value from exhausting the C stack.
constexpr int kJsonOutputMaxDepth = 4096;

void raise_too_deep(int limit) { PyErr_Format(PyExc_RecursionError, kTooDeepTemplate, limit); }

bool is_walked_container(PyObject* obj) {
  return PyList_Check(obj) || PyTuple_Check(obj) || PyDict_Check(obj);
}

// The depth pre-walk over lists, tuples and dict values.
bool check_depth(PyObject* root) {
  if (!is_walked_container(root)) return true;
  struct Entry {
    OwnedRef object;
    int depth;
  };
  std::vector<Entry> stack;
  stack.push_back({OwnedRef::borrow(root), 0});
  while (!stack.empty()) {
    Entry entry = std::move(stack.back());
    stack.pop_back();
    const int child_depth = entry.depth + 1;
    auto visit = [&](PyObject* child) {
      if (child_depth > kJsonMaxDepth) {
        raise_too_deep(kJsonMaxDepth);
        return false;
      }
      if (is_walked_container(child)) stack.push_back({OwnedRef::borrow(child), child_depth});
      return true;
    };
    PyObject* obj = entry.object.get();
    if (PyList_Check(obj)) {
      const Py_ssize_t size_at_start = list_size(obj);
      for (Py_ssize_t i = 0; i < size_at_start && i < list_size(obj); ++i) {
        OwnedRef item(list_get_item_ref(obj, i));
        if (!item) {
          PyErr_Clear();
          break;
        }
        if (!visit(item.get())) return false;
      }
    } else if (PyTuple_Check(obj)) {
      for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(obj); ++i) {
        if (!visit(PyTuple_GET_ITEM(obj, i))) return false;
      }
    } else {
      DictEntries entries(obj);
      OwnedRef key;
      OwnedRef value;
      while (entries.next(&key, &value)) {
        if (!visit(value.get())) return false;
      }
    }
  }
  return true;
}

// int.bit_length(obj) / int.bit_count(obj) through int's own methods (an int
// subclass may override them).
long int_method(PyObject* obj, const char* method) {
  OwnedRef result(
      PyObject_CallMethod(reinterpret_cast<PyObject*>(&PyLong_Type), method, "O", obj));
  if (!result) return -1;
  return PyLong_AsLong(result.get());
}

bool convert_int(PyObject* obj, JsonValue* out) {
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
  if (overflow == 0) {
    if (value == -1 && PyErr_Occurred()) return false;
    *out = JsonValue::integer(value);
    return true;
  }
  if (overflow > 0) {
    unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(obj);
    if (!(unsigned_value == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
      *out = JsonValue::unsigned_int(unsigned_value);
      return true;
    }
    PyErr_Clear();
  }
  long bits = int_method(obj, "bit_length");
  if (bits < 0) return false;
  bool within = bits <= kWideIntBits;
  if (overflow < 0) {
    // Signed 128-bit: down to -2**127, whose magnitude is a single bit.
    within = bits < kWideIntBits;
    if (bits == kWideIntBits) {
      long ones = int_method(obj, "bit_count");
      if (ones < 0) return false;
      within = ones == 1;
    }
  }
  set_error(within ? PyExc_Exception : PyExc_OverflowError,
            within ? kNumberOutOfRange : kIntTooLarge);
  return false;
}

// The ABCs of collections.abc, imported once and kept for the process (the
// module refuses sub-interpreters, so one interpreter owns them).
PyObject* abc_class(const char* name, std::atomic<PyObject*>* cache) {
  PyObject* cls = cache->load(std::memory_order_acquire);
  if (cls != nullptr) return cls;
  OwnedRef module(PyImport_ImportModule("collections.abc"));
  if (!module) return nullptr;
  PyObject* loaded = PyObject_GetAttrString(module.get(), name);
  if (loaded == nullptr) return nullptr;
  PyObject* expected = nullptr;
  if (!cache->compare_exchange_strong(expected, loaded, std::memory_order_acq_rel)) {
    Py_DECREF(loaded);
    return expected;
  }
  return loaded;
}

std::atomic<PyObject*> g_sequence_abc{nullptr};
std::atomic<PyObject*> g_mapping_abc{nullptr};

// 1 when obj is an instance of the collections.abc class, 0 when not, -1
// with an error.
int is_abc_instance(PyObject* obj, const char* name, std::atomic<PyObject*>* cache) {
  PyObject* cls = abc_class(name, cache);
  if (cls == nullptr) return -1;
  return PyObject_IsInstance(obj, cls);
}

class FromPython {
 public:
  bool convert(PyObject* obj, int depth, JsonValue* out);

 private:
  bool convert_items(PyObject* sequence, int depth, JsonValue* out);
  bool convert_sequence(PyObject* obj, int depth, JsonValue* out);
  bool convert_dict(PyObject* obj, int depth, JsonValue* out);
  bool convert_mapping(PyObject* obj, int depth, JsonValue* out);
  bool convert_dataclass(PyObject* obj, PyObject* fields, int depth, JsonValue* out);
  bool add_member(PyObject* key, PyObject* value, int depth, JsonObject* members);
  // Looks up __dataclass_fields__: 1 found (*fields set), 0 not, -1 error.
  int dataclass_fields(PyObject* obj, OwnedRef* fields);
};

int FromPython::dataclass_fields(PyObject* obj, OwnedRef* fields) {
  static PyObject* name = PyUnicode_InternFromString("__dataclass_fields__");
  if (name == nullptr) return -1;
  PyObject* found = nullptr;
  int status = get_optional_attr(obj, name, &found);
  *fields = OwnedRef(found);
  return status;
}

bool FromPython::convert(PyObject* obj, int depth, JsonValue* out) {
  if (depth > kJsonMaxDepth) {
    raise_too_deep(kJsonMaxDepth);
    return false;
  }
  if (obj == Py_None) {
    *out = JsonValue::null();
    return true;
  }
  if (obj == Py_True || obj == Py_False) {
    *out = JsonValue::boolean(obj == Py_True);
    return true;
  }
  if (PyLong_Check(obj)) return convert_int(obj, out);
  if (PyList_Check(obj) || PyTuple_Check(obj)) return convert_items(obj, depth, out);
  if (PyDict_Check(obj)) {
    if (!PyDict_CheckExact(obj)) {
      OwnedRef fields;
      int status = dataclass_fields(obj, &fields);
      if (status < 0) return false;
      if (status > 0) return convert_dataclass(obj, fields.get(), depth, out);
      // A subclass converts through its keys() and values(), whose order
      // can differ from the storage (an OrderedDict after move_to_end).
      return convert_mapping(obj, depth, out);
    }
    return convert_dict(obj, depth, out);
  }
  if (PyUnicode_Check(obj)) {
    std::string_view text;
    if (!extract_text_view(obj, &text)) return false;
    *out = JsonValue::string(std::string(text));
    return true;
  }
  if (PyBytes_Check(obj)) {
    set_error(PyExc_Exception, kBytesRefused);
    return false;
  }
  if (PyByteArray_Check(obj)) {
    set_error(PyExc_TypeError, "unexpected type: " + wrong_type_text(obj, "bytes"));
    return false;
  }
  if (PyFloat_Check(obj)) {
    double value = PyFloat_AS_DOUBLE(obj);
    *out = std::isfinite(value) ? JsonValue::floating(value) : JsonValue::null();
    return true;
  }
  if (PyAnySet_Check(obj)) return convert_items(obj, depth, out);
  int is_sequence = is_abc_instance(obj, "Sequence", &g_sequence_abc);
  if (is_sequence < 0) return false;
  if (is_sequence > 0) return convert_sequence(obj, depth, out);
  OwnedRef fields;
  int has_fields = dataclass_fields(obj, &fields);
  if (has_fields < 0) return false;
  if (has_fields > 0) return convert_dataclass(obj, fields.get(), depth, out);
  int is_mapping = is_abc_instance(obj, "Mapping", &g_mapping_abc);
  if (is_mapping < 0) return false;
  if (is_mapping > 0) return convert_mapping(obj, depth, out);
  OwnedRef name(PyType_GetQualName(Py_TYPE(obj)));
  const char* shown = name ? PyUnicode_AsUTF8(name.get()) : nullptr;
  if (shown == nullptr) {
    PyErr_Clear();
    shown = "unknown";
  }
  set_error(PyExc_TypeError, std::string("unsupported type ") + shown);
  return false;
}

// Lists, tuples (their storage, not an overridden __iter__) and sets (by
// iteration, which refuses a set changed meanwhile).
bool FromPython::convert_items(PyObject* sequence, int depth, JsonValue* out) {
  JsonArray items;
  bool ok = false;
  auto each = [&](PyObject* item) {
    JsonValue value;
    if (!convert(item, depth + 1, &value)) return false;
    items.push_back(std::move(value));
    return true;
  };
  if (PyList_Check(sequence)) {
    items.reserve(static_cast<std::size_t>(list_size(sequence)));
    ok = true;
    for (Py_ssize_t i = 0; ok && i < list_size(sequence); ++i) {
      OwnedRef item(list_get_item_ref(sequence, i));
      if (!item) {
        PyErr_Clear();
        break;
      }
      ok = each(item.get());
    }
  } else if (PyTuple_Check(sequence)) {
    items.reserve(static_cast<std::size_t>(PyTuple_GET_SIZE(sequence)));
    ok = true;
    for (Py_ssize_t i = 0; ok && i < PyTuple_GET_SIZE(sequence); ++i) {
      ok = each(PyTuple_GET_ITEM(sequence, i));
    }
  } else {
    ok = for_each_item(sequence, each);
  }
  if (!ok) return false;
  *out = JsonValue::array(std::move(items));
  return true;
}

// Other sequences: items 0 up to the length reported at the start.
bool FromPython::convert_sequence(PyObject* obj, int depth, JsonValue* out) {
  Py_ssize_t size = PySequence_Size(obj);
  if (size < 0) return false;
  JsonArray items;
  items.reserve(capacity_hint(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    OwnedRef item(PySequence_GetItem(obj, i));
    if (!item) return false;
    JsonValue value;
    if (!convert(item.get(), depth + 1, &value)) return false;
    items.push_back(std::move(value));
  }
  *out = JsonValue::array(std::move(items));
  return true;
}

bool FromPython::add_member(PyObject* key, PyObject* value, int depth, JsonObject* members) {
  if (!PyUnicode_Check(key)) {
    set_error(PyExc_TypeError, "unexpected type: " + wrong_type_text(key, "str"));
    return false;
  }
  std::string_view name;
  if (!extract_text_view(key, &name)) return false;
  JsonValue converted;
  if (!convert(value, depth + 1, &converted)) return false;
  // A repeated key keeps its first position and takes the later value.
  members->insert_or_assign(std::string(name), std::move(converted));
  return true;
}

bool FromPython::convert_dict(PyObject* obj, int depth, JsonValue* out) {
  JsonObject members;
  DictEntries entries(obj);
  members.reserve(static_cast<std::size_t>(entries.initial_size()));
  OwnedRef key;
  OwnedRef value;
  while (entries.next(&key, &value)) {
    if (!add_member(key.get(), value.get(), depth, &members)) return false;
  }
  *out = JsonValue::object(std::move(members));
  return true;
}

// A dict subclass or another Mapping: keys() and values() as lists, paired
// by position. Lists of different lengths mean the mapping changed between the
// two calls; pairing them would misplace values, so that is refused.
bool FromPython::convert_mapping(PyObject* obj, int depth, JsonValue* out) {
  OwnedRef keys(PyMapping_Keys(obj));
  if (!keys) return false;
  OwnedRef values(PyMapping_Values(obj));
  if (!values) return false;
  if (PyList_GET_SIZE(keys.get()) != PyList_GET_SIZE(values.get())) {
    set_error(PyExc_RuntimeError, kMappingChanged);
    return false;
  }
  JsonObject members;
  // Both lists are this call's own; nothing else can change them.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.get()); ++i) {
    if (!add_member(PyList_GET_ITEM(keys.get(), i), PyList_GET_ITEM(values.get(), i), depth,
                    &members)) {
      return false;
    }
  }
  *out = JsonValue::object(std::move(members));
  return true;
}

bool FromPython::convert_dataclass(PyObject* obj, PyObject* fields, int depth, JsonValue* out) {
  OwnedRef names(PyMapping_Keys(fields));
  if (!names) return false;
  JsonObject members;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names.get()); ++i) {
    PyObject* name = PyList_GET_ITEM(names.get(), i);
    OwnedRef value(PyObject_GetAttr(obj, name));
    if (!value) return false;
    if (!add_member(name, value.get(), depth, &members)) return false;
  }
  *out = JsonValue::object(std::move(members));
  return true;
}

// Holds the cyclic garbage collector off while a large value is built: the
// new lists and dicts cannot form cycles and nothing else runs meanwhile
// (the lock is held and no Python code is called), yet each few hundred of
// them would start a collection that walks everything built so far. The
// collector's state is restored on every exit.
class CollectorPause {
 public:
  CollectorPause() = default;
  ~CollectorPause() {
    if (paused_) PyGC_Enable();
  }
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;

  void pause() {
    if (!asked_) paused_ = PyGC_Disable() != 0;
    asked_ = true;
  }

 private:
  bool asked_ = false;
  bool paused_ = false;  // the collector was on, and is off until destruction
};

// Builds the Python value of one JsonValue. Object keys repeat heavily
// (every record of a listing has the same ones): a small direct-mapped cache
// hands out one str per key text, which spares its allocation and, since a
// str keeps its hash, the hashing on every later dict insert. The cache
// holds strong references for the length of one conversion only. Small
// values, the most common by far, pay for neither the cache nor the
// collector pause: both start once a value has shown itself large.
class ToPython {
 public:
  ToPython() = default;
  ToPython(const ToPython&) = delete;
  ToPython& operator=(const ToPython&) = delete;
  ~ToPython() {
    if (keys_ == nullptr) return;
    for (std::size_t i = 0; i < kKeySlots; ++i) Py_XDECREF(keys_[i]);
  }

  PyObject* convert(const JsonValue& value, int depth);

 private:
  // Direct-mapped: a collision replaces the slot, so hostile keys cost one
  // miss each and nothing more. Longer keys are not cached (they rarely
  // repeat, and comparing them costs more than it saves).
  static constexpr std::size_t kKeySlots = 512;
  static constexpr std::size_t kMaxCachedKeyLength = 48;
  // Keys converted before the cache is made, and containers built before
  // the collector is paused (about where it would first run).
  static constexpr std::size_t kUncachedKeys = 32;
  static constexpr std::size_t kUnpausedContainers = 256;

  PyObject* key(std::string_view name);
  PyObject* array(const JsonArray& items, int depth);
  PyObject* object(const JsonObject& members, int depth);

  // Declared first, destroyed last: the cache's references are dropped
  // before the collector runs again.
  CollectorPause pause_;
  std::size_t keys_seen_ = 0;
  std::size_t containers_ = 0;
  std::unique_ptr<PyObject*[]> keys_;  // kKeySlots slots, made on demand
};

PyObject* ToPython::key(std::string_view name) {
  if (name.size() > kMaxCachedKeyLength || !is_ascii_text(name)) return text_to_str(name);
  if (keys_ == nullptr) {
    if (++keys_seen_ <= kUncachedKeys) return ascii_to_str(name);
    keys_.reset(new PyObject*[kKeySlots]());
  }
  // FNV-1a over the key: cheap for short texts; only spreads the slots.
  std::uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  PyObject*& slot = keys_[(h ^ (h >> 15)) & (kKeySlots - 1)];
  if (slot != nullptr && static_cast<std::size_t>(PyUnicode_GET_LENGTH(slot)) == name.size() &&
      std::memcmp(PyUnicode_1BYTE_DATA(slot), name.data(), name.size()) == 0) {
    Py_INCREF(slot);
    return slot;
  }
  PyObject* str = ascii_to_str(name);
  if (str == nullptr) return nullptr;
  Py_XSETREF(slot, str);
  Py_INCREF(str);
  return str;
}

PyObject* ToPython::array(const JsonArray& items, int depth) {
  OwnedRef list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* item = convert(items[i], depth + 1);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

PyObject* ToPython::object(const JsonObject& members, int depth) {
  // Sized for every member at once: the keys are unique, so the dict never
  // grows while it is filled.
#if PY_VERSION_HEX < 0x030D0000
  OwnedRef dict(_PyDict_NewPresized(static_cast<Py_ssize_t>(members.size())));
#else
  OwnedRef dict(PyDict_New());
#endif
  if (!dict) return nullptr;
  for (const auto& [name, member] : members) {
    OwnedRef name_str(key(name));
    if (!name_str) return nullptr;
    OwnedRef item(convert(member, depth + 1));
    if (!item) return nullptr;
    if (PyDict_SetItem(dict.get(), name_str.get(), item.get()) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* ToPython::convert(const JsonValue& value, int depth) {
  switch (value.kind()) {
    case protocol::JsonKind::Null:
      Py_RETURN_NONE;
    case protocol::JsonKind::Bool:
      return PyBool_FromLong(value.as_bool() ? 1 : 0);
    case protocol::JsonKind::Unsigned: {
      const std::uint64_t u = value.as_unsigned();
      // Small integers come from the interpreter's shared ones.
      if (u <= static_cast<std::uint64_t>(LONG_MAX)) return PyLong_FromLong(static_cast<long>(u));
      return PyLong_FromUnsignedLongLong(u);
    }
    case protocol::JsonKind::Negative:
      return PyLong_FromLongLong(value.as_negative());
    case protocol::JsonKind::Float:
      return PyFloat_FromDouble(value.as_float());
    case protocol::JsonKind::String:
      return text_to_str(value.as_string());
    case protocol::JsonKind::Array:
    case protocol::JsonKind::Object:
      if (depth >= kJsonOutputMaxDepth) {
        raise_too_deep(kJsonOutputMaxDepth);
        return nullptr;
      }
      if (++containers_ == kUnpausedContainers) pause_.pause();
      return value.is_array() ? array(value.as_array(), depth)
                              : object(value.as_object(), depth);
  }
  internal_fault("unknown JSON kind " + std::to_string(static_cast<int>(value.kind())));
}

}  // namespace

bool json_value_from_python(PyObject* obj, JsonValue* out) {
  if (!check_depth(obj)) return false;
  return FromPython().convert(obj, 0, out);
}

PyObject* json_value_to_python(const JsonValue& value) { return ToPython().convert(value, 0); }

}  // namespace tavrolink::python
