// The gRPC record classes: GrpcRequest, GrpcResponse and GrpcInteraction,
// frozen, compared by value.
#include <string>

#include "binding/args.h"
#include "binding/record_slots.h"
#include "protocol/repr.h"
#include "record_classes.h"

namespace tavrolink::python {
namespace {

using protocol::GrpcInteraction;
using protocol::GrpcRequest;
using protocol::GrpcResponse;

// ---- GrpcRequest ----

constexpr const char* kRequestFields[] = {"method", "metadata", "body"};
constexpr ArgSpec kRequestNewArgs = constructor_args<GrpcRequest>(kRequestFields, 1);
constexpr ArgSpec kRequestReplaceArgs = replace_args<GrpcRequest>(kRequestFields);

bool apply_request(PyObject* const* slots, GrpcRequest* request, bool constructing) {
  if (should_convert(slots[0], true, constructing) &&
      !named(extract_text(slots[0], &request->method), "method")) {
    return false;
  }
  if (!is_absent(slots[1]) &&
      !named(extract_header_map(slots[1], &request->metadata), "metadata")) {
    return false;
  }
  if (!is_absent(slots[2]) && !named(extract_body(slots[2], &request->body), "body")) {
    return false;
  }
  return true;
}

std::string render_request(const GrpcRequest& request) {
  std::string text = "GrpcRequest(method=";
  protocol::append_quoted(request.method, &text);
  text += ")";
  return text;
}

PyObject* read_request_method(const GrpcRequest& r) { return text_to_str(r.method); }
PyObject* read_request_metadata(const GrpcRequest& r) { return header_map_to_dict(r.metadata); }
PyObject* read_request_body(const GrpcRequest& r) { return wrap_copy(r.body); }

constexpr RecordField<GrpcRequest> kRequestGetters[] = {
    {"method", read_request_method, "The method this request was made with."},
    {"metadata", read_request_metadata,
     "Metadata, each name mapped to the list of values sent under it."},
    {"body", read_request_body, "The body, as recorded."},
};
auto kRequestGetSet = getter_table(kRequestGetters);

auto kRequestMethods = replace_method_table<GrpcRequest, &kRequestReplaceArgs, apply_request>(
    "replace($self, *, method=None, metadata=None, body=None)"
    "\n--\n\nReturn a copy with the given fields replaced.");

const auto kRequestSlots =
    record_class_slots<GrpcRequest, &kRequestNewArgs, apply_request, render_request>(
        kRequestGetSet.data(), kRequestMethods.data());

// ---- GrpcResponse ----

constexpr const char* kResponseFields[] = {"status_code", "status_message", "metadata", "body"};
constexpr ArgSpec kResponseNewArgs = constructor_args<GrpcResponse>(kResponseFields, 1);
constexpr ArgSpec kResponseReplaceArgs = replace_args<GrpcResponse>(kResponseFields);

// A default GrpcResponse record already holds what new_grpc_response gives
// for absent fields: status message "OK", empty metadata, a none body.
bool apply_response(PyObject* const* slots, GrpcResponse* response, bool constructing) {
  if (should_convert(slots[0], true, constructing) &&
      !named(extract_u32(slots[0], &response->status_code), "status_code")) {
    return false;
  }
  if (!is_absent(slots[1]) &&
      !named(extract_text(slots[1], &response->status_message), "status_message")) {
    return false;
  }
  if (!is_absent(slots[2]) &&
      !named(extract_header_map(slots[2], &response->metadata), "metadata")) {
    return false;
  }
  if (!is_absent(slots[3]) && !named(extract_body(slots[3], &response->body), "body")) {
    return false;
  }
  return true;
}

std::string render_response(const GrpcResponse& response) {
  std::string text = "GrpcResponse(status_code=" + std::to_string(response.status_code) +
                     ", status_message=";
  protocol::append_quoted(response.status_message, &text);
  text += ")";
  return text;
}

PyObject* read_response_status_code(const GrpcResponse& r) {
  return PyLong_FromUnsignedLong(r.status_code);
}
PyObject* read_response_status_message(const GrpcResponse& r) {
  return text_to_str(r.status_message);
}
PyObject* read_response_metadata(const GrpcResponse& r) { return header_map_to_dict(r.metadata); }
PyObject* read_response_body(const GrpcResponse& r) { return wrap_copy(r.body); }

constexpr RecordField<GrpcResponse> kResponseGetters[] = {
    {"status_code", read_response_status_code, "The gRPC status code, 0 for OK."},
    {"status_message", read_response_status_message, "The gRPC status message."},
    {"metadata", read_response_metadata,
     "Metadata, each name mapped to the list of values sent under it."},
    {"body", read_response_body, "The body, as recorded."},
};
auto kResponseGetSet = getter_table(kResponseGetters);

auto kResponseMethods = replace_method_table<GrpcResponse, &kResponseReplaceArgs, apply_response>(
    "replace($self, *, status_code=None, status_message=None, metadata=None, body=None)"
    "\n--\n\nReturn a copy with the given fields replaced.");

const auto kResponseSlots =
    record_class_slots<GrpcResponse, &kResponseNewArgs, apply_response, render_response>(
        kResponseGetSet.data(), kResponseMethods.data());

// ---- GrpcInteraction ----

constexpr const char* kInteractionFields[] = {"request", "response", "recorded_at", "json_debug"};
constexpr ArgSpec kInteractionNewArgs = constructor_args<GrpcInteraction>(kInteractionFields, 3);
constexpr ArgSpec kInteractionReplaceArgs = replace_args<GrpcInteraction>(kInteractionFields);

bool apply_interaction(PyObject* const* slots, GrpcInteraction* interaction, bool constructing) {
  if (should_convert(slots[0], true, constructing) &&
      !named(copy_record_from_python(slots[0], &interaction->request), "request")) {
    return false;
  }
  if (should_convert(slots[1], true, constructing) &&
      !named(copy_record_from_python(slots[1], &interaction->response), "response")) {
    return false;
  }
  if (should_convert(slots[2], true, constructing) &&
      !named(extract_text(slots[2], &interaction->recorded_at), "recorded_at")) {
    return false;
  }
  if (!is_absent(slots[3])) {
    // JSON conversion failures keep their own message and get no note.
    protocol::JsonValue value;
    if (!json_value_from_python(slots[3], &value)) return false;
    interaction->json_debug = std::move(value);
  }
  return true;
}

PyObject* read_interaction_json_debug(const GrpcInteraction& i) {
  if (!i.json_debug.has_value()) Py_RETURN_NONE;
  return json_value_to_python(*i.json_debug);
}
PyObject* read_interaction_request(const GrpcInteraction& i) { return wrap_copy(i.request); }
PyObject* read_interaction_response(const GrpcInteraction& i) { return wrap_copy(i.response); }
PyObject* read_interaction_recorded_at(const GrpcInteraction& i) {
  return text_to_str(i.recorded_at);
}

constexpr RecordField<GrpcInteraction> kInteractionGetters[] = {
    {"json_debug", read_interaction_json_debug,
     "A readable rendering of the protobuf payloads, when available."},
    {"request", read_interaction_request, "The request side of this interaction."},
    {"response", read_interaction_response, "The response side of this interaction."},
    {"recorded_at", read_interaction_recorded_at, "When this was recorded, ISO 8601."},
};
auto kInteractionGetSet = getter_table(kInteractionGetters);

auto kInteractionMethods =
    replace_method_table<GrpcInteraction, &kInteractionReplaceArgs, apply_interaction>(
        "replace($self, *, request=None, response=None, recorded_at=None, json_debug=None)"
        "\n--\n\nReturn a copy with the given fields replaced.");

const auto kInteractionSlots =
    record_class_slots<GrpcInteraction, &kInteractionNewArgs, apply_interaction,
                       protocol::grpc_interaction_repr>(
        kInteractionGetSet.data(), kInteractionMethods.data());

}  // namespace

const ClassSpec kGrpcRequestClassSpec = record_class_spec<GrpcRequest>(
    "tavrolink._core.GrpcRequest", kRequestSlots.data(),
    "GrpcRequest(method, metadata=None, body=None)\n--\n\n"
    "A recorded gRPC request, body held as the raw protobuf bytes.");

const ClassSpec kGrpcResponseClassSpec = record_class_spec<GrpcResponse>(
    "tavrolink._core.GrpcResponse", kResponseSlots.data(),
    "GrpcResponse(status_code, status_message=None, metadata=None, body=None)\n--\n\n"
    "A recorded gRPC response, with its status and trailing metadata.");

const ClassSpec kGrpcInteractionClassSpec = record_class_spec<GrpcInteraction>(
    "tavrolink._core.GrpcInteraction", kInteractionSlots.data(),
    "GrpcInteraction(request, response, recorded_at, json_debug=None)\n--\n\n"
    "One recorded gRPC call, optionally with a readable `json_debug`.");

}  // namespace tavrolink::python
