// The HTTP record classes: HttpRequest, HttpResponse and HttpInteraction,
// frozen, compared by value.
#include <string>

#include "binding/args.h"
#include "protocol/repr.h"
#include "record_classes.h"

namespace tavrolink::python {
namespace {

using protocol::HttpInteraction;
using protocol::HttpRequest;
using protocol::HttpResponse;

// ---- HttpRequest ----

constexpr const char* kRequestFields[] = {"method", "uri", "headers", "body"};
constexpr ArgSpec kRequestNewArgs = {"HttpRequest", "__new__", kRequestFields, 4, 2, nullptr, 0};
constexpr ArgSpec kRequestReplaceArgs = {"HttpRequest", "replace", nullptr, 0, 0, kRequestFields, 4};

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

PyGetSetDef kRequestGetSet[] = {
    {"method", record_getter<HttpRequest, read_request_method>, nullptr,
     "The method this request was made with.", nullptr},
    {"uri", record_getter<HttpRequest, read_request_uri>, nullptr,
     "The URI, as recorded - filtered query parameters already replaced.", nullptr},
    {"headers", record_getter<HttpRequest, read_request_headers>, nullptr,
     "Headers, each name mapped to the list of values sent under it.", nullptr},
    {"body", record_getter<HttpRequest, read_request_body>, nullptr, "The body, as recorded.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kRequestMethods[] = {
    {"replace",
     method_function(record_replace<HttpRequest, &kRequestReplaceArgs, apply_request>),
     METH_FASTCALL | METH_KEYWORDS,
     "replace($self, *, method=None, uri=None, headers=None, body=None)"
     "\n--\n\nReturn a copy with the given fields replaced."},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kRequestSlots[] = {
    {Py_tp_getset, kRequestGetSet},
    {Py_tp_methods, kRequestMethods},
    {Py_tp_new, slot_function(record_new<HttpRequest, &kRequestNewArgs, apply_request>)},
    {Py_tp_repr, slot_function(record_repr<HttpRequest, render_request>)},
    {Py_tp_richcompare, slot_function(record_richcompare<HttpRequest>)},
    {Py_tp_hash, slot_function(PyObject_HashNotImplemented)},
    {Py_tp_dealloc, slot_function(record_dealloc<HttpRequest>)},
    {0, nullptr},
};

// ---- HttpResponse ----

constexpr const char* kResponseFields[] = {"status", "headers", "body"};
constexpr ArgSpec kResponseNewArgs = {"HttpResponse", "__new__", kResponseFields, 3, 1, nullptr, 0};
constexpr ArgSpec kResponseReplaceArgs = {"HttpResponse", "replace", nullptr, 0, 0, kResponseFields, 3};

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

PyGetSetDef kResponseGetSet[] = {
    {"status", record_getter<HttpResponse, read_response_status>, nullptr,
     "The HTTP status code.", nullptr},
    {"headers", record_getter<HttpResponse, read_response_headers>, nullptr,
     "Headers, each name mapped to the list of values sent under it.", nullptr},
    {"body", record_getter<HttpResponse, read_response_body>, nullptr, "The body, as recorded.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kResponseMethods[] = {
    {"replace",
     method_function(record_replace<HttpResponse, &kResponseReplaceArgs, apply_response>),
     METH_FASTCALL | METH_KEYWORDS,
     "replace($self, *, status=None, headers=None, body=None)"
     "\n--\n\nReturn a copy with the given fields replaced."},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kResponseSlots[] = {
    {Py_tp_getset, kResponseGetSet},
    {Py_tp_methods, kResponseMethods},
    {Py_tp_new, slot_function(record_new<HttpResponse, &kResponseNewArgs, apply_response>)},
    {Py_tp_repr, slot_function(record_repr<HttpResponse, render_response>)},
    {Py_tp_richcompare, slot_function(record_richcompare<HttpResponse>)},
    {Py_tp_hash, slot_function(PyObject_HashNotImplemented)},
    {Py_tp_dealloc, slot_function(record_dealloc<HttpResponse>)},
    {0, nullptr},
};

// ---- HttpInteraction ----

constexpr const char* kInteractionFields[] = {"request", "response", "recorded_at"};
constexpr ArgSpec kInteractionNewArgs = {"HttpInteraction", "__new__", kInteractionFields,
                                         3, 3, nullptr, 0};
constexpr ArgSpec kInteractionReplaceArgs = {"HttpInteraction", "replace", nullptr, 0, 0,
                                             kInteractionFields, 3};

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

PyGetSetDef kInteractionGetSet[] = {
    {"request", record_getter<HttpInteraction, read_interaction_request>, nullptr,
     "The request side of this interaction.", nullptr},
    {"response", record_getter<HttpInteraction, read_interaction_response>, nullptr,
     "The response side of this interaction.", nullptr},
    {"recorded_at", record_getter<HttpInteraction, read_interaction_recorded_at>, nullptr,
     "When this was recorded, ISO 8601.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kInteractionMethods[] = {
    {"replace",
     method_function(
         record_replace<HttpInteraction, &kInteractionReplaceArgs, apply_interaction>),
     METH_FASTCALL | METH_KEYWORDS,
     "replace($self, *, request=None, response=None, recorded_at=None)"
     "\n--\n\nReturn a copy with the given fields replaced."},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kInteractionSlots[] = {
    {Py_tp_getset, kInteractionGetSet},
    {Py_tp_methods, kInteractionMethods},
    {Py_tp_new,
     slot_function(record_new<HttpInteraction, &kInteractionNewArgs, apply_interaction>)},
    {Py_tp_repr, slot_function(record_repr<HttpInteraction, protocol::http_interaction_repr>)},
    {Py_tp_richcompare, slot_function(record_richcompare<HttpInteraction>)},
    {Py_tp_hash, slot_function(PyObject_HashNotImplemented)},
    {Py_tp_dealloc, slot_function(record_dealloc<HttpInteraction>)},
    {0, nullptr},
};

}  // namespace

const ClassSpec kHttpRequestClassSpec = {
    "tavrolink._core.HttpRequest",
    "HttpRequest",
    "HttpRequest(method, uri, headers=None, body=None)\n--\n\n"
    "A recorded HTTP request. Frozen: use `replace()` to derive a copy.",
    sizeof(ObjectOf<HttpRequest>),
    kRequestSlots,
};

const ClassSpec kHttpResponseClassSpec = {
    "tavrolink._core.HttpResponse",
    "HttpResponse",
    "HttpResponse(status, headers=None, body=None)\n--\n\n"
    "A recorded HTTP response. Frozen: use `replace()` to derive a copy.",
    sizeof(ObjectOf<HttpResponse>),
    kResponseSlots,
};

const ClassSpec kHttpInteractionClassSpec = {
    "tavrolink._core.HttpInteraction",
    "HttpInteraction",
    "HttpInteraction(request, response, recorded_at)\n--\n\n"
    "One recorded request/response pair.",
    sizeof(ObjectOf<HttpInteraction>),
    kInteractionSlots,
};

}  // namespace tavrolink::python
