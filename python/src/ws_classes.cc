// The WebSocket record classes: WsFrame and WsInteraction, frozen,
// compared by value.
#include <string>

#include "binding/args.h"
#include "binding/record_slots.h"
#include "protocol/repr.h"
#include "record_classes.h"

namespace tavrolink::python {
namespace {

using protocol::WsFrame;
using protocol::WsInteraction;

// ---- WsFrame ----

constexpr const char* kFrameFields[] = {"direction", "frame_type", "body", "offset_ms"};
constexpr ArgSpec kFrameNewArgs = constructor_args<WsFrame>(kFrameFields, 3);
constexpr ArgSpec kFrameReplaceArgs = replace_args<WsFrame>(kFrameFields);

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

constexpr RecordField<WsFrame> kFrameGetters[] = {
    {"direction", read_frame_direction,
     "`send` for a frame this side sent, `recv` for one it received."},
    {"frame_type", read_frame_type, "`text` or `binary`."},
    {"body", read_frame_body, "The body, as recorded."},
    {"offset_ms", read_frame_offset,
     "Milliseconds after the connection opened that this frame moved."},
};
auto kFrameGetSet = getter_table(kFrameGetters);

auto kFrameMethods = replace_method_table<WsFrame, &kFrameReplaceArgs, apply_frame>(
    "replace($self, *, direction=None, frame_type=None, body=None, offset_ms=None)"
    "\n--\n\nReturn a copy with the given fields replaced.");

const auto kFrameSlots = record_class_slots<WsFrame, &kFrameNewArgs, apply_frame, render_frame>(
    kFrameGetSet.data(), kFrameMethods.data());

// ---- WsInteraction ----

constexpr const char* kInteractionFields[] = {"uri", "headers", "frames", "recorded_at"};
constexpr ArgSpec kInteractionNewArgs = constructor_args<WsInteraction>(kInteractionFields, 1);
constexpr ArgSpec kInteractionReplaceArgs = replace_args<WsInteraction>(kInteractionFields);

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

constexpr RecordField<WsInteraction> kInteractionGetters[] = {
    {"uri", read_interaction_uri,
     "The URI, as recorded - filtered query parameters already replaced."},
    {"headers", read_interaction_headers,
     "Headers, each name mapped to the list of values sent under it."},
    {"frames", read_interaction_frames, "Every frame on the connection, in order."},
    {"recorded_at", read_interaction_recorded_at, "When this was recorded, ISO 8601."},
};
auto kInteractionGetSet = getter_table(kInteractionGetters);

auto kInteractionMethods =
    replace_method_table<WsInteraction, &kInteractionReplaceArgs, apply_interaction>(
        "replace($self, *, uri=None, headers=None, frames=None, recorded_at=None)"
        "\n--\n\nReturn a copy with the given fields replaced.");

const auto kInteractionSlots =
    record_class_slots<WsInteraction, &kInteractionNewArgs, apply_interaction, render_interaction>(
        kInteractionGetSet.data(), kInteractionMethods.data());

}  // namespace

const ClassSpec kWsFrameClassSpec = record_class_spec<WsFrame>(
    "tavrolink._core.WsFrame", kFrameSlots.data(),
    "WsFrame(direction, frame_type, body, offset_ms=0)\n--\n\n"
    "A single WebSocket frame, with the offset it arrived at.");

const ClassSpec kWsInteractionClassSpec = record_class_spec<WsInteraction>(
    "tavrolink._core.WsInteraction", kInteractionSlots.data(),
    "WsInteraction(uri, headers=None, frames=None, recorded_at=None)\n--\n\n"
    "One recorded WebSocket connection and every frame on it.");

}  // namespace tavrolink::python
