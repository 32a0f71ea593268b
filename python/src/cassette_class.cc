// The Cassette class: the interaction lists with their played flags, the
// take, add and mark methods, the write order, and saving.
//
// Borrows: methods that change the cassette (take, add, mark) and every
// setter hold the exclusive borrow; getters, len(), repr(), output_order and
// save hold a shared one. A method takes its borrow right after binding and
// keeps it until its result is built, so the find and the mark of a take are
// one step for every other caller, even when an argument's conversion runs
// Python code that calls back into the same cassette.
#include "cassette_class.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.h"
#include "binding/gil.h"
#include "binding/methods.h"
#include "binding/mutable_slots.h"
#include "cassette/frame.h"
#include "config_classes.h"
#include "record_classes.h"

namespace tavrolink::python {
namespace {

using cassette::Cassette;
using protocol::GrpcInteraction;
using protocol::GrpcRequest;
using protocol::HttpInteraction;
using protocol::HttpRequest;
using protocol::WsInteraction;

// Names under which setter conversion failures are reported.
constexpr char kVersionArgument[] = "v";
// Like kVersionArgument, this is the name a failed setter conversion is reported under, so
// assigning a non-bool to recording reports against "recording".
constexpr char kRecordingArgument[] = "recording";

// ---- Argument tables --------------------------------------------------------

TAVRO_ARGS("Cassette", add_interaction, 1, "interaction")
TAVRO_ARGS("Cassette", mark_played, 1, "index")
TAVRO_ARGS("Cassette", take_match, 2, "request", "config")
TAVRO_ARGS("Cassette", add_grpc_interaction, 1, "interaction")
TAVRO_ARGS("Cassette", mark_grpc_played, 1, "index")
TAVRO_ARGS("Cassette", take_grpc_match, 1, "method")
TAVRO_ARGS("Cassette", take_grpc_request_match, 1, "request")
TAVRO_ARGS("Cassette", add_ws_interaction, 1, "interaction")
TAVRO_ARGS("Cassette", mark_ws_played, 1, "index")
TAVRO_ARGS("Cassette", take_ws_match, 1, "uri")
TAVRO_ARGS("Cassette", load, 1, "path")
TAVRO_ARGS("Cassette", output_order, 0, "sort_config", "record_order")
TAVRO_ARGS("Cassette", save, 1, "path", "order", "mode")

constexpr ArgSpec kNewArgs = {"Cassette", "__new__", nullptr, 0, 0, nullptr, 0};

// ---- Construction, len(), repr() -------------------------------------------

PyObject* cassette_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) {
  return entry_guard([&]() -> PyObject* {
    PyObject* slots[kMaxParameters];
    // kNewArgs declares no parameters, so Cassette(...) with any argument fails here and slots
    // stays unused.
    if (!bind_tuple(kNewArgs, args, kwargs, slots)) return nullptr;
    // The type argument is ignored; each call wraps a fresh, empty Cassette record.
    return wrap_record(Cassette{});
  });
}

Py_ssize_t cassette_length(PyObject* self) {
  return entry_guard([&]() -> Py_ssize_t {
    // len() only reads, so it takes the shared borrow; if that cannot be acquired, -1 is returned
    // as len()'s error result.
    SharedBorrow borrow = SharedBorrow::acquire(borrow_flag_of<Cassette>(self));
    if (!borrow.ok()) return -1;
    const Cassette& c = record_of<Cassette>(self);
    // All three lists are counted together, e.g. 2 HTTP, 1 gRPC and 0 WebSocket interactions give
    // 3; played flags do not change the count.
    return static_cast<Py_ssize_t>(c.interactions.size() + c.grpc_interactions.size() +
                                   c.ws_interactions.size());
  });
}

// repr shows counts only, e.g. Cassette(version=1, http=2, grpc=1, ws=0), never the interactions
// themselves.
std::string cassette_repr(const Cassette& c) {
  return "Cassette(version=" + std::to_string(c.version) +
         ", http=" + std::to_string(c.interactions.size()) +
         ", grpc=" + std::to_string(c.grpc_interactions.size()) +
         ", ws=" + std::to_string(c.ws_interactions.size()) + ")";
}

// ---- Properties ------------------------------------------------------------

PyObject* read_version(const Cassette& c) { return PyLong_FromUnsignedLong(c.version); }
PyObject* read_recording(const Cassette& c) { return PyBool_FromLong(c.recording ? 1 : 0); }
// The list getters hand out objects sharing one snapshot of the list: no
// record is copied, and a later change to the cassette clones its list
// instead of touching the snapshot.
template <typename R>
PyObject* snapshot_to_list(const protocol::SharedList<R>& list) {
  const std::shared_ptr<const std::vector<R>> snapshot = list.share();
  // The snapshot pointer goes along with the vector it points to, so the returned part objects can
  // keep that list version alive after the cassette replaces its own.
  return part_list_to_list(snapshot, *snapshot);
}

PyObject* read_interactions(const Cassette& c) { return snapshot_to_list(c.interactions); }
// The played getters convert the cassette's played state into a list of indices rather than
// exposing the flags.
PyObject* read_played(const Cassette& c) { return played_indices_list(c.played); }
PyObject* read_unplayed_count(const Cassette& c) { return PyLong_FromSize_t(c.unplayed_count()); }
PyObject* read_grpc_interactions(const Cassette& c) {
  return snapshot_to_list(c.grpc_interactions);
}
PyObject* read_grpc_played(const Cassette& c) { return played_indices_list(c.grpc_played); }
PyObject* read_ws_interactions(const Cassette& c) { return snapshot_to_list(c.ws_interactions); }
PyObject* read_ws_played(const Cassette& c) { return played_indices_list(c.ws_played); }

// The value arrives already converted by extract_u32, so any range check has happened before this
// store, which cannot fail.
bool store_version(Cassette& c, std::uint32_t&& version) {
  c.version = version;
  return true;
}
bool store_recording(Cassette& c, bool&& recording) {
  c.recording = recording;
  return true;
}
// The converted list is moved in, not copied; what happens to the existing HTTP played flags is up
// to set_interactions.
bool store_interactions(Cassette& c, std::vector<HttpInteraction>&& list) {
  c.set_interactions(std::move(list));
  return true;
}
bool store_grpc_interactions(Cassette& c, std::vector<GrpcInteraction>&& list) {
  c.set_grpc_interactions(std::move(list));
  return true;
}
bool store_ws_interactions(Cassette& c, std::vector<WsInteraction>&& list) {
  c.set_ws_interactions(std::move(list));
  return true;
}

// ---- Methods ---------------------------------------------------------------

// The add family: a deep copy of the argument's record is appended with a
// played flag equal to `recording`.
template <typename R, const ArgSpec* Signature, void (Cassette::*Add)(R)>
PyObject* add_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) {
  // The exclusive borrow covers the downcast and the append, so no other caller sees the cassette
  // between them.
  return borrowed_method<Cassette, ExclusiveBorrow>(
      *Signature, self, args, nargs, kwnames, [](Cassette& c, PyObject** slots) -> PyObject* {
        // A non-R argument yields nullptr with a Python error naming "interaction", and nothing is
        // appended.
        const R* record = downcast_named<R>(slots[0], "interaction");
        if (record == nullptr) return nullptr;
        (c.*Add)(R(*record));  // the copy is built straight in the argument
        Py_RETURN_NONE;
      });
}

// The mark family: sets one flag, or IndexError with the list's message.
template <const ArgSpec* Signature, protocol::Result<void> (Cassette::*Mark)(std::size_t)>
PyObject* mark_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  return borrowed_method<Cassette, ExclusiveBorrow>(
      *Signature, self, args, nargs, kwnames, [](Cassette& c, PyObject** slots) -> PyObject* {
        std::uint64_t index = 0;
        // The index is read as an unsigned 64-bit integer; a failed conversion is reported against
        // "index".
        if (!named(extract_u64(slots[0], &index), "index")) return nullptr;
        // none_or_error gives None on success and raises the Result's error otherwise, which the
        // class docs describe as IndexError for an out-of-range index.
        return none_or_error((c.*Mark)(static_cast<std::size_t>(index)));
      });
}

PyObject* take_match(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) {
  // The find and the mark happen inside take_match under one exclusive borrow, so two threads
  // cannot both consume the same unplayed interaction.
  return borrowed_method<Cassette, ExclusiveBorrow>(
      ktake_matchArgs, self, args, nargs, kwnames,
      [](Cassette& c, PyObject** slots) -> PyObject* {
        // The request must be an HttpRequest record; failures name "request".
        const HttpRequest* request = downcast_named<HttpRequest>(slots[0], "request");
        if (request == nullptr) return nullptr;
        BorrowedMatchConfig config;
        // The config is acquired only after the request check, and a config that cannot be
        // acquired is reported against "config".
        if (!config.acquire(slots[1], "config")) return nullptr;
        // match_or_none turns the cassette's match result into the value returned to Python.
        return match_or_none(c.take_match(*request, config.get()));
      });
}

// take_grpc_match(method) and take_ws_match(uri): a text key, read in place.
template <typename R, const ArgSpec* Signature,
          matching::MatchResult<R> (Cassette::*Take)(std::string_view)>
PyObject* take_by_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  return borrowed_method<Cassette, ExclusiveBorrow>(
      *Signature, self, args, nargs, kwnames, [](Cassette& c, PyObject** slots) -> PyObject* {
        std::string_view key;
        // The error name comes from the signature's first positional name, so it reads "method"
        // for take_grpc_match and "uri" for take_ws_match.
        if (!named(extract_text_view(slots[0], &key), Signature->positional[0])) return nullptr;
        // key is a view into the argument's text, used within this call while the argument is
        // still held.
        return match_or_none((c.*Take)(key));
      });
}

PyObject* take_grpc_request_match(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return borrowed_method<Cassette, ExclusiveBorrow>(
      ktake_grpc_request_matchArgs, self, args, nargs, kwnames,
      [](Cassette& c, PyObject** slots) -> PyObject* {
        // Only a GrpcRequest record is accepted; take_grpc_request_match matches on both its
        // method and its body.
        const GrpcRequest* request = downcast_named<GrpcRequest>(slots[0], "request");
        if (request == nullptr) return nullptr;
        return match_or_none(c.take_grpc_request_match(*request));
      });
}

PyObject* output_order(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  // output_order only reads the cassette, so a shared borrow lets other readers and saves run
  // alongside it.
  return borrowed_method<Cassette, SharedBorrow>(
      koutput_orderArgs, self, args, nargs, kwnames,
      [](const Cassette& c, PyObject** slots) -> PyObject* {
        BorrowedMatchConfig sort_config;
        // An absent sort_config is never acquired; only a present one can fail conversion.
        if (!is_absent(slots[0]) && !sort_config.acquire(slots[0], "sort_config")) {
          return nullptr;
        }
        // An absent record_order passes nullptr, while an empty list passes a pointer to an empty
        // vector, so the two cases stay distinct.
        std::optional<std::vector<std::uint64_t>> record_order;
        if (!is_absent(slots[1])) {
          record_order.emplace();
          if (!named(extract_index_list(slots[1], &*record_order), "record_order")) {
            return nullptr;
          }
        }
        std::vector<std::size_t> order = c.output_order(
            sort_config.pointer(), record_order.has_value() ? &*record_order : nullptr);
        // OwnedRef frees the partly filled list if a later PyLong allocation fails; slots of a new
        // list start NULL, which list deallocation accepts.
        OwnedRef list(PyList_New(static_cast<Py_ssize_t>(order.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < order.size(); ++i) {
          PyObject* number = PyLong_FromSize_t(order[i]);
          if (number == nullptr) return nullptr;
          // PyList_SET_ITEM steals number, so the list now owns it and no decref follows.
          PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), number);
        }
        // release hands the list's reference to the caller, so the OwnedRef destructor does not
        // drop it.
        return list.release();
      });
}

// A static method: nothing is borrowed. The file is read and parsed with
// the interpreter released; the new object is built after re-attaching. A
// read interrupted by a signal (a FIFO whose writer stays silent, Ctrl-C)
// lets the interpreter run its signal handlers; when one raises, the load
// ends and that exception propagates.
PyObject* load(PyObject* /*unused*/, PyObject* const* args, Py_ssize_t nargs,
               PyObject* kwnames) {
  return bound_call(kloadArgs, args, nargs, kwnames, [](PyObject** slots) -> PyObject* {
    std::string path;
    // The path is copied into a std::string because it is used after the interpreter is released,
    // when the Python string must not be touched.
    if (!named(extract_text(slots[0], &path), "path")) return nullptr;
    bool handler_raised = false;
    // The lambda bounds the release: the interpreter is re-attached when released is destroyed at
    // its end, before any Python object is built.
    protocol::Result<Cassette> loaded = [&] {
      InterpreterLockRelease released;
      // load_cassette calls this on an interrupted read; attached runs PyErr_CheckSignals with the
      // interpreter held, and a true result tells the load to stop.
      return cassette::load_cassette(path, [&] {
        handler_raised = released.attached([] { return PyErr_CheckSignals() != 0; });
        return handler_raised;
      });
    }();
    // Checked before loaded, so the handler's exception is what Python sees rather than any error
    // the stopped load reports.
    if (handler_raised) return nullptr;  // the handler's exception is set
    if (!loaded) {
      raise_core_error(loaded.error());
      return nullptr;
    }
    // The parsed cassette is moved into the new Python object without copying its interactions.
    return wrap_record(std::move(loaded).value());
  });
}

// Converts the path, order and mode under the shared borrow, then writes
// the file with the interpreter released: the borrow keeps every writer of
// this cassette out meanwhile, while readers and other saves go on.
PyObject* save(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return borrowed_method<Cassette, SharedBorrow>(
      ksaveArgs, self, args, nargs, kwnames,
      [](const Cassette& c, PyObject** slots) -> PyObject* {
        std::string path;
        // Copied for the same reason as in load: the path is used while the interpreter is
        // released.
        if (!named(extract_text(slots[0], &path), "path")) return nullptr;
        std::optional<std::vector<std::uint64_t>> order;
        if (!is_absent(slots[1])) {
          order.emplace();
          // An absent order passes nullopt to save_cassette; a present one must convert to a list
          // of indices, with failures named "order".
          if (!named(extract_index_list(slots[1], &*order), "order")) return nullptr;
        }
        std::optional<std::uint32_t> mode;
        if (!is_absent(slots[2])) {
          std::uint32_t bits = 0;
          // mode is read as an unsigned 32-bit integer, e.g. 0o644 arrives as 420.
          if (!named(extract_u32(slots[2], &bits), "mode")) return nullptr;
          mode = bits;
        }
        // c is read here with the interpreter released; the shared borrow taken earlier stays
        // held, so no setter or take can change c until the write returns.
        protocol::Result<void> saved = without_interpreter_lock(
            [&] { return cassette::save_cassette(c, path, order, mode); });
        return none_or_error(saved);
      });
}

// ---- Class table -----------------------------------------------------------

#define TAVRO_RW(Name, Read, Type, Convert, Store, Argument, Doc)                  \
  {Name, shared_getter<Cassette, Read>,                                           \
   exclusive_setter<Cassette, Type, Convert, Store, Argument>, Doc, nullptr}
// TAVRO_RW pairs a shared-borrow getter with an exclusive-borrow setter; TAVRO_RO leaves the
// setter null, which makes the attribute read-only in CPython.
#define TAVRO_RO(Name, Read, Doc) {Name, shared_getter<Cassette, Read>, nullptr, Doc, nullptr}

// The interaction-list conversions name their failures "interactions".
constexpr const char* kSelfNamed = nullptr;

// The entry with a null name ends the table, as CPython requires.
PyGetSetDef kGetSet[] = {
    TAVRO_RW("version", read_version, std::uint32_t, extract_u32, store_version,
             kVersionArgument, "The cassette file format version."),
    TAVRO_RW("recording", read_recording, bool, extract_bool, store_recording,
             kRecordingArgument,
             "Whether this session can record, so only unplayed interactions are replayed\n"
             "and added interactions count as played."),
    TAVRO_RW("interactions", read_interactions, std::vector<HttpInteraction>,
             extract_interaction_list<HttpInteraction>, store_interactions, kSelfNamed,
             "The recorded HTTP interactions."),
    TAVRO_RO("played_indices", read_played, "Which HTTP interactions have been played, by index."),
    TAVRO_RO("unplayed_count", read_unplayed_count,
             "How many HTTP interactions have not been played."),
    TAVRO_RW("grpc_interactions", read_grpc_interactions, std::vector<GrpcInteraction>,
             extract_interaction_list<GrpcInteraction>, store_grpc_interactions, kSelfNamed,
             "The recorded gRPC interactions."),
    TAVRO_RO("grpc_played", read_grpc_played,
             "Which gRPC interactions have been played, by index."),
    TAVRO_RW("ws_interactions", read_ws_interactions, std::vector<WsInteraction>,
             extract_interaction_list<WsInteraction>, store_ws_interactions, kSelfNamed,
             "The recorded WebSocket interactions."),
    TAVRO_RO("ws_played", read_ws_played,
             "Which WebSocket interactions have been played, by index."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

#undef TAVRO_RW
#undef TAVRO_RO

// Every entry uses the fast-call convention; load alone adds METH_STATIC, so it is called on the
// class and receives no instance.
PyMethodDef kMethods[] = {
    {"add_interaction",
     method_function(
         add_method<HttpInteraction, &kadd_interactionArgs, &Cassette::add_interaction>),
     kFastCall,
     "add_interaction($self, interaction)\n--\n\n"
     "Append an HTTP interaction, played while recording and unplayed otherwise."},
    {"mark_played", method_function(mark_method<&kmark_playedArgs, &Cassette::mark_played>),
     kFastCall,
     "mark_played($self, index)\n--\n\n"
     "Mark an HTTP interaction played. Raises `IndexError` if out of range."},
    {"take_match", method_function(take_match), kFastCall,
     "take_match($self, request, config)\n--\n\n"
     "Find a matching interaction and mark it played, in one step.\n\n"
     "Matching against the interactions already held here spares converting the\n"
     "whole cassette into Python objects on every request, and doing the find and\n"
     "the mark as one step means two threads can never both consume the same\n"
     "unplayed interaction."},
    {"add_grpc_interaction",
     method_function(add_method<GrpcInteraction, &kadd_grpc_interactionArgs,
                                &Cassette::add_grpc_interaction>),
     kFastCall,
     "add_grpc_interaction($self, interaction)\n--\n\n"
     "Append a gRPC interaction, played while recording and unplayed otherwise."},
    {"mark_grpc_played",
     method_function(mark_method<&kmark_grpc_playedArgs, &Cassette::mark_grpc_played>), kFastCall,
     "mark_grpc_played($self, index)\n--\n\n"
     "Mark a gRPC interaction played. Raises `IndexError` if out of range."},
    {"take_grpc_match",
     method_function(take_by_text<GrpcInteraction, &ktake_grpc_matchArgs,
                                  &Cassette::take_grpc_match>),
     kFastCall,
     "take_grpc_match($self, method)\n--\n\n"
     "Find a gRPC interaction for `method` and mark it played, in one step."},
    {"take_grpc_request_match", method_function(take_grpc_request_match), kFastCall,
     "take_grpc_request_match($self, request)\n--\n\n"
     "Find a gRPC interaction with the same method and request body, and mark it played."},
    {"add_ws_interaction",
     method_function(add_method<WsInteraction, &kadd_ws_interactionArgs,
                                &Cassette::add_ws_interaction>),
     kFastCall,
     "add_ws_interaction($self, interaction)\n--\n\n"
     "Append a WebSocket interaction, played while recording and unplayed otherwise."},
    {"mark_ws_played",
     method_function(mark_method<&kmark_ws_playedArgs, &Cassette::mark_ws_played>), kFastCall,
     "mark_ws_played($self, index)\n--\n\n"
     "Mark a WebSocket interaction played. Raises `IndexError` if out of range."},
    {"take_ws_match",
     method_function(take_by_text<WsInteraction, &ktake_ws_matchArgs, &Cassette::take_ws_match>),
     kFastCall,
     "take_ws_match($self, uri)\n--\n\n"
     "Find a WebSocket interaction for `uri` and mark it played, in one step."},
    {"load", method_function(load), kFastCall | METH_STATIC,
     "load(path)\n--\n\n"
     "Load a cassette from disk.\n\n"
     "The GIL is released for the whole parse: a multi-megabyte cassette\n"
     "would otherwise freeze every other thread in the interpreter."},
    {"output_order", method_function(output_order), kFastCall,
     "output_order($self, sort_config=None, record_order=None)\n--\n\n"
     "The order these interactions should be written in."},
    {"save", method_function(save), kFastCall,
     "save($self, path, order=None, mode=None)\n--\n\n"
     "Save the cassette to disk, releasing the GIL for serialization and I/O."},
    {nullptr, nullptr, 0, nullptr},
};

// Unlike Body's frozen slots, these allow setters and methods that change the record;
// cassette_repr backs repr() and cassette_length backs len().
const auto kSlots =
    mutable_class_slots<Cassette, cassette_repr>(kGetSet, kMethods, cassette_new, cassette_length);

}  // namespace

// The "--" line splits the signature Python reports from the docstring, as in the Body spec.
const ClassSpec kCassetteClassSpec = record_class_spec<Cassette>(
    "tavrolink._core.Cassette", kSlots.data(),
    "Cassette()\n--\n\nA cassette's interactions and their played state.");

}  // namespace tavrolink::python
