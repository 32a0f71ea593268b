// Throughput of the YAML reader core: every node of a VCR-style cassette
// text of about 8 MB (5,000 HTTP interactions, within the 250,000-node
// budget) walked through YamlReader (keys through the key rule and the
// repeated-key check, scalars looked at), against a bare libyaml event loop
// over the same text in the same run. Prints MB/s of both and the ratio.
#include <yaml.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cassette/format/yaml_reader.h"

namespace {

using namespace tavrolink::cassette::format;

// Each interaction adds one request-and-response entry to the top-level sequence, so the text
// grows linearly with this count.
constexpr int kInteractions = 5000;
// Both loops run this many times and each keeps its fastest pass, so a single slow pass does not
// set the printed figure.
constexpr int kRepeats = 5;

// The literal-block body is built once and shared by every interaction. It is 19 JSON lines
// indented eight spaces, deeper than the six of `content: |`, so each line stays inside that block
// scalar. Only the item number in the URI and in the request id differs between interactions.
std::string make_text() {
  std::string t = "version: 1\ninteractions:\n";
  std::string body;
  for (int i = 0; i < 19; ++i) {
    body += "        {\"id\": " + std::to_string(i) + ", \"name\": \"item number " +
            std::to_string(i) + "\", \"ok\": true}\n";
  }
  for (int i = 0; i < kInteractions; ++i) {
    const std::string n = std::to_string(i);
    t += "- request:\n    method: GET\n    uri: https://api.example.com/v1/items/" + n +
         "?page=2&sort=name\n    headers:\n      Accept:\n      - application/json\n"
         "      User-Agent:\n      - bench-client/1.0\n      X-Request-Id:\n      - req-" +
         n + "\n    body:\n      type: none\n      content: ''\n"
         "  response:\n    status: 200\n    headers:\n      Content-Type:\n"
         "      - application/json\n      Date:\n      - Tue, 15 Dec 2026 10:00:00 GMT\n"
         "      Server:\n      - nginx\n    body:\n      type: text\n      content: |\n" +
         body + "  recorded_at: '2026-12-15T10:00:00Z'\n";
  }
  return t;
}

// Measured on the steady clock, which never goes backwards, and returned as fractional seconds.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Walks one node whole; counts nodes and scalar bytes.
bool walk(YamlReader& r, std::size_t* nodes, std::size_t* bytes) {
  // A null peek ends the walk as a failure, and main then prints the reader's error. A scalar's
  // text size is counted before consume_scalar moves the reader past it.
  const YamlNode* n = r.peek();
  if (n == nullptr) return false;
  ++*nodes;
  if (n->kind == YamlNodeKind::Scalar) {
    *bytes += n->text.size();
    r.consume_scalar();
    return true;
  }
  if (n->kind == YamlNodeKind::MappingStart) {
    if (!r.enter_mapping()) return false;
    for (;;) {
      std::string_view key;
      // Each key counts as a node of its own and its value is walked by the recursive call, so the
      // mapping {a: 1} adds three nodes: the mapping, the key and the scalar.
      const MapStep step = r.next_map_string_key(&key);
      if (step == MapStep::End) return true;
      if (step == MapStep::Error) return false;
      ++*nodes;
      *bytes += key.size();
      if (!walk(r, nodes, bytes)) return false;
    }
  }
  // Any node that is neither a scalar nor a mapping start is taken as a sequence, and
  // enter_sequence's result alone decides whether that fails.
  if (!r.enter_sequence()) return false;
  for (;;) {
    const SeqStep step = r.next_element();
    if (step == SeqStep::End) return true;
    if (step == SeqStep::Error || !walk(r, nodes, bytes)) return false;
  }
}

// Counts every event up to and including the stream end. A parse error returns false, and the
// parser is still freed because both exits leave the loop through a break.
bool bare_libyaml(const std::string& text, std::size_t* events) {
  yaml_parser_t p;
  yaml_parser_initialize(&p);
  yaml_parser_set_input_string(&p, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  bool ok = true;
  for (;;) {
    yaml_event_t e;
    if (yaml_parser_parse(&p, &e) == 0) {
      ok = false;
      break;
    }
    ++*events;
    // The type is read before yaml_event_delete releases the event.
    const bool end = e.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&e);
    if (end) break;
  }
  yaml_parser_delete(&p);
  return ok;
}

}  // namespace

int main() {
  const std::string text = make_text();
  const double mb = static_cast<double>(text.size()) / 1e6;
  // Starting at a billion seconds lets the first pass's time replace each best.
  double best_core = 1e9, best_bare = 1e9;
  std::size_t nodes = 0, events = 0;
  for (int rep = 0; rep < kRepeats; ++rep) {
    auto t0 = std::chrono::steady_clock::now();
    // The counters are reset on every pass, so the printed node and event counts are those of one
    // pass.
    events = 0;
    if (!bare_libyaml(text, &events)) {
      std::fprintf(stderr, "libyaml refused the text\n");
      return 1;
    }
    best_bare = std::min(best_bare, seconds_since(t0));

    t0 = std::chrono::steady_clock::now();
    // The reader is built inside the timed span, so its setup counts against the reader, just as
    // parser setup counts against bare libyaml.
    YamlReader r(text);
    std::size_t bytes = 0;
    nodes = 0;
    // begin_document, one walk from the root and end_document must run in this order.
    // Short-circuiting stops at the first failure, whose reason error() holds.
    if (!r.begin_document() || !walk(r, &nodes, &bytes) || !r.end_document()) {
      std::fprintf(stderr, "reader: %s\n", r.error().render().c_str());
      return 1;
    }
    best_core = std::min(best_core, seconds_since(t0));
  }
  std::printf("YAML reader core over a VCR-style cassette: %d interactions, %.1f MB, %zu nodes\n",
              kInteractions, mb, nodes);
  std::printf("  bare libyaml event loop: %.3f s, %.1f MB/s (%zu events)\n", best_bare,
              mb / best_bare, events);
  std::printf("  YamlReader walk:         %.3f s, %.1f MB/s\n", best_core, mb / best_core);
  // Reader throughput as a share of libyaml's: with 0.8 s bare and 1.0 s for the reader, 100 × 0.8
  // / 1.0 prints 80%.
  std::printf("  ratio (reader / bare):   %.0f%%\n", 100.0 * best_bare / best_core);
  return 0;
}
