// The Body class: one typed body (json, text, binary or none), frozen.
#include <optional>
#include <string_view>

#include "binding/args.h"
#include "binding/record_slots.h"
#include "protocol/repr.h"
#include "record_classes.h"

namespace tavrolink::python {
namespace {

using protocol::Body;
using protocol::BodyKind;

// Parameter names in binding order: slots[0] receives body_type and slots[1] receives content.
constexpr const char* kNewParameters[] = {"body_type", "content"};
// The 1 fits the signature Body(body_type, content=None), where only body_type lacks a default, so
// the content slot may arrive absent.
constexpr ArgSpec kNewArgs = constructor_args<Body>(kNewParameters, 1);

// Converts `content` into a body of the named type; absent content (or
// None) is refused for every type but none. Content failures are not named.
bool build_body(std::string_view type_name, PyObject* content, Body* body) {
  // An empty optional means the protocol knows no kind by this name, so Body('xml') raises
  // ValueError "unknown body type: xml".
  const std::optional<BodyKind> kind = protocol::body_kind_from_name(type_name);
  if (!kind) {
    set_error(PyExc_ValueError, std::string("unknown body type: ").append(type_name));
    return false;
  }
  // A none body is settled before content is looked at, so Body('none', b'x') succeeds and the
  // bytes are dropped.
  if (*kind == BodyKind::None) {
    *body = Body::none();
    return true;
  }
  // body_new passes nullptr when the content slot is absent, so any kind other than none fails
  // here with its own message.
  if (content == nullptr) {
    set_error(PyExc_ValueError, *kind == BodyKind::Json   ? "JSON body requires content"
                                : *kind == BodyKind::Text ? "text body requires content"
                                                          : "binary body requires content");
    return false;
  }
  // The kind is set before conversion, so a failed conversion leaves a body of this kind with
  // partial data; body_new discards it because false comes back.
  body->kind = *kind;
  // The kind picks the storage that is filled: the data buffer for binary and text, the json value
  // for JSON.
  switch (*kind) {
    case BodyKind::Binary: return extract_bytes(content, &body->mutable_data());
    case BodyKind::Text: return extract_text(content, &body->mutable_data());
    case BodyKind::Json: return json_value_from_python(content, &body->mutable_json());
    case BodyKind::None: break;
  }
  // Reached only for a kind outside the listed enumerators, since every handled case returns
  // above.
  internal_fault("unknown body kind " + std::to_string(static_cast<int>(*kind)));
}

// The requested type is ignored; the result is whatever wrap_record builds around the finished
// Body record.
PyObject* body_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) {
  return entry_guard([&]() -> PyObject* {
    PyObject* slots[kMaxParameters];
    if (!bind_tuple(kNewArgs, args, kwargs, slots)) return nullptr;
    std::string_view type_name;
    // named attaches "body_type" to a conversion failure, so a non-text type name is reported
    // against that argument.
    if (!named(extract_text_view(slots[0], &type_name), "body_type")) return nullptr;
    Body body;
    if (!build_body(type_name, is_absent(slots[1]) ? nullptr : slots[1], &body)) return nullptr;
    return wrap_record(std::move(body));
  });
}

// An empty name from the protocol means the kind is unknown, which is an internal fault rather
// than a caller error.
std::string_view kind_name(BodyKind kind) {
  const std::string_view name = protocol::body_kind_name(kind);
  if (name.empty()) internal_fault("unknown body kind " + std::to_string(static_cast<int>(kind)));
  return name;
}

PyObject* read_body_type(const Body& body) { return text_to_str(kind_name(body.kind)); }

// Each call builds a new Python object from the stored data, so two reads of content do not return
// the same object.
PyObject* read_content(const Body& body) {
  switch (body.kind) {
    case BodyKind::Json:
      return json_value_to_python(body.json());
    case BodyKind::Text:
      return text_to_str(body.data());
    case BodyKind::Binary:
      // The bytes are copied out of the body's data buffer into a new bytes object of the same
      // length.
      return PyBytes_FromStringAndSize(body.data().data(), static_cast<Py_ssize_t>(body.data().size()));
    case BodyKind::None:
      Py_RETURN_NONE;
  }
  internal_fault("unknown body kind " + std::to_string(static_cast<int>(body.kind)));
}

PyObject* body_repr_slot(PyObject* self) {
  return entry_guard([&] { return text_to_str(protocol::body_repr(record_of<Body>(self))); });
}

// Only readers are listed and no setters, so both attributes are read-only on the frozen class.
constexpr RecordField<Body> kGetters[] = {
    {"body_type", read_body_type, "Which of `json`, `text`, `binary`, or `none` this body holds."},
    {"content", read_content, "The body's value: parsed JSON, a string, bytes, or `None`."},
};
// kSlots points into this table's data, so it must live as long as the class; both are
// namespace-scope objects.
auto kGetSet = getter_table(kGetters);

// No methods: a Body offers no replace().
const auto kSlots = frozen_class_slots<Body>(kGetSet.data(), nullptr, body_new, body_repr_slot);

}  // namespace

// The text before "--" is the signature Python reports for the constructor; the text after the
// blank line is the class docstring.
const ClassSpec kBodyClassSpec = record_class_spec<Body>(
    "tavrolink._core.Body", kSlots.data(),
    "Body(body_type, content=None)\n--\n\n"
    "A request or response body, typed as `json`, `text`, `binary`, or `none`.");

}  // namespace tavrolink::python
