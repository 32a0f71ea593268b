// The HTTP record classes: HttpRequest, HttpResponse and HttpInteraction,
// frozen, compared by value.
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
constexpr ArgSpec kRequestNewArgs = constructor_args<HttpRequest>(kRequestFields, 2);
constexpr ArgSpec kRequestReplaceArgs = replace_args<HttpRequest>(kRequestFields);
constexpr ArgField<HttpRequest> kRequestArgs[] = {
    {ArgUse::Required, convert_member<&HttpRequest::method, extract_text>},
    {ArgUse::Required, convert_member<&HttpRequest::uri, extract_text>},
    {ArgUse::Optional, convert_member<&HttpRequest::headers, extract_header_map>},
    {ArgUse::Optional, convert_member<&HttpRequest::body, extract_body>},
};
constexpr auto apply_request = apply_fields<HttpRequest, kRequestFields, kRequestArgs>;

std::string render_request(const HttpRequest& request) {
  std::string text = "HttpRequest(method=";
  protocol::append_quoted(request.method, &text);
  text += ", uri=";
  protocol::append_quoted(request.uri, &text);
  text += ")";
  return text;
}

constexpr RecordField<HttpRequest> kRequestGetters[] = {
    {"method", read_text<&HttpRequest::method>, "The method this request was made with."},
    {"uri", read_text<&HttpRequest::uri>, kRecordedUriDoc},
    {"headers", read_headers<&HttpRequest::headers>, kHeadersDoc},
    {"body", read_copy<&HttpRequest::body>, kBodyDoc},
};
auto kRequestGetSet = getter_table(kRequestGetters);

auto kRequestMethods = replace_method_table<HttpRequest, &kRequestReplaceArgs, apply_request>(
    "replace($self, *, method=None, uri=None, headers=None, body=None)"
    "\n--\n\nReturn a copy with the given fields replaced.");

const auto kRequestSlots =
    record_class_slots<HttpRequest, &kRequestNewArgs, apply_request, render_request>(
        kRequestGetSet.data(), kRequestMethods.data());

// ---- HttpResponse ----

constexpr const char* kResponseFields[] = {"status", "headers", "body"};
constexpr ArgSpec kResponseNewArgs = constructor_args<HttpResponse>(kResponseFields, 1);
constexpr ArgSpec kResponseReplaceArgs = replace_args<HttpResponse>(kResponseFields);
constexpr ArgField<HttpResponse> kResponseArgs[] = {
    {ArgUse::Required, convert_member<&HttpResponse::status, extract_u16>},
    {ArgUse::Optional, convert_member<&HttpResponse::headers, extract_header_map>},
    {ArgUse::Optional, convert_member<&HttpResponse::body, extract_body>},
};
constexpr auto apply_response = apply_fields<HttpResponse, kResponseFields, kResponseArgs>;

std::string render_response(const HttpResponse& response) {
  return "HttpResponse(status=" + std::to_string(response.status) + ")";
}

PyObject* read_response_status(const HttpResponse& r) { return PyLong_FromLong(r.status); }

constexpr RecordField<HttpResponse> kResponseGetters[] = {
    {"status", read_response_status, "The HTTP status code."},
    {"headers", read_headers<&HttpResponse::headers>, kHeadersDoc},
    {"body", read_copy<&HttpResponse::body>, kBodyDoc},
};
auto kResponseGetSet = getter_table(kResponseGetters);

auto kResponseMethods = replace_method_table<HttpResponse, &kResponseReplaceArgs, apply_response>(
    "replace($self, *, status=None, headers=None, body=None)"
    "\n--\n\nReturn a copy with the given fields replaced.");

const auto kResponseSlots =
    record_class_slots<HttpResponse, &kResponseNewArgs, apply_response, render_response>(
        kResponseGetSet.data(), kResponseMethods.data());

// ---- HttpInteraction ----

constexpr const char* kInteractionFields[] = {"request", "response", "recorded_at"};
constexpr ArgSpec kInteractionNewArgs = constructor_args<HttpInteraction>(kInteractionFields, 3);
constexpr ArgSpec kInteractionReplaceArgs = replace_args<HttpInteraction>(kInteractionFields);
constexpr auto kInteractionArgs = exchange_arg_fields<HttpInteraction>();
constexpr auto apply_interaction =
    apply_fields<HttpInteraction, kInteractionFields, kInteractionArgs>;

constexpr auto kInteractionGetters = exchange_getters<HttpInteraction>();
auto kInteractionGetSet = getter_table(kInteractionGetters);

auto kInteractionMethods =
    replace_method_table<HttpInteraction, &kInteractionReplaceArgs, apply_interaction>(
        "replace($self, *, request=None, response=None, recorded_at=None)"
        "\n--\n\nReturn a copy with the given fields replaced.");

const auto kInteractionSlots =
    record_class_slots<HttpInteraction, &kInteractionNewArgs, apply_interaction,
                       protocol::http_interaction_repr>(
        kInteractionGetSet.data(), kInteractionMethods.data());

}  // namespace

const ClassSpec kHttpRequestClassSpec = record_class_spec<HttpRequest>(
    "tavrolink._core.HttpRequest", kRequestSlots.data(),
    "HttpRequest(method, uri, headers=None, body=None)\n--\n\n"
    "A recorded HTTP request. Frozen: use `replace()` to derive a copy.");

const ClassSpec kHttpResponseClassSpec = record_class_spec<HttpResponse>(
    "tavrolink._core.HttpResponse", kResponseSlots.data(),
    "HttpResponse(status, headers=None, body=None)\n--\n\n"
    "A recorded HTTP response. Frozen: use `replace()` to derive a copy.");

const ClassSpec kHttpInteractionClassSpec = record_class_spec<HttpInteraction>(
    "tavrolink._core.HttpInteraction", kInteractionSlots.data(),
    "HttpInteraction(request, response, recorded_at)\n--\n\n"
    "One recorded request/response pair.");

}  // namespace tavrolink::python
