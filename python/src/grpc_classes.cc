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
// Rows follow kRequestFields; method is the only Required row, and the count 1 given to
// RecordClassTables below equals the number of Required rows at the front.
constexpr ArgField<GrpcRequest> kRequestArgs[] = {
    {ArgUse::Required, convert_member<&GrpcRequest::method, extract_text>},
    {ArgUse::Optional, convert_member<&GrpcRequest::metadata, extract_header_map>},
    {ArgUse::Optional, convert_member<&GrpcRequest::body, extract_body>},
};

// Only the method appears in the repr; metadata and body are left out.
std::string render_request(const GrpcRequest& request) {
  std::string text = "GrpcRequest(method=";
  protocol::append_quoted(request.method, &text);
  text += ")";
  return text;
}

// metadata and body share their docstrings with the other record classes.
constexpr RecordField<GrpcRequest> kRequestGetters[] = {
    {"method", read_text<&GrpcRequest::method>, "The method this request was made with."},
    {"metadata", read_headers<&GrpcRequest::metadata>, kMetadataDoc},
    {"body", read_copy<&GrpcRequest::body>, kBodyDoc},
};

using RequestTables = RecordClassTables<GrpcRequest, kRequestFields, 1, kRequestArgs,
                                        kRequestGetters, render_request>;

// ---- GrpcResponse ----

constexpr const char* kResponseFields[] = {"status_code", "status_message", "metadata", "body"};
// A default GrpcResponse record already holds what new_grpc_response gives
// for absent fields: status message "OK", empty metadata, a none body.
constexpr ArgField<GrpcResponse> kResponseArgs[] = {
    {ArgUse::Required, convert_member<&GrpcResponse::status_code, extract_u32>},
    {ArgUse::Optional, convert_member<&GrpcResponse::status_message, extract_text>},
    {ArgUse::Optional, convert_member<&GrpcResponse::metadata, extract_header_map>},
    {ArgUse::Optional, convert_member<&GrpcResponse::body, extract_body>},
};

// Example: status_code 14 renders through std::to_string as "status_code=14", followed by the
// quoted message; metadata and body are left out.
std::string render_response(const GrpcResponse& response) {
  std::string text = "GrpcResponse(status_code=" + std::to_string(response.status_code) +
                     ", status_message=";
  protocol::append_quoted(response.status_message, &text);
  text += ")";
  return text;
}

// PyLong_FromUnsignedLong takes unsigned long, which has at least 32 bits, so every u32 code
// converts without loss.
PyObject* read_response_status_code(const GrpcResponse& r) {
  return PyLong_FromUnsignedLong(r.status_code);
}

constexpr RecordField<GrpcResponse> kResponseGetters[] = {
    {"status_code", read_response_status_code, "The gRPC status code, 0 for OK."},
    {"status_message", read_text<&GrpcResponse::status_message>, "The gRPC status message."},
    {"metadata", read_headers<&GrpcResponse::metadata>, kMetadataDoc},
    {"body", read_copy<&GrpcResponse::body>, kBodyDoc},
};

using ResponseTables = RecordClassTables<GrpcResponse, kResponseFields, 1, kResponseArgs,
                                         kResponseGetters, render_response>;

// ---- GrpcInteraction ----

constexpr const char* kInteractionFields[] = {"request", "response", "recorded_at", "json_debug"};

// JSON conversion failures keep their own message and get no note.
bool convert_json_debug(PyObject* arg, GrpcInteraction* interaction) {
  protocol::JsonValue value;
  if (!json_value_from_python(arg, &value)) return false;
  interaction->json_debug = std::move(value);
  return true;
}
// The request, response and recorded_at rows come from exchange_arg_fields; the json_debug row
// given here is Optional, with convert_json_debug as its converter.
constexpr auto kInteractionArgs = exchange_arg_fields<GrpcInteraction>(
    ArgField<GrpcInteraction>{ArgUse::Optional, convert_json_debug, true});

// An empty json_debug reads as None; a present one is converted through json_value_to_python.
PyObject* read_interaction_json_debug(const GrpcInteraction& i) {
  if (!i.json_debug.has_value()) Py_RETURN_NONE;
  return json_value_to_python(*i.json_debug);
}

// json_debug comes first, followed by the three shared exchange getters taken by index; the
// declared size 4 must equal the number of rows.
constexpr std::array<RecordField<GrpcInteraction>, 4> kInteractionGetters = {{
    {"json_debug", read_interaction_json_debug,
     "A readable rendering of the protobuf payloads, when available."},
    exchange_getters<GrpcInteraction>()[0],
    exchange_getters<GrpcInteraction>()[1],
    exchange_getters<GrpcInteraction>()[2],
}};

using InteractionTables =
    RecordClassTables<GrpcInteraction, kInteractionFields, 3, kInteractionArgs, kInteractionGetters,
                      protocol::grpc_interaction_repr>;

}  // namespace

// The "\n--\n\n" after the first line marks it as the text signature that inspect.signature reads.
const ClassSpec kGrpcRequestClassSpec = record_class_spec<GrpcRequest>(
    "tavrolink._core.GrpcRequest", RequestTables::slots.data(),
    "GrpcRequest(method, metadata=None, body=None)\n--\n\n"
    "A recorded gRPC request, body held as the raw protobuf bytes.");

const ClassSpec kGrpcResponseClassSpec = record_class_spec<GrpcResponse>(
    "tavrolink._core.GrpcResponse", ResponseTables::slots.data(),
    "GrpcResponse(status_code, status_message=None, metadata=None, body=None)\n--\n\n"
    "A recorded gRPC response, with its status and trailing metadata.");

const ClassSpec kGrpcInteractionClassSpec = record_class_spec<GrpcInteraction>(
    "tavrolink._core.GrpcInteraction", InteractionTables::slots.data(),
    "GrpcInteraction(request, response, recorded_at, json_debug=None)\n--\n\n"
    "One recorded gRPC call, optionally with a readable `json_debug`.");

}  // namespace tavrolink::python
