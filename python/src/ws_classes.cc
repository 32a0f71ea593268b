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
// The constructor converts any given offset, None included (and so refuses
// None); replace keeps the offset for None.
constexpr ArgField<WsFrame> kFrameArgs[] = {
    {ArgUse::Required, convert_member<&WsFrame::direction, extract_text>},
    {ArgUse::Required, convert_member<&WsFrame::frame_type, extract_text>},
    {ArgUse::Required, convert_member<&WsFrame::body, extract_body>},
    {ArgUse::Given, convert_member<&WsFrame::offset_ms, extract_u64>},
};

// The body is left out of the repr. For direction "send", frame_type "text" and offset 120 this
// gives WsFrame(direction=…, frame_type=…, offset_ms=120), with both strings quoted by
// append_quoted.
std::string render_frame(const WsFrame& frame) {
  std::string text = "WsFrame(direction=";
  protocol::append_quoted(frame.direction, &text);
  text += ", frame_type=";
  protocol::append_quoted(frame.frame_type, &text);
  text += ", offset_ms=" + std::to_string(frame.offset_ms) + ")";
  return text;
}

// offset_ms is an unsigned 64-bit field, so it is read with PyLong_FromUnsignedLongLong to keep
// its full range, where a text or copy reader cannot serve.
PyObject* read_frame_offset(const WsFrame& f) { return PyLong_FromUnsignedLongLong(f.offset_ms); }

// The getters follow the order of kFrameFields. The 3 given to FrameTables matches the three
// Required entries of kFrameArgs.
constexpr RecordField<WsFrame> kFrameGetters[] = {
    {"direction", read_text<&WsFrame::direction>,
     "`send` for a frame this side sent, `recv` for one it received."},
    {"frame_type", read_text<&WsFrame::frame_type>, "`text` or `binary`."},
    {"body", read_copy<&WsFrame::body>, kBodyDoc},
    {"offset_ms", read_frame_offset,
     "Milliseconds after the connection opened that this frame moved."},
};

using FrameTables = RecordClassTables<WsFrame, kFrameFields, 3, kFrameArgs,
                                      kFrameGetters, render_frame>;

// ---- WsInteraction ----

constexpr const char* kInteractionFields[] = {"uri", "headers", "frames", "recorded_at"};
// A default WsInteraction record already holds what new_ws_interaction
// gives for absent fields: no headers, no frames, an empty recorded_at.
// The frame list conversion names its failures "frames" itself.
constexpr ArgField<WsInteraction> kInteractionArgs[] = {
    {ArgUse::Required, convert_member<&WsInteraction::uri, extract_text>},
    {ArgUse::Optional, convert_member<&WsInteraction::headers, extract_header_map>},
    {ArgUse::Optional, convert_member<&WsInteraction::frames, extract_frame_list>, true},
    {ArgUse::Optional, convert_member<&WsInteraction::recorded_at, extract_text>},
};

// Only the URI and the number of frames are shown. An interaction with two frames ends in ",
// frames=2)", and its headers and frame bodies stay out of the text.
std::string render_interaction(const WsInteraction& interaction) {
  std::string text = "WsInteraction(uri=";
  protocol::append_quoted(interaction.uri, &text);
  text += ", frames=" + std::to_string(interaction.frames.size()) + ")";
  return text;
}

// Each frame object shares the interaction's record through the owner pointer instead of holding a
// copy. A new list is built on every read of the property.
PyObject* read_interaction_frames(const std::shared_ptr<const WsInteraction>& i) {
  return part_list_to_list(i, i->frames);
}

// The getters are in the order of kInteractionFields. The 1 given to InteractionTables matches
// uri, the only Required argument.
constexpr RecordField<WsInteraction> kInteractionGetters[] = {
    {"uri", read_text<&WsInteraction::uri>, kRecordedUriDoc},
    {"headers", read_headers<&WsInteraction::headers>, kHeadersDoc},
    {"frames", read_interaction_frames, "Every frame on the connection, in order."},
    {"recorded_at", read_text<&WsInteraction::recorded_at>, kRecordedAtDoc},
};

using InteractionTables = RecordClassTables<WsInteraction, kInteractionFields, 1,
                                            kInteractionArgs, kInteractionGetters,
                                            render_interaction>;

}  // namespace

// The docstring's offset_ms=0 holds because the offset is converted only when given, so an omitted
// offset keeps the record's own value.
const ClassSpec kWsFrameClassSpec = record_class_spec<WsFrame>(
    "tavrolink._core.WsFrame", FrameTables::slots.data(),
    "WsFrame(direction, frame_type, body, offset_ms=0)\n--\n\n"
    "A single WebSocket frame, with the offset it arrived at.");

const ClassSpec kWsInteractionClassSpec = record_class_spec<WsInteraction>(
    "tavrolink._core.WsInteraction", InteractionTables::slots.data(),
    "WsInteraction(uri, headers=None, frames=None, recorded_at=None)\n--\n\n"
    "One recorded WebSocket connection and every frame on it.");

}  // namespace tavrolink::python
