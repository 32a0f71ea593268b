// The module functions: find functions over lists handed in (replay always
// allowed, nothing marked), scrubbed copies of single interactions, and the
// body pipeline run with the interpreter released.
#include "functions_module.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/args.h"
#include "binding/gil.h"
#include "binding/methods.h"
#include "body/process_body.h"
#include "config_classes.h"
#include "matching/select.h"
#include "record_classes.h"
#include "security/scrub.h"

namespace tavrolink::python {
namespace {

using protocol::GrpcInteraction;
using protocol::HttpInteraction;
using protocol::HttpRequest;
using protocol::WsInteraction;

TAVRO_ARGS(nullptr, find_match, 4, "request", "interactions", "played", "config")
TAVRO_ARGS(nullptr, find_grpc_match, 3, "method", "interactions", "played")
TAVRO_ARGS(nullptr, find_ws_match, 3, "uri", "interactions", "played")
TAVRO_ARGS(nullptr, scrub_interaction, 2, "interaction", "config")
TAVRO_ARGS(nullptr, scrub_grpc_interaction, 2, "interaction", "config")
TAVRO_ARGS(nullptr, scrub_ws_interaction, 2, "interaction", "config")
TAVRO_ARGS(nullptr, process_body, 1, "raw_bytes", "content_type", "content_encoding",
           "max_decompressed")

PyObject* find_match(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) {
  // bound_call fills one slot per name of kfind_matchArgs, in that order, and hands the slots to
  // this lambda. Each conversion below returns nullptr as soon as one fails, so the first bad
  // argument stops the call with its exception set and the later arguments are never read.
  return bound_call(kfind_matchArgs, args, nargs, kwnames, [](PyObject** slots) -> PyObject* {
    const HttpRequest* request = downcast_named<HttpRequest>(slots[0], "request");
    if (request == nullptr) return nullptr;
    std::vector<HttpInteraction> interactions;
    // The interactions and the played flags are both converted into local vectors. Whatever
    // matching::find_match does with them, nothing is written back to the Python lists the caller
    // passed.
    if (!extract_interaction_list(slots[1], &interactions)) return nullptr;
    std::vector<bool> played;
    if (!extract_played_flags(slots[2], &played)) return nullptr;
    BorrowedMatchConfig config;
    // The config is acquired last, after every cheaper conversion has succeeded, and it is read
    // through config.get() only for the match call.
    if (!config.acquire(slots[3], "config")) return nullptr;
    return match_or_none(matching::find_match(*request, interactions, played, config.get()));
  });
}

// find_grpc_match(method, ...) and find_ws_match(uri, ...): a text key.
template <typename R, const ArgSpec* Signature,
          matching::MatchResult<R> (*Find)(std::string_view, const std::vector<R>&,
                                           const std::vector<bool>&)>
PyObject* find_by_text(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  // Signature is a template parameter, so this single body serves both find_grpc_match and
  // find_ws_match. Only the element type R, the argument spec and Find differ between them.
  return bound_call(*Signature, args, nargs, kwnames, [](PyObject** slots) -> PyObject* {
    std::string_view key;
    // A failed text conversion is named after the first positional name of the spec: "method" for
    // the gRPC function and "uri" for the WebSocket one.
    if (!named(extract_text_view(slots[0], &key), Signature->positional[0])) return nullptr;
    std::vector<R> interactions;
    if (!extract_interaction_list(slots[1], &interactions)) return nullptr;
    std::vector<bool> played;
    if (!extract_played_flags(slots[2], &played)) return nullptr;
    // Find takes both vectors by const reference. The played flags go in read-only, and no flag is
    // set here for the match found.
    return match_or_none(Find(key, interactions, played));
  });
}

// The scrub functions: a scrubbed deep copy; the argument is left as it is.
template <typename R, const ArgSpec* Signature, R (*Scrub)(const R&, const security::SecurityConfig&)>
PyObject* scrub_function(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return bound_call(*Signature, args, nargs, kwnames, [](PyObject** slots) -> PyObject* {
    // downcast_named checks the argument against the class registered for R, so passing an
    // HttpInteraction to scrub_grpc_interaction fails under the name "interaction".
    const R* interaction = downcast_named<R>(slots[0], "interaction");
    if (interaction == nullptr) return nullptr;
    BorrowedSecurityConfig config;
    if (!config.acquire(slots[1], "config")) return nullptr;
    // Scrub reads the record through a const reference and returns a new R. That new value is what
    // gets wrapped, so the Python object passed in keeps its unscrubbed record.
    return wrap_record(Scrub(*interaction, config.get()));
  });
}

// An optional text argument: absent or None gives nullopt.
bool extract_optional_text(PyObject* obj, const char* name, std::optional<std::string>* out) {
  // Returning true without touching *out relies on the caller having left *out as nullopt.
  // process_body declares both optionals empty for this reason.
  if (is_absent(obj)) return true;
  std::string text;
  if (!named(extract_text(obj, &text), name)) return false;
  *out = std::move(text);
  return true;
}

// Converts everything first, then runs the pipeline detached from the
// interpreter: decoding a large body takes long enough to stall every other
// thread otherwise.
PyObject* process_body(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  return bound_call(kprocess_bodyArgs, args, nargs, kwnames,
                    [](PyObject** slots) -> PyObject* {
    // Every argument is converted into C++ values while the interpreter is still held. raw is its
    // own copy of the bytes, so nothing below touches a Python object once the lock is dropped.
    std::string raw;
    if (!named(extract_bytes(slots[0], &raw), "raw_bytes")) return nullptr;
    std::optional<std::string> content_type;
    std::optional<std::string> content_encoding;
    if (!extract_optional_text(slots[1], "content_type", &content_type) ||
        !extract_optional_text(slots[2], "content_encoding", &content_encoding)) {
      return nullptr;
    }
    // With max_decompressed absent or None, the limit stays at body::kDefaultDecompressionLimit.
    // Only an explicit value is converted, and its failure is named "max_decompressed".
    std::uint64_t limit = body::kDefaultDecompressionLimit;
    if (!is_absent(slots[3]) && !named(extract_u64(slots[3], &limit), "max_decompressed")) {
      return nullptr;
    }
    // The lambda captures by reference. The string_views point into content_type and
    // content_encoding, which live in this frame, and the lambda's result is returned into body
    // before those optionals go away.
    protocol::Result<protocol::Body> body = without_interpreter_lock([&] {
      return body::process_body(std::move(raw),
                                content_type ? std::optional<std::string_view>(*content_type)
                                             : std::nullopt,
                                content_encoding
                                    ? std::optional<std::string_view>(*content_encoding)
                                    : std::nullopt,
                                limit);
    });
    // The error is raised only after without_interpreter_lock has returned, because setting a
    // Python exception needs the interpreter lock held again.
    if (!body) {
      raise_core_error(body.error());
      return nullptr;
    }
    // The Body is moved out of the result into a new record object rather than copied.
    return wrap_record(std::move(body).value());
  });
}

}  // namespace

// The docstring starts with "name(args)\n--\n\n", the CPython convention from which
// __text_signature__ and help() take the call signature.
PyMethodDef kFindMatchFunction = {
    "find_match", method_function(find_match), kFastCall,
    "find_match(request, interactions, played, config)\n--\n\n"
    "Prefer [`Cassette::take_match`], which matches against the interactions the module\n"
    "already holds rather than converting them across the boundary on every call."};

// One find_by_text instantiation per protocol: the record type, the argument spec with its names,
// and the matcher are all fixed at compile time.
PyMethodDef kFindGrpcMatchFunction = {
    "find_grpc_match",
    method_function(
        find_by_text<GrpcInteraction, &kfind_grpc_matchArgs, matching::find_grpc_match>),
    kFastCall,
    "find_grpc_match(method, interactions, played)\n--\n\n"
    "Find a gRPC interaction by method. Prefer `Cassette.take_grpc_match`."};

PyMethodDef kFindWsMatchFunction = {
    "find_ws_match",
    method_function(find_by_text<WsInteraction, &kfind_ws_matchArgs, matching::find_ws_match>),
    kFastCall,
    "find_ws_match(uri, interactions, played)\n--\n\n"
    "Find a WebSocket interaction by URI. Prefer `Cassette.take_ws_match`."};

// The scrub functions follow the same pattern: one scrub_function instantiation per record type,
// each paired with its security::scrub_* function.
PyMethodDef kScrubInteractionFunction = {
    "scrub_interaction",
    method_function(
        scrub_function<HttpInteraction, &kscrub_interactionArgs, security::scrub_interaction>),
    kFastCall,
    "scrub_interaction(interaction, config)\n--\n\n"
    "Strip filtered headers, query parameters, and body fields from an interaction."};

PyMethodDef kScrubGrpcInteractionFunction = {
    "scrub_grpc_interaction",
    method_function(scrub_function<GrpcInteraction, &kscrub_grpc_interactionArgs,
                                   security::scrub_grpc_interaction>),
    kFastCall,
    "scrub_grpc_interaction(interaction, config)\n--\n\n"
    "Strip filtered metadata and `json_debug` fields from a gRPC interaction."};

PyMethodDef kScrubWsInteractionFunction = {
    "scrub_ws_interaction",
    method_function(scrub_function<WsInteraction, &kscrub_ws_interactionArgs,
                                   security::scrub_ws_interaction>),
    kFastCall,
    "scrub_ws_interaction(interaction, config)\n--\n\n"
    "Strip filtered handshake headers and frame-body fields from a WebSocket interaction."};

// The signature shows the three trailing parameters defaulting to None, matching the single
// required argument given to TAVRO_ARGS for process_body.
PyMethodDef kProcessBodyFunction = {
    "process_body", method_function(process_body), kFastCall,
    "process_body(raw_bytes, content_type=None, content_encoding=None, max_decompressed=None)\n"
    "--\n\n"
    "Process raw response bytes into a structured Body.\n\n"
    "The GIL is released for the whole pipeline - decompression of a large body\n"
    "takes seconds, and holding the GIL through it freezes the interpreter."};

}  // namespace tavrolink::python
