// The gRPC record classes: GrpcRequest, GrpcResponse and GrpcInteraction,
// frozen, compared by value.
#include <string>

#include "binding/args.h"
#include "protocol/repr.h"
#include "record_classes.h"

namespace tavrolink::python {
namespace {

using protocol::GrpcInteraction;
using protocol::GrpcRequest;
using protocol::GrpcResponse;

// ---- GrpcRequest ----

constexpr const char* kRequestFields[] = {"method", "metadata", "body"};
constexpr ArgSpec kRequestNewArgs = {"GrpcRequest", "__new__", kRequestFields, 3, 1, nullptr, 0};
constexpr ArgSpec kRequestReplaceArgs = {"GrpcRequest", "replace", nullptr, 0, 0, kRequestFields, 3};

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

PyGetSetDef kRequestGetSet[] = {
    {"method", record_getter<GrpcRequest, read_request_method>, nullptr,
     "The method this request was made with.", nullptr},
    {"metadata", record_getter<GrpcRequest, read_request_metadata>, nullptr,
     "Metadata, each name mapped to the list of values sent under it.", nullptr},
    {"body", record_getter<GrpcRequest, read_request_body>, nullptr, "The body, as recorded.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kRequestMethods[] = {
    {"replace",
     method_function(record_replace<GrpcRequest, &kRequestReplaceArgs, apply_request>),
     METH_FASTCALL | METH_KEYWORDS,
     "replace($self, *, method=None, metadata=None, body=None)"
     "\n--\n\nReturn a copy with the given fields replaced."},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kRequestSlots[] = {
    {Py_tp_getset, kRequestGetSet},
    {Py_tp_methods, kRequestMethods},
    {Py_tp_new, slot_function(record_new<GrpcRequest, &kRequestNewArgs, apply_request>)},
    {Py_tp_repr, slot_function(record_repr<GrpcRequest, render_request>)},
    {Py_tp_richcompare, slot_function(record_richcompare<GrpcRequest>)},
    {Py_tp_hash, slot_function(PyObject_HashNotImplemented)},
    {Py_tp_dealloc, slot_function(record_dealloc<GrpcRequest>)},
    {0, nullptr},
};

// ---- GrpcResponse ----

constexpr const char* kResponseFields[] = {"status_code", "status_message", "metadata", "body"};
constexpr ArgSpec kResponseNewArgs = {"GrpcResponse", "__new__", kResponseFields, 4, 1, nullptr, 0};
constexpr ArgSpec kResponseReplaceArgs = {"GrpcResponse", "replace", nullptr, 0, 0,
                                          kResponseFields, 4};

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

PyGetSetDef kResponseGetSet[] = {
    {"status_code", record_getter<GrpcResponse, read_response_status_code>, nullptr,
     "The gRPC status code, 0 for OK.", nullptr},
    {"status_message", record_getter<GrpcResponse, read_response_status_message>, nullptr,
     "The gRPC status message.", nullptr},
    {"metadata", record_getter<GrpcResponse, read_response_metadata>, nullptr,
     "Metadata, each name mapped to the list of values sent under it.", nullptr},
    {"body", record_getter<GrpcResponse, read_response_body>, nullptr, "The body, as recorded.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kResponseMethods[] = {
    {"replace",
     method_function(record_replace<GrpcResponse, &kResponseReplaceArgs, apply_response>),
     METH_FASTCALL | METH_KEYWORDS,
     "replace($self, *, status_code=None, status_message=None, metadata=None, body=None)"
     "\n--\n\nReturn a copy with the given fields replaced."},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kResponseSlots[] = {
    {Py_tp_getset, kResponseGetSet},
    {Py_tp_methods, kResponseMethods},
    {Py_tp_new, slot_function(record_new<GrpcResponse, &kResponseNewArgs, apply_response>)},
    {Py_tp_repr, slot_function(record_repr<GrpcResponse, render_response>)},
    {Py_tp_richcompare, slot_function(record_richcompare<GrpcResponse>)},
    {Py_tp_hash, slot_function(PyObject_HashNotImplemented)},
    {Py_tp_dealloc, slot_function(record_dealloc<GrpcResponse>)},
    {0, nullptr},
};

// ---- GrpcInteraction ----

constexpr const char* kInteractionFields[] = {"request", "response", "recorded_at", "json_debug"};
constexpr ArgSpec kInteractionNewArgs = {"GrpcInteraction", "__new__", kInteractionFields,
                                         4, 3, nullptr, 0};
constexpr ArgSpec kInteractionReplaceArgs = {"GrpcInteraction", "replace", nullptr, 0, 0,
                                             kInteractionFields, 4};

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

PyGetSetDef kInteractionGetSet[] = {
    {"json_debug", record_getter<GrpcInteraction, read_interaction_json_debug>, nullptr,
     "A readable rendering of the protobuf payloads, when available.", nullptr},
    {"request", record_getter<GrpcInteraction, read_interaction_request>, nullptr,
     "The request side of this interaction.", nullptr},
    {"response", record_getter<GrpcInteraction, read_interaction_response>, nullptr,
     "The response side of this interaction.", nullptr},
    {"recorded_at", record_getter<GrpcInteraction, read_interaction_recorded_at>, nullptr,
     "When this was recorded, ISO 8601.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kInteractionMethods[] = {
    {"replace",
     method_function(
         record_replace<GrpcInteraction, &kInteractionReplaceArgs, apply_interaction>),
     METH_FASTCALL | METH_KEYWORDS,
     "replace($self, *, request=None, response=None, recorded_at=None, json_debug=None)"
     "\n--\n\nReturn a copy with the given fields replaced."},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kInteractionSlots[] = {
    {Py_tp_getset, kInteractionGetSet},
    {Py_tp_methods, kInteractionMethods},
    {Py_tp_new,
     slot_function(record_new<GrpcInteraction, &kInteractionNewArgs, apply_interaction>)},
    {Py_tp_repr, slot_function(record_repr<GrpcInteraction, protocol::grpc_interaction_repr>)},
    {Py_tp_richcompare, slot_function(record_richcompare<GrpcInteraction>)},
    {Py_tp_hash, slot_function(PyObject_HashNotImplemented)},
    {Py_tp_dealloc, slot_function(record_dealloc<GrpcInteraction>)},
    {0, nullptr},
};

}  // namespace

const ClassSpec kGrpcRequestClassSpec = {
    "tavrolink._core.GrpcRequest",
    "GrpcRequest",
    "GrpcRequest(method, metadata=None, body=None)\n--\n\n"
    "A recorded gRPC request, body held as the raw protobuf bytes.",
    sizeof(ObjectOf<GrpcRequest>),
    kRequestSlots,
};

const ClassSpec kGrpcResponseClassSpec = {
    "tavrolink._core.GrpcResponse",
    "GrpcResponse",
    "GrpcResponse(status_code, status_message=None, metadata=None, body=None)\n--\n\n"
    "A recorded gRPC response, with its status and trailing metadata.",
    sizeof(ObjectOf<GrpcResponse>),
    kResponseSlots,
};

const ClassSpec kGrpcInteractionClassSpec = {
    "tavrolink._core.GrpcInteraction",
    "GrpcInteraction",
    "GrpcInteraction(request, response, recorded_at, json_debug=None)\n--\n\n"
    "One recorded gRPC call, optionally with a readable `json_debug`.",
    sizeof(ObjectOf<GrpcInteraction>),
    kInteractionSlots,
};

}  // namespace tavrolink::python
