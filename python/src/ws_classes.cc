// The WebSocket record classes: WsFrame and WsInteraction, frozen,
// compared by value.
#include <string>

#include "binding/args.h"
#include "protocol/repr.h"
#include "record_classes.h"

namespace tavrolink::python {
namespace {

using protocol::WsFrame;
using protocol::WsInteraction;

// ---- WsFrame ----

constexpr const char* kFrameFields[] = {"direction", "frame_type", "body", "offset_ms"};
constexpr ArgSpec kFrameNewArgs = {"WsFrame", "__new__", kFrameFields, 4, 3, nullptr, 0};
constexpr ArgSpec kFrameReplaceArgs = {"WsFrame", "replace", nullptr, 0, 0, kFrameFields, 4};

bool apply_frame(PyObject* const* slots, WsFrame* frame, bool constructing) {
  if (should_convert(slots[0], true, constructing) &&
      !named(extract_text(slots[0], &frame->direction), "direction")) {
    return false;
  }
  if (should_convert(slots[1], true, constructing) &&
      !named(extract_text(slots[1], &frame->frame_type), "frame_type")) {
    return false;
  }
  if (should_convert(slots[2], true, constructing) &&
      !named(extract_body(slots[2], &frame->body), "body")) {
    return false;
  }
  // The constructor converts any given offset, None included (and so
  // refuses None); replace keeps the offset for None.
  bool convert_offset = constructing ? slots[3] != nullptr : !is_absent(slots[3]);
  if (convert_offset && !named(extract_u64(slots[3], &frame->offset_ms), "offset_ms")) {
    return false;
  }
  return true;
}

std::string render_frame(const WsFrame& frame) {
  std::string text = "WsFrame(direction=";
  protocol::append_quoted(frame.direction, &text);
  text += ", frame_type=";
  protocol::append_quoted(frame.frame_type, &text);
  text += ", offset_ms=" + std::to_string(frame.offset_ms) + ")";
  return text;
}

PyObject* read_frame_direction(const WsFrame& f) { return text_to_str(f.direction); }
PyObject* read_frame_type(const WsFrame& f) { return text_to_str(f.frame_type); }
PyObject* read_frame_body(const WsFrame& f) { return wrap_copy(f.body); }
PyObject* read_frame_offset(const WsFrame& f) { return PyLong_FromUnsignedLongLong(f.offset_ms); }

PyGetSetDef kFrameGetSet[] = {
    {"direction", record_getter<WsFrame, read_frame_direction>, nullptr,
     "`send` for a frame this side sent, `recv` for one it received.", nullptr},
    {"frame_type", record_getter<WsFrame, read_frame_type>, nullptr, "`text` or `binary`.",
     nullptr},
    {"body", record_getter<WsFrame, read_frame_body>, nullptr, "The body, as recorded.", nullptr},
    {"offset_ms", record_getter<WsFrame, read_frame_offset>, nullptr,
     "Milliseconds after the connection opened that this frame moved.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kFrameMethods[] = {
    {"replace", method_function(record_replace<WsFrame, &kFrameReplaceArgs, apply_frame>),
     METH_FASTCALL | METH_KEYWORDS,
     "replace($self, *, direction=None, frame_type=None, body=None, offset_ms=None)"
     "\n--\n\nReturn a copy with the given fields replaced."},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kFrameSlots[] = {
    {Py_tp_getset, kFrameGetSet},
    {Py_tp_methods, kFrameMethods},
    {Py_tp_new, slot_function(record_new<WsFrame, &kFrameNewArgs, apply_frame>)},
    {Py_tp_repr, slot_function(record_repr<WsFrame, render_frame>)},
    {Py_tp_richcompare, slot_function(record_richcompare<WsFrame>)},
    {Py_tp_hash, slot_function(PyObject_HashNotImplemented)},
    {Py_tp_dealloc, slot_function(record_dealloc<WsFrame>)},
    {0, nullptr},
};

// ---- WsInteraction ----

constexpr const char* kInteractionFields[] = {"uri", "headers", "frames", "recorded_at"};
constexpr ArgSpec kInteractionNewArgs = {"WsInteraction", "__new__", kInteractionFields,
                                         4, 1, nullptr, 0};
constexpr ArgSpec kInteractionReplaceArgs = {"WsInteraction", "replace", nullptr, 0, 0,
                                             kInteractionFields, 4};

// A default WsInteraction record already holds what new_ws_interaction
// gives for absent fields: no headers, no frames, an empty recorded_at.
bool apply_interaction(PyObject* const* slots, WsInteraction* interaction, bool constructing) {
  if (should_convert(slots[0], true, constructing) &&
      !named(extract_text(slots[0], &interaction->uri), "uri")) {
    return false;
  }
  if (!is_absent(slots[1]) &&
      !named(extract_header_map(slots[1], &interaction->headers), "headers")) {
    return false;
  }
  if (!is_absent(slots[2]) && !extract_frame_list(slots[2], &interaction->frames)) {
    return false;  // named "frames" by the list conversion
  }
  if (!is_absent(slots[3]) &&
      !named(extract_text(slots[3], &interaction->recorded_at), "recorded_at")) {
    return false;
  }
  return true;
}

std::string render_interaction(const WsInteraction& interaction) {
  std::string text = "WsInteraction(uri=";
  protocol::append_quoted(interaction.uri, &text);
  text += ", frames=" + std::to_string(interaction.frames.size()) + ")";
  return text;
}

PyObject* read_interaction_uri(const WsInteraction& i) { return text_to_str(i.uri); }
PyObject* read_interaction_headers(const WsInteraction& i) { return header_map_to_dict(i.headers); }
PyObject* read_interaction_frames(const WsInteraction& i) { return record_list_to_list(i.frames); }
PyObject* read_interaction_recorded_at(const WsInteraction& i) {
  return text_to_str(i.recorded_at);
}

PyGetSetDef kInteractionGetSet[] = {
    {"uri", record_getter<WsInteraction, read_interaction_uri>, nullptr,
     "The URI, as recorded - filtered query parameters already replaced.", nullptr},
    {"headers", record_getter<WsInteraction, read_interaction_headers>, nullptr,
     "Headers, each name mapped to the list of values sent under it.", nullptr},
    {"frames", record_getter<WsInteraction, read_interaction_frames>, nullptr,
     "Every frame on the connection, in order.", nullptr},
    {"recorded_at", record_getter<WsInteraction, read_interaction_recorded_at>, nullptr,
     "When this was recorded, ISO 8601.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kInteractionMethods[] = {
    {"replace",
     method_function(record_replace<WsInteraction, &kInteractionReplaceArgs, apply_interaction>),
     METH_FASTCALL | METH_KEYWORDS,
     "replace($self, *, uri=None, headers=None, frames=None, recorded_at=None)"
     "\n--\n\nReturn a copy with the given fields replaced."},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kInteractionSlots[] = {
    {Py_tp_getset, kInteractionGetSet},
    {Py_tp_methods, kInteractionMethods},
    {Py_tp_new,
     slot_function(record_new<WsInteraction, &kInteractionNewArgs, apply_interaction>)},
    {Py_tp_repr, slot_function(record_repr<WsInteraction, render_interaction>)},
    {Py_tp_richcompare, slot_function(record_richcompare<WsInteraction>)},
    {Py_tp_hash, slot_function(PyObject_HashNotImplemented)},
    {Py_tp_dealloc, slot_function(record_dealloc<WsInteraction>)},
    {0, nullptr},
};

}  // namespace

const ClassSpec kWsFrameClassSpec = {
    "tavrolink._core.WsFrame",
    "WsFrame",
    "WsFrame(direction, frame_type, body, offset_ms=0)\n--\n\n"
    "A single WebSocket frame, with the offset it arrived at.",
    sizeof(ObjectOf<WsFrame>),
    kFrameSlots,
};

const ClassSpec kWsInteractionClassSpec = {
    "tavrolink._core.WsInteraction",
    "WsInteraction",
    "WsInteraction(uri, headers=None, frames=None, recorded_at=None)\n--\n\n"
    "One recorded WebSocket connection and every frame on it.",
    sizeof(ObjectOf<WsInteraction>),
    kInteractionSlots,
};

}  // namespace tavrolink::python
