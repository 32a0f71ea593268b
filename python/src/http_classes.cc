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

bool apply_request(PyObject* const* slots, HttpRequest* request, bool constructing) {
  if (should_convert(slots[0], true, constructing) &&
      !named(extract_text(slots[0], &request->method), "method")) {
    return false;
  }
  if (should_convert(slots[1], true, constructing) &&
      !named(extract_text(slots[1], &request->uri), "uri")) {
    return false;
  }
  if (!is_absent(slots[2]) && !named(extract_header_map(slots[2], &request->headers), "headers")) {
    return false;
  }
  if (!is_absent(slots[3]) && !named(extract_body(slots[3], &request->body), "body")) {
    return false;
  }
  return true;
}

std::string render_request(const HttpRequest& request) {
  std::string text = "HttpRequest(method=";
  protocol::append_quoted(request.method, &text);
  text += ", uri=";
  protocol::append_quoted(request.uri, &text);
  text += ")";
  return text;
}

PyObject* read_request_method(const HttpRequest& r) { return text_to_str(r.method); }
PyObject* read_request_uri(const HttpRequest& r) { return text_to_str(r.uri); }
PyObject* read_request_headers(const HttpRequest& r) { return header_map_to_dict(r.headers); }
PyObject* read_request_body(const HttpRequest& r) { return wrap_copy(r.body); }

constexpr RecordField<HttpRequest> kRequestGetters[] = {
    {"method", read_request_method, "The method this request was made with."},
    {"uri", read_request_uri, "The URI, as recorded - filtered query parameters already replaced."},
    {"headers", read_request_headers,
     "Headers, each name mapped to the list of values sent under it."},
    {"body", read_request_body, "The body, as recorded."},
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

bool apply_response(PyObject* const* slots, HttpResponse* response, bool constructing) {
  if (should_convert(slots[0], true, constructing) &&
      !named(extract_u16(slots[0], &response->status), "status")) {
    return false;
  }
  if (!is_absent(slots[1]) &&
      !named(extract_header_map(slots[1], &response->headers), "headers")) {
    return false;
  }
  if (!is_absent(slots[2]) && !named(extract_body(slots[2], &response->body), "body")) {
    return false;
  }
  return true;
}

std::string render_response(const HttpResponse& response) {
  return "HttpResponse(status=" + std::to_string(response.status) + ")";
}

PyObject* read_response_status(const HttpResponse& r) { return PyLong_FromLong(r.status); }
PyObject* read_response_headers(const HttpResponse& r) { return header_map_to_dict(r.headers); }
PyObject* read_response_body(const HttpResponse& r) { return wrap_copy(r.body); }

constexpr RecordField<HttpResponse> kResponseGetters[] = {
    {"status", read_response_status, "The HTTP status code."},
    {"headers", read_response_headers,
     "Headers, each name mapped to the list of values sent under it."},
    {"body", read_response_body, "The body, as recorded."},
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

bool apply_interaction(PyObject* const* slots, HttpInteraction* interaction, bool constructing) {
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
  return true;
}

PyObject* read_interaction_request(const HttpInteraction& i) { return wrap_copy(i.request); }
PyObject* read_interaction_response(const HttpInteraction& i) { return wrap_copy(i.response); }
PyObject* read_interaction_recorded_at(const HttpInteraction& i) {
  return text_to_str(i.recorded_at);
}

constexpr RecordField<HttpInteraction> kInteractionGetters[] = {
    {"request", read_interaction_request, "The request side of this interaction."},
    {"response", read_interaction_response, "The response side of this interaction."},
    {"recorded_at", read_interaction_recorded_at, "When this was recorded, ISO 8601."},
};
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
