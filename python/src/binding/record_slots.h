// The generic slots of the frozen record classes and the table makers that
// build each class's argument tables, getter table, replace() method and
// slot table from a few lines of description.
//
// Tables built here are kept in static storage by the class files: the
// type objects point into them for the rest of the process. Every slot
// function runs attached to the interpreter, under the entry guard.
#ifndef TAVROLINK_PYTHON_BINDING_RECORD_SLOTS_H_
#define TAVROLINK_PYTHON_BINDING_RECORD_SLOTS_H_

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <string>
#include <utility>

#include "binding/args.h"
#include "binding/classes.h"
#include "binding/convert.h"
#include "binding/methods.h"

namespace tavrolink::python {

// The constructor's ArgSpec of R's class: `fields` positional or keyword,
// the first `required` of them required.
template <typename R, std::size_t N>
constexpr ArgSpec constructor_args(const char* const (&fields)[N], int required) {
  return ArgSpec{ClassTraits<R>::name, "__new__", fields, static_cast<int>(N), required,
                 nullptr, 0};
}

// The ArgSpec of R's replace(): `fields` keyword-only, all optional.
template <typename R, std::size_t N>
constexpr ArgSpec replace_args(const char* const (&fields)[N]) {
  return ArgSpec{ClassTraits<R>::name, "replace", nullptr, 0, 0, fields, static_cast<int>(N)};
}

// A RecordField whose value is built anew on every read.
inline constexpr int kNotKept = -1;

// One read-only property of a frozen record class: its name, the function
// building its value from the record, its docstring, and, for a field whose
// value is an immutable scalar (str, int), the slot of the object's field
// cache that keeps it after the first read (below kFieldCacheSlots, one
// slot per field of a class). Values of containers are built anew on every
// read, so each caller gets a value of its own; sub-records are handed out
// as new objects sharing the immutable part. The function reads either the
// record itself or (for a part handed out without a copy) the shared
// pointer holding it; exactly one of the two is set, and kept fields read
// the record.
template <typename R>
struct RecordField {
  using Read = PyObject* (*)(const R&);
  using ReadShared = PyObject* (*)(const std::shared_ptr<const R>&);

  constexpr RecordField(const char* field_name, Read reader, const char* field_doc,
                        int kept_slot = kNotKept)
      : name(field_name), read(reader), doc(field_doc), kept_in(kept_slot) {}
  constexpr RecordField(const char* field_name, ReadShared reader, const char* field_doc)
      : name(field_name), read_shared(reader), doc(field_doc) {}

  const char* name;
  Read read = nullptr;
  ReadShared read_shared = nullptr;
  const char* doc;
  int kept_in = kNotKept;
};

// The getter behind every RecordField; the closure is the field.
template <typename R>
PyObject* field_getter(PyObject* self, void* closure) {
  const auto* field = static_cast<const RecordField<R>*>(closure);
  if (field->read_shared != nullptr) {
    return entry_guard([&] { return field->read_shared(shared_record_of<R>(self)); });
  }
  if (field->kept_in == kNotKept) {
    return entry_guard([&] { return field->read(record_of<R>(self)); });
  }
  // Two threads may read one object at once where there is no interpreter
  // lock: the slot is filled by one compare-and-swap, the losing thread
  // drops its value and hands out the winner's. Under the lock the same
  // code costs one plain load.
  std::atomic_ref<PyObject*> slot(
      reinterpret_cast<RecordObject<R>*>(self)->field_cache[field->kept_in]);
  PyObject* kept = slot.load(std::memory_order_acquire);
  if (kept == nullptr) {
    PyObject* made = entry_guard([&] { return field->read(record_of<R>(self)); });
    if (made == nullptr) return nullptr;
    if (slot.compare_exchange_strong(kept, made, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      kept = made;
    } else {
      Py_DECREF(made);  // a str or int: dropping it runs no Python code
    }
  }
  Py_INCREF(kept);
  return kept;
}

// The getter table of `fields`, in their order, with its sentinel.
// Precondition: `fields` has static storage (the table points into it).
template <typename R, std::size_t N>
std::array<PyGetSetDef, N + 1> getter_table(const RecordField<R>* fields) {
  static_assert(std::is_same_v<ObjectOf<R>, RecordObject<R>>, "frozen record classes only");
  std::array<PyGetSetDef, N + 1> table{};
  for (std::size_t i = 0; i < N; ++i) {
    assert(fields[i].kept_in < kFieldCacheSlots);
    table[i] = PyGetSetDef{fields[i].name, field_getter<R>, nullptr, fields[i].doc,
                           const_cast<RecordField<R>*>(&fields[i])};
  }
  table[N] = PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr};
  return table;
}
template <typename R, std::size_t N>
std::array<PyGetSetDef, N + 1> getter_table(const RecordField<R> (&fields)[N]) {
  return getter_table<R, N>(&fields[0]);
}
template <typename R, std::size_t N>
std::array<PyGetSetDef, N + 1> getter_table(const std::array<RecordField<R>, N>& fields) {
  return getter_table<R, N>(fields.data());
}

// The class of a pointer to member: MemberClass<&HttpRequest::uri> is
// HttpRequest.
template <typename T>
struct MemberTraits;
template <typename C, typename M>
struct MemberTraits<M C::*> {
  using Class = C;
};
template <auto Member>
using MemberClass = typename MemberTraits<decltype(Member)>::Class;

// Getters of the common field kinds, for RecordField tables: a text as str,
// a header map as a new dict, a record part as a new object sharing it.
template <auto Member>
PyObject* read_text(const MemberClass<Member>& record) {
  return text_to_str(record.*Member);
}
template <auto Member>
PyObject* read_headers(const MemberClass<Member>& record) {
  return header_map_to_dict(record.*Member);
}
// A new object for `part`, a record inside the one `owner` holds: it keeps
// the owner alive and shares the part, which is immutable, so no copy is
// made. Precondition: part lies inside *owner.
template <typename Part, typename Owner>
PyObject* wrap_part(const std::shared_ptr<const Owner>& owner, const Part& part) {
  return wrap_shared<Part>(std::shared_ptr<const Part>(owner, &part));
}
template <auto Member>
PyObject* read_copy(const std::shared_ptr<const MemberClass<Member>>& record) {
  return wrap_part(record, (*record).*Member);
}

// A deep copy of the record of an instance of R's class; the wrong-type
// TypeError names the class. Not named.
template <typename R>
bool copy_record_from_python(PyObject* obj, R* out) {
  const R* record = downcast<R>(obj);
  if (record == nullptr) return false;
  *out = *record;
  return true;
}

// When the constructor and replace() convert an argument. Replacing, an
// argument is converted only when given and not None (None keeps the
// field). Constructing:
enum class ArgUse : std::uint8_t {
  Required,  // always (the binder made it given; None is refused)
  Optional,  // when given and not None (else the record's default stays)
  Given,     // whenever given, None included (and so refused)
};

// One argument of a frozen record class: when it is converted, and the
// conversion into its field (false with the error set). Failures get the
// note naming the argument unless the conversion names them itself.
template <typename R>
struct ArgField {
  ArgUse use;
  bool (*convert)(PyObject* arg, R* record);
  bool names_itself = false;
};

// The conversion of an argument into `Member` by `Extract`
// (bool (PyObject*, T*)), for ArgField tables.
template <auto Member, auto Extract>
bool convert_member(PyObject* arg, MemberClass<Member>* record) {
  return Extract(arg, &(record->*Member));
}

// Fills a record's fields from bound argument slots. Constructing, the
// record starts from its defaults and every given argument is converted
// (required ones are always given, and None is refused for them); replacing,
// it starts as a copy of the receiver's record and only arguments that are
// given and not None are converted. Arguments are converted in signature
// order; the first failure ends it (named as the class says).
template <typename R>
using ApplyFields = bool (*)(PyObject* const* slots, R* record, bool constructing);

// The ApplyFields of an ArgField table: slot i goes to Fields[i], named
// Names[i] (the class's parameter names, in the same order).
template <typename R, const auto& Names, const auto& Fields>
bool apply_fields(PyObject* const* slots, R* record, bool constructing) {
  static_assert(std::size(Names) == std::size(Fields));
  for (std::size_t i = 0; i < std::size(Fields); ++i) {
    const ArgField<R>& field = Fields[i];
    PyObject* slot = slots[i];
    bool convert = !is_absent(slot);
    if (constructing && field.use == ArgUse::Required) convert = true;
    if (constructing && field.use == ArgUse::Given) convert = slot != nullptr;
    if (!convert || field.convert(slot, record)) continue;
    if (!field.names_itself) name_failure(Names[i]);
    return false;
  }
  return true;
}

// Py_tp_new of a frozen record class.
template <typename R, const ArgSpec* Args, ApplyFields<R> Apply>
PyObject* record_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) {
  return entry_guard([&]() -> PyObject* {
    PyObject* slots[kMaxParameters];
    if (!bind_tuple(*Args, args, kwargs, slots)) return nullptr;
    R record;
    if (!Apply(slots, &record, true)) return nullptr;
    return wrap_record(std::move(record));
  });
}

// The replace() method of a frozen record class (keyword-only arguments).
template <typename R, const ArgSpec* Args, ApplyFields<R> Apply>
PyObject* record_replace(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return entry_guard([&]() -> PyObject* {
    PyObject* slots[kMaxParameters];
    if (!bind_fastcall(*Args, args, nargs, kwnames, slots)) return nullptr;
    R record = record_of<R>(self);
    if (!Apply(slots, &record, false)) return nullptr;
    return wrap_record(std::move(record));
  });
}

// The method table holding R's replace() alone, with its docstring
// ("replace($self, *, ...)\n--\n\n...").
template <typename R, const ArgSpec* Args, ApplyFields<R> Apply>
std::array<PyMethodDef, 2> replace_method_table(const char* doc) {
  return {{{"replace", method_function(record_replace<R, Args, Apply>), kFastCall, doc},
           {nullptr, nullptr, 0, nullptr}}};
}

// Py_tp_repr from a function rendering the record.
template <typename R, std::string (*Render)(const R&)>
PyObject* record_repr(PyObject* self) {
  return entry_guard([&] { return text_to_str(Render(record_of<R>(self))); });
}

// The slot table of a frozen value class: its getters, its methods (none
// when `methods` is null), creation and repr, then == and != by value, no
// hash (records are unhashable) and the record's dealloc; the sentinel ends
// it (unused entries after it are sentinels too).
template <typename R>
std::array<PyType_Slot, 8> frozen_class_slots(PyGetSetDef* getset, PyMethodDef* methods,
                                              newfunc create, reprfunc repr) {
  std::array<PyType_Slot, 8> slots{};
  std::size_t n = 0;
  slots[n++] = {Py_tp_getset, getset};
  if (methods != nullptr) slots[n++] = {Py_tp_methods, methods};
  slots[n++] = {Py_tp_new, slot_function(create)};
  slots[n++] = {Py_tp_repr, slot_function(repr)};
  slots[n++] = {Py_tp_richcompare, slot_function(record_richcompare<R>)};
  slots[n++] = {Py_tp_hash, slot_function(PyObject_HashNotImplemented)};
  slots[n++] = {Py_tp_dealloc, slot_function(record_dealloc<R>)};
  slots[n] = {0, nullptr};
  return slots;
}

// The slot table of a frozen record class with a constructor and replace()
// from `Args` and `Apply`, rendered by `Render`.
template <typename R, const ArgSpec* NewArgs, ApplyFields<R> Apply,
          std::string (*Render)(const R&)>
std::array<PyType_Slot, 8> record_class_slots(PyGetSetDef* getset, PyMethodDef* methods) {
  return frozen_class_slots<R>(getset, methods, record_new<R, NewArgs, Apply>,
                               record_repr<R, Render>);
}

namespace detail {

inline constexpr char kReplaceDocHead[] = "replace($self, *";
inline constexpr char kReplaceDocTail[] = ")\n--\n\nReturn a copy with the given fields replaced.";

constexpr std::size_t text_length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

// The length of the replace() docstring of `Names`: the head, ", {name}=None"
// per name, the tail.
template <const auto& Names>
constexpr std::size_t replace_doc_length() {
  std::size_t n = text_length(kReplaceDocHead) + text_length(kReplaceDocTail);
  for (const char* name : Names) n += 2 + text_length(name) + 5;
  return n;
}

template <const auto& Names>
constexpr std::array<char, replace_doc_length<Names>() + 1> make_replace_doc() {
  std::array<char, replace_doc_length<Names>() + 1> doc{};
  std::size_t at = 0;
  const auto put = [&](const char* text) {
    for (std::size_t i = 0; text[i] != '\0'; ++i) doc[at++] = text[i];
  };
  put(kReplaceDocHead);
  for (const char* name : Names) {
    put(", ");
    put(name);
    put("=None");
  }
  put(kReplaceDocTail);
  doc[at] = '\0';
  return doc;
}

}  // namespace detail

// The docstring of replace() for parameter names `Names`:
// "replace($self, *, a=None, b=None)\n--\n\nReturn a copy with the given
// fields replaced."
template <const auto& Names>
inline constexpr std::array<char, detail::replace_doc_length<Names>() + 1> kReplaceDoc =
    detail::make_replace_doc<Names>();

// The tables of a frozen record class with a constructor and replace():
// `Names` the parameter names (positional or keyword in the constructor,
// the first `Required` of them required; keyword-only in replace()),
// `Args` the conversion of each into its field (an ArgField table in the
// same order), `Getters` its properties (a RecordField table), `Render`
// its repr; replace() gets the docstring kReplaceDoc<Names>. The members
// only point at each other, so their order of initialisation does not
// matter; type creation reads them after every static is initialised.
template <typename R, const auto& Names, int Required, const auto& Args, const auto& Getters,
          std::string (*Render)(const R&)>
struct RecordClassTables {
  static constexpr ArgSpec kNewArgs = constructor_args<R>(Names, Required);
  static constexpr ArgSpec kReplaceArgs = replace_args<R>(Names);
  static constexpr ApplyFields<R> kApply = apply_fields<R, Names, Args>;
  static inline auto getset = getter_table(Getters);
  static inline auto methods =
      replace_method_table<R, &kReplaceArgs, kApply>(kReplaceDoc<Names>.data());
  static inline auto slots =
      record_class_slots<R, &kNewArgs, kApply, Render>(getset.data(), methods.data());
};

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_BINDING_RECORD_SLOTS_H_
