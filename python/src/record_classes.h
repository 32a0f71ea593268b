// The record classes of the module: their identities and PyType_Specs,
// and the conversions between Python objects and records that the class
// files, the cassette and the module functions share.
//
// Every function here runs attached to the interpreter. extract_* functions
// return true with *out filled, or false with an exception set; those that
// name their argument say so.
#ifndef TAVROLINK_PYTHON_RECORD_CLASSES_H_
#define TAVROLINK_PYTHON_RECORD_CLASSES_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.h"
#include "binding/classes.h"
#include "binding/convert.h"
#include "binding/methods.h"
#include "binding/record_slots.h"
#include "protocol/http.h"

namespace tavrolink::python {

#define TAVRO_RECORD_CLASS(Record, Id)                   \
  template <>                                            \
  struct ClassTraits<protocol::Record> {                 \
    static constexpr ClassId id = ClassId::Id;           \
    static constexpr const char* name = #Id;             \
    using Object = RecordObject<protocol::Record>;       \
  };

TAVRO_RECORD_CLASS(Body, Body)
TAVRO_RECORD_CLASS(HttpRequest, HttpRequest)
TAVRO_RECORD_CLASS(HttpResponse, HttpResponse)
TAVRO_RECORD_CLASS(HttpInteraction, HttpInteraction)
TAVRO_RECORD_CLASS(GrpcRequest, GrpcRequest)
TAVRO_RECORD_CLASS(GrpcResponse, GrpcResponse)
TAVRO_RECORD_CLASS(GrpcInteraction, GrpcInteraction)
TAVRO_RECORD_CLASS(WsFrame, WsFrame)
TAVRO_RECORD_CLASS(WsInteraction, WsInteraction)

#undef TAVRO_RECORD_CLASS

// Defined by the class files; read by the type registry.
extern const ClassSpec kBodyClassSpec;
extern const ClassSpec kHttpRequestClassSpec;
extern const ClassSpec kHttpResponseClassSpec;
extern const ClassSpec kHttpInteractionClassSpec;
extern const ClassSpec kGrpcRequestClassSpec;
extern const ClassSpec kGrpcResponseClassSpec;
extern const ClassSpec kGrpcInteractionClassSpec;
extern const ClassSpec kWsFrameClassSpec;
extern const ClassSpec kWsInteractionClassSpec;

// Docstrings of the properties that several record classes share.
inline constexpr const char* kBodyDoc = "The body, as recorded.";
inline constexpr const char* kHeadersDoc =
    "Headers, each name mapped to the list of values sent under it.";
inline constexpr const char* kMetadataDoc =
    "Metadata, each name mapped to the list of values sent under it.";
inline constexpr const char* kRecordedUriDoc =
    "The URI, as recorded - filtered query parameters already replaced.";
inline constexpr const char* kRecordedAtDoc = "When this was recorded, ISO 8601.";
inline constexpr const char* kRequestSideDoc = "The request side of this interaction.";
inline constexpr const char* kResponseSideDoc = "The response side of this interaction.";

// The arguments an HTTP and a gRPC interaction share, in order and all
// required: request and response (copies of their records) and
// recorded_at; then `more`.
template <typename I, typename... More>
constexpr std::array<ArgField<I>, 3 + sizeof...(More)> exchange_arg_fields(More... more) {
  using Request = decltype(I::request);
  using Response = decltype(I::response);
  return {{{ArgUse::Required, convert_member<&I::request, copy_record_from_python<Request>>},
           {ArgUse::Required, convert_member<&I::response, copy_record_from_python<Response>>},
           {ArgUse::Required, convert_member<&I::recorded_at, extract_text>},
           more...}};
}

// The getters of those three fields, in the same order.
template <typename I>
constexpr std::array<RecordField<I>, 3> exchange_getters() {
  return {{{"request", read_copy<&I::request>, kRequestSideDoc},
           {"response", read_copy<&I::response>, kResponseSideDoc},
           {"recorded_at", read_text<&I::recorded_at>, kRecordedAtDoc, 0}}};
}

// A `Body` argument: a copy of its body (clone_body). Not named.
bool extract_body(PyObject* obj, protocol::Body* out);

// A new list of new objects, each sharing one record of `parts`, a list
// inside the record `owner` holds (see wrap_part), in order.
template <typename R, typename Owner>
PyObject* part_list_to_list(const std::shared_ptr<const Owner>& owner,
                            const std::vector<R>& parts) {
  OwnedRef list(PyList_New(static_cast<Py_ssize_t>(parts.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    PyObject* item = wrap_part(owner, parts[i]);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

// A sequence of R objects as deep copies of their records, copied as the
// iteration reaches them. Failures are named "interactions". R is one of
// HttpInteraction, GrpcInteraction, WsInteraction.
template <typename R>
bool extract_interaction_list(PyObject* obj, std::vector<R>* out) {
  return named(extract_list<R>(obj, [](PyObject* item, R* record) {
                 return copy_record_from_python(item, record);
               }, out),
               "interactions");
}

// A sequence of WsFrame objects as copies. Failures are named "frames".
bool extract_frame_list(PyObject* obj, std::vector<protocol::WsFrame>* out);

// A sequence of exact booleans (or NumPy booleans). Failures are named
// "played".
bool extract_played_flags(PyObject* obj, std::vector<bool>* out);

// A sequence of unsigned 64-bit integers. Not named: the caller names it.
bool extract_index_list(PyObject* obj, std::vector<std::uint64_t>* out);

// A new list holding True or False per flag, in order.
PyObject* played_indices_list(const std::vector<bool>& flags);

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_RECORD_CLASSES_H_
