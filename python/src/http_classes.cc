// The HTTP record classes: HttpRequest, HttpResponse and HttpInteraction,
// frozen, compared by value.
#include <iterator>
#include <string>

#include "binding/args.h"
#include "binding/record_slots.h"
#include "protocol/repr.h"
#include "record_classes.h"

namespace tavrolink::python {
namespace {

using protocol::HttpInteraction;
using protocol::HttpRequest;
using protocol::HttpResponse;

// ---- HttpRequest ----

constexpr const char* kRequestFields[] = {"method", "uri", "headers", "body"};
// method and uri are both Required, matching the count 2 given to RecordClassTables below.
constexpr ArgField<HttpRequest> kRequestArgs[] = {
    {ArgUse::Required, convert_member<&HttpRequest::method, extract_text>},
    {ArgUse::Required, convert_member<&HttpRequest::uri, extract_text>},
    {ArgUse::Optional, convert_member<&HttpRequest::headers, extract_header_map>},
    {ArgUse::Optional, convert_member<&HttpRequest::body, extract_body>},
};

// Only method and uri appear; headers and body are left out.
std::string render_request(const HttpRequest& request) {
  std::string text = "HttpRequest(method=";
  protocol::append_quoted(request.method, &text);
  text += ", uri=";
  protocol::append_quoted(request.uri, &text);
  text += ")";
  return text;
}

// The methods nearly every request uses, as strs made once and shared by
// every read (a str is immutable, so sharing one is invisible).
constexpr const char* kCommonMethods[] = {"GET",    "POST", "PUT",    "DELETE",
                                          "PATCH",  "HEAD", "OPTIONS"};

// Each common method's str is created on its first read, kept in a function-local static for the
// life of the process and never released; every read returns a new reference to it. A failed
// creation leaves the slot null, so a later read tries again. Matching is exact, so "get" falls
// through to text_to_str.
PyObject* read_method(const HttpRequest& request) {
  static PyObject* shared[std::size(kCommonMethods)] = {};
  for (std::size_t i = 0; i < std::size(kCommonMethods); ++i) {
    if (request.method != kCommonMethods[i]) continue;
    if (shared[i] == nullptr) {
      shared[i] = PyUnicode_InternFromString(kCommonMethods[i]);
      if (shared[i] == nullptr) return nullptr;
    }
    Py_INCREF(shared[i]);
    return shared[i];
  }
  return text_to_str(request.method);
}

// method uses the caching reader above instead of read_text.
constexpr RecordField<HttpRequest> kRequestGetters[] = {
    {"method", read_method, "The method this request was made with.", 0},
    {"uri", read_text<&HttpRequest::uri>, kRecordedUriDoc, 1},
    {"headers", read_headers<&HttpRequest::headers>, kHeadersDoc},
    {"body", read_copy<&HttpRequest::body>, kBodyDoc},
};

using RequestTables = RecordClassTables<HttpRequest, kRequestFields, 2, kRequestArgs,
                                        kRequestGetters, render_request>;

// ---- HttpResponse ----

constexpr const char* kResponseFields[] = {"status", "headers", "body"};
constexpr ArgField<HttpResponse> kResponseArgs[] = {
    {ArgUse::Required, convert_member<&HttpResponse::status, extract_u16>},
    {ArgUse::Optional, convert_member<&HttpResponse::headers, extract_header_map>},
    {ArgUse::Optional, convert_member<&HttpResponse::body, extract_body>},
};

// Example: status 404 renders as HttpResponse(status=404); headers and body are left out.
std::string render_response(const HttpResponse& response) {
  return "HttpResponse(status=" + std::to_string(response.status) + ")";
}

// extract_u16 limits the status to 0..65535, which PyLong_FromLong always represents.
PyObject* read_response_status(const HttpResponse& r) { return PyLong_FromLong(r.status); }

constexpr RecordField<HttpResponse> kResponseGetters[] = {
    {"status", read_response_status, "The HTTP status code.", 0},
    {"headers", read_headers<&HttpResponse::headers>, kHeadersDoc},
    {"body", read_copy<&HttpResponse::body>, kBodyDoc},
};

using ResponseTables = RecordClassTables<HttpResponse, kResponseFields, 1, kResponseArgs,
                                         kResponseGetters, render_response>;

// ---- HttpInteraction ----

constexpr const char* kInteractionFields[] = {"request", "response", "recorded_at"};
// All three fields come from the shared exchange helpers, with no extra row such as
// GrpcInteraction's json_debug.
constexpr auto kInteractionArgs = exchange_arg_fields<HttpInteraction>();

constexpr auto kInteractionGetters = exchange_getters<HttpInteraction>();

using InteractionTables =
    RecordClassTables<HttpInteraction, kInteractionFields, 3, kInteractionArgs, kInteractionGetters,
                      protocol::http_interaction_repr>;

}  // namespace

// The first docstring line, ended by "\n--\n\n", is the text signature CPython exposes for
// inspect.signature.
const ClassSpec kHttpRequestClassSpec = record_class_spec<HttpRequest>(
    "tavrolink._core.HttpRequest", RequestTables::slots.data(),
    "HttpRequest(method, uri, headers=None, body=None)\n--\n\n"
    "A recorded HTTP request. Frozen: use `replace()` to derive a copy.");

const ClassSpec kHttpResponseClassSpec = record_class_spec<HttpResponse>(
    "tavrolink._core.HttpResponse", ResponseTables::slots.data(),
    "HttpResponse(status, headers=None, body=None)\n--\n\n"
    "A recorded HTTP response. Frozen: use `replace()` to derive a copy.");

const ClassSpec kHttpInteractionClassSpec = record_class_spec<HttpInteraction>(
    "tavrolink._core.HttpInteraction", InteractionTables::slots.data(),
    "HttpInteraction(request, response, recorded_at)\n--\n\n"
    "One recorded request/response pair.");

}  // namespace tavrolink::python
