// The MatchConfig and SecurityConfig classes: construction with validation,
// list and text properties under the borrow flag, and their reprs.
#include <optional>
#include <string>
#include <vector>

#include "binding/args.h"
#include "config_classes.h"
#include "protocol/repr.h"
#include "record_classes.h"

namespace tavrolink::python {
namespace {

using matching::MatchConfig;
using security::SecurityConfig;
using TextList = std::vector<std::string>;

// Names under which setter conversion failures are reported.
constexpr char kMatchOnArgument[] = "match_on";
// Each name is a template argument of exclusive_setter and is reported when a value assigned to
// that property fails to convert: match_on and body_scrub_patterns report their own names, the
// ignore_json_paths setter reports "paths", and the other three SecurityConfig setters share "v".
constexpr char kPathsArgument[] = "paths";
constexpr char kValueArgument[] = "v";
constexpr char kPatternsArgument[] = "patterns";

// An optional list-of-text argument: absent or None gives nullopt.
bool extract_optional_text_list(PyObject* obj, const char* name,
                                std::optional<TextList>* out) {
  // Returns true without writing *out, so the caller's nullopt stays and the core constructor gets
  // an empty optional for that argument.
  if (is_absent(obj)) return true;
  TextList list;
  // named attaches the argument name to a conversion failure; on failure *out is left as it was.
  if (!named(extract_text_list(obj, &list), name)) return false;
  *out = std::move(list);
  return true;
}

PyObject* read_text_list(const TextList& texts) { return text_list_to_list(texts); }

// ---- MatchConfig -----------------------------------------------------------

constexpr const char* kMatchNewParameters[] = {"match_on", "ignore_json_paths"};
// Each slots[i] in match_config_new is read as the i-th name of kMatchNewParameters, so the two
// must stay in the same order.
constexpr ArgSpec kMatchNewArgs = constructor_args<MatchConfig>(kMatchNewParameters, 0);

// The type argument is unused; the new object comes from wrap_record on the validated record.
PyObject* match_config_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) {
  // Every failure path below returns nullptr with a Python exception already set.
  return entry_guard([&]() -> PyObject* {
    // Sized for the longest parameter list; only the first two entries are read here.
    PyObject* slots[kMaxParameters];
    if (!bind_tuple(kMatchNewArgs, args, kwargs, slots)) return nullptr;
    std::optional<TextList> match_on;
    std::optional<TextList> ignore_json_paths;
    // Both lists are converted before the core validates anything, so an element of the wrong type
    // fails here, and the first failing argument ends construction.
    if (!extract_optional_text_list(slots[0], "match_on", &match_on)) return nullptr;
    if (!extract_optional_text_list(slots[1], "ignore_json_paths", &ignore_json_paths)) {
      return nullptr;
    }
    // The core checks the field names; an error comes back in the Result and becomes a Python
    // exception through raise_core_error.
    protocol::Result<MatchConfig> config =
        matching::new_match_config(std::move(match_on), std::move(ignore_json_paths));
    if (!config) {
      raise_core_error(config.error());
      return nullptr;
    }
    return wrap_record(std::move(config).value());
  });
}

PyObject* read_match_on(const MatchConfig& config) { return read_text_list(config.match_on); }
PyObject* read_ignore_json_paths(const MatchConfig& config) {
  return read_text_list(config.ignore_json_paths);
}

// Validated like the constructor: an unknown name would make every request
// miss, so a bad list is refused and the old one kept.
bool store_match_on(MatchConfig& config, TextList&& names) {
  protocol::Result<void> stored = config.set_match_on(std::move(names));
  if (stored) return true;
  // Returning false with the exception set makes the assignment fail in Python.
  raise_core_error(stored.error());
  return false;
}

// Accepts any list, empty included, with no check, unlike match_on.
bool store_ignore_json_paths(MatchConfig& config, TextList&& paths) {
  config.ignore_json_paths = std::move(paths);
  return true;
}

// Has the form of the constructor call, each list rendered by protocol::quoted_list.
std::string match_config_repr(const MatchConfig& config) {
  return "MatchConfig(match_on=" + protocol::quoted_list(config.match_on) +
         ", ignore_json_paths=" + protocol::quoted_list(config.ignore_json_paths) + ")";
}

// Each row pairs a shared_getter with an exclusive_setter whose last template argument is the name
// reported on a conversion failure; the all-null row ends the table.
PyGetSetDef kMatchGetSet[] = {
    {"match_on", shared_getter<MatchConfig, read_match_on>,
     exclusive_setter<MatchConfig, TextList, extract_text_list, store_match_on,
                      kMatchOnArgument>,
     "The fields a request is matched on.", nullptr},
    {"ignore_json_paths", shared_getter<MatchConfig, read_ignore_json_paths>,
     exclusive_setter<MatchConfig, TextList, extract_text_list, store_ignore_json_paths,
                      kPathsArgument>,
     "JSON paths ignored by the `json_body` matcher.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A namespace-scope constant, so the slot array outlives the type created from it; its data() goes
// to record_class_spec below.
const auto kMatchSlots =
    mutable_class_slots<MatchConfig, match_config_repr>(kMatchGetSet, nullptr, match_config_new);

// ---- SecurityConfig --------------------------------------------------------

constexpr const char* kSecurityNewParameters[] = {"filter_headers", "filter_query_parameters",
                                                  "body_scrub_patterns", "replacement"};
// As with kMatchNewArgs, slots[i] in security_config_new follows the order of
// kSecurityNewParameters.
constexpr ArgSpec kSecurityNewArgs =
    constructor_args<SecurityConfig>(kSecurityNewParameters, 0);

PyObject* security_config_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) {
  return entry_guard([&]() -> PyObject* {
    PyObject* slots[kMaxParameters];
    if (!bind_tuple(kSecurityNewArgs, args, kwargs, slots)) return nullptr;
    std::optional<TextList> headers;
    std::optional<TextList> query_parameters;
    std::optional<TextList> patterns;
    std::optional<std::string> replacement;
    // The || chain stops at the first failing list, so later arguments are not converted once one
    // fails.
    if (!extract_optional_text_list(slots[0], "filter_headers", &headers) ||
        !extract_optional_text_list(slots[1], "filter_query_parameters", &query_parameters) ||
        !extract_optional_text_list(slots[2], "body_scrub_patterns", &patterns)) {
      return nullptr;
    }
    // replacement is a single text, so it uses extract_text instead of the list helper; absent or
    // None leaves the optional empty.
    if (!is_absent(slots[3])) {
      std::string text;
      if (!named(extract_text(slots[3], &text), "replacement")) return nullptr;
      replacement = std::move(text);
    }
    // All four optionals go to the core in one call, which either builds the config or returns an
    // error that is raised below.
    protocol::Result<SecurityConfig> config = security::new_security_config(
        std::move(headers), std::move(query_parameters), std::move(patterns),
        std::move(replacement));
    if (!config) {
      raise_core_error(config.error());
      return nullptr;
    }
    return wrap_record(std::move(config).value());
  });
}

PyObject* read_filter_headers(const SecurityConfig& config) {
  return read_text_list(config.filter_headers);
}
PyObject* read_filter_query_parameters(const SecurityConfig& config) {
  return read_text_list(config.filter_query_parameters);
}
PyObject* read_body_scrub_patterns(const SecurityConfig& config) {
  return read_text_list(config.body_scrub_patterns);
}
PyObject* read_replacement(const SecurityConfig& config) {
  return text_to_str(config.replacement);
}

// The list setters store what they are given: no defaults are merged in.
bool store_filter_headers(SecurityConfig& config, TextList&& names) {
  config.filter_headers = std::move(names);
  return true;
}
bool store_filter_query_parameters(SecurityConfig& config, TextList&& names) {
  config.filter_query_parameters = std::move(names);
  return true;
}
// Recompiles the scrubber with the list; a failure keeps both old values.
bool store_body_scrub_patterns(SecurityConfig& config, TextList&& patterns) {
  // On an error the moved list is gone, but the config keeps its previous patterns.
  protocol::Result<void> stored = config.set_body_scrub_patterns(std::move(patterns));
  if (stored) return true;
  raise_core_error(stored.error());
  return false;
}
// Any text is accepted, the empty one included.
bool store_replacement(SecurityConfig& config, std::string&& text) {
  config.replacement = std::move(text);
  return true;
}

// The three lists go through quoted_list and replacement through quoted, in constructor-argument
// order.
std::string security_config_repr(const SecurityConfig& config) {
  return "SecurityConfig(filter_headers=" + protocol::quoted_list(config.filter_headers) +
         ", filter_query_parameters=" + protocol::quoted_list(config.filter_query_parameters) +
         ", body_scrub_patterns=" + protocol::quoted_list(config.body_scrub_patterns) +
         ", replacement=" + protocol::quoted(config.replacement) + ")";
}

// Only body_scrub_patterns reports a conversion failure under its own name; the other three
// setters report "v".
PyGetSetDef kSecurityGetSet[] = {
    {"filter_headers", shared_getter<SecurityConfig, read_filter_headers>,
     exclusive_setter<SecurityConfig, TextList, extract_text_list, store_filter_headers,
                      kValueArgument>,
     "Header names stripped at write time.", nullptr},
    {"filter_query_parameters", shared_getter<SecurityConfig, read_filter_query_parameters>,
     exclusive_setter<SecurityConfig, TextList, extract_text_list,
                      store_filter_query_parameters, kValueArgument>,
     "Query parameter names whose values are replaced at write time.", nullptr},
    {"body_scrub_patterns", shared_getter<SecurityConfig, read_body_scrub_patterns>,
     exclusive_setter<SecurityConfig, TextList, extract_text_list, store_body_scrub_patterns,
                      kPatternsArgument>,
     "Body field names whose values are replaced at write time.", nullptr},
    {"replacement", shared_getter<SecurityConfig, read_replacement>,
     exclusive_setter<SecurityConfig, std::string, extract_text, store_replacement,
                      kValueArgument>,
     "The placeholder written in place of a filtered value.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const auto kSecuritySlots = mutable_class_slots<SecurityConfig, security_config_repr>(
    kSecurityGetSet, nullptr, security_config_new);

}  // namespace

// The first docstring line followed by "\n--\n\n" is the text signature CPython exposes as
// __text_signature__ for inspect.signature.
const ClassSpec kMatchConfigClassSpec = record_class_spec<MatchConfig>(
    "tavrolink._core.MatchConfig", kMatchSlots.data(),
    "MatchConfig(match_on=None, ignore_json_paths=None)\n--\n\n"
    "Which fields a request is matched on, and which JSON paths to ignore.");

const ClassSpec kSecurityConfigClassSpec = record_class_spec<SecurityConfig>(
    "tavrolink._core.SecurityConfig", kSecuritySlots.data(),
    "SecurityConfig(filter_headers=None, filter_query_parameters=None, "
    "body_scrub_patterns=None, replacement=None)\n--\n\n"
    "What gets filtered out of a cassette at write time.");

}  // namespace tavrolink::python
