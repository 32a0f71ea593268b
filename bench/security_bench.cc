// Scrubbing throughput: an HTTP interaction with a large JSON body and one
// with a large form-like text body, scrubbed with the default configuration,
// at 1 MB and 10 MB (and 20 MB for JSON, to show linear growth), against the same work done the
// plain Python way (json walk and re.sub with the same expressions) when a
// python3 is on PATH.
//
// Usage: security_bench [repetitions]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "protocol/http.h"
#include "protocol/json_value.h"
#include "security/scrub.h"

namespace {

using tavrolink::protocol::Body;
using tavrolink::protocol::HttpInteraction;
using tavrolink::protocol::JsonValue;
namespace security = tavrolink::security;

constexpr std::size_t kMegabyte = 1 << 20;

// A JSON array of user records of about `bytes` bytes, a third of whose
// members are scrubbed.
std::string make_json_text(std::size_t bytes) {
  std::string out = "[";
  for (int i = 0; out.size() < bytes; ++i) {
    if (i > 0) out += ",";
    const std::string n = std::to_string(i);
    out += R"({"id":)" + n + R"(,"user":"user)" + n + R"(","password":"secret)" + n +
           R"(","profile":{"email":"u)" + n + R"(@example.com","api_key":"k)" + n +
           R"(","tags":["a","b"]},"score":)" + n + ".5}";
  }
  out += "]";
  return out;
}

// Form-like text of about `bytes` bytes: pairs separated by "&", every
// fourth one a password or token field.
std::string make_form_text(std::size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    if (i > 0) out += "&";
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0: out += "user_password=pw" + n; break;
      case 1: out += "name=value" + n; break;
      case 2: out += "refresh_token=rt" + n + "x"; break;
      default: out += "page=" + n; break;
    }
  }
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best time of `reps` scrubs of `interaction`.
double time_scrub(const HttpInteraction& interaction, const security::SecurityConfig& config,
                  int reps) {
  double best = 1e30;
  std::size_t sink = 0;
  for (int r = 0; r < reps; ++r) {
    const auto start = std::chrono::steady_clock::now();
    HttpInteraction out = security::scrub_interaction(interaction, config);
    best = std::min(best, seconds_since(start));
    sink += out.request.body.data().size() + out.request.body.json().is_array();
  }
  if (sink == 0) std::printf("(empty result)\n");
  return best;
}

HttpInteraction interaction_with(Body body) {
  HttpInteraction interaction;
  interaction.request.method = "POST";
  interaction.request.uri = "/login?token=abc&page=1";
  interaction.request.headers = {{"Authorization", {"Bearer x"}}, {"Accept", {"*/*"}}};
  interaction.request.body = std::move(body);
  interaction.response.status = 200;
  return interaction;
}

// The Python way of the same job: walk the parsed JSON building a scrubbed
// copy, and run re.sub with the same expressions over the text. Prints the
// best time of each in seconds.
constexpr const char* kPythonBaseline = R"PY(
import json, re, sys, time
PATTERNS = ["access_token", "refresh_token", "client_secret", "password", "api_key", "api-key"]
LOWERED = [p.lower() for p in PATTERNS]
REP = "[FILTERED]"
JSON_T = r'(?i)("[^"]*{}[^"]*"\s*:\s*)("(?:[^"\\]|\\.)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?|true|false|null)'
FORM_T = r'(?i)([^&\s=]*{}[^&\s=]*=)[^&\s]*'
JSON_RE = [re.compile(JSON_T.replace("{}", re.escape(p))) for p in PATTERNS]
FORM_RE = [re.compile(FORM_T.replace("{}", re.escape(p))) for p in PATTERNS]
def walk(v):
    if isinstance(v, dict):
        out = {}
        for k, x in v.items():
            lk = k.lower()
            out[k] = REP if any(p in lk for p in LOWERED) else walk(x)
        return out
    if isinstance(v, list):
        return [walk(x) for x in v]
    return v
def scrub_text(t):
    for r in JSON_RE:
        t = r.sub(lambda m: m.group(1) + '"' + REP + '"', t)
    for r in FORM_RE:
        t = r.sub(lambda m: m.group(1) + REP, t)
    return t
def best(fn, arg, reps):
    b = 1e30
    for _ in range(reps):
        s = time.perf_counter(); fn(arg); b = min(b, time.perf_counter() - s)
    return b
value = json.load(open(sys.argv[1]))
text = open(sys.argv[2]).read()
reps = int(sys.argv[3])
print(best(walk, value, reps), best(scrub_text, text, reps))
)PY";

bool python_baseline(const std::string& json_text, const std::string& form_text, int reps,
                     double* json_seconds, double* text_seconds) {
  // Named by process, so that two runs at once never share a file.
  const std::string stem = "/tmp/tavro_security_bench_" + std::to_string(getpid());
  const std::string script = stem + ".py";
  const std::string json_path = stem + ".json";
  const std::string text_path = stem + ".txt";
  std::ofstream(script) << kPythonBaseline;
  std::ofstream(json_path) << json_text;
  std::ofstream(text_path) << form_text;
  const std::string command = "python3 " + script + " " + json_path + " " + text_path + " " +
                              std::to_string(reps) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  const bool ok = std::fscanf(pipe, "%lf %lf", json_seconds, text_seconds) == 2;
  pclose(pipe);
  std::remove(script.c_str());
  std::remove(json_path.c_str());
  std::remove(text_path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const security::SecurityConfig config;

  struct Case {
    const char* name;
    std::size_t bytes;
    bool json;
    double seconds = 0;
  };
  std::vector<Case> cases = {
      {"json body", kMegabyte, true},      {"json body", 10 * kMegabyte, true},
      {"form text body", kMegabyte, false}, {"form text body", 10 * kMegabyte, false},
      {"json body", 20 * kMegabyte, true},
  };
  std::string json_1mb;
  std::string form_1mb;
  // Compile the lazily built expressions before timing.
  (void)security::scrub_interaction(interaction_with(Body::from_text("a=1")), config);

  std::printf("security scrub_interaction, default configuration, best of %d\n", reps);
  for (Case& c : cases) {
    Body body;
    if (c.json) {
      const std::string text = make_json_text(c.bytes);
      if (c.bytes == kMegabyte) json_1mb = text;
      JsonValue value;
      std::string error;
      if (!tavrolink::protocol::parse_json(text, &value, &error)) {
        std::printf("generated JSON does not parse: %s\n", error.c_str());
        return 1;
      }
      body = Body::from_json(std::move(value));
    } else {
      std::string text = make_form_text(c.bytes);
      if (c.bytes == kMegabyte) form_1mb = text;
      body = Body::from_text(std::move(text));
    }
    c.seconds = time_scrub(interaction_with(std::move(body)), config, reps);
    std::printf("  %-15s %3zu MB: %8.2f ms  %8.1f MB/s\n", c.name, c.bytes / kMegabyte,
                c.seconds * 1e3, static_cast<double>(c.bytes) / kMegabyte / c.seconds);
  }
  std::printf("  growth 1 MB -> 10 MB: json body x%.1f, form text body x%.1f (linear: ~x10)\n",
              cases[1].seconds / cases[0].seconds, cases[3].seconds / cases[2].seconds);
  // The tree of a 1 MB JSON body (about 10 MB of nodes) stays in the CPU
  // caches between repetitions, that of a 10 MB body does not; past that
  // knee the cost per byte is flat again.
  std::printf("  growth 10 MB -> 20 MB: json body x%.1f (linear: ~x2)\n",
              cases[4].seconds / cases[1].seconds);

  double py_json = 0;
  double py_text = 0;
  if (python_baseline(json_1mb, form_1mb, reps, &py_json, &py_text)) {
    std::printf("  pure Python, 1 MB: json walk %.2f ms, re.sub %.2f ms\n", py_json * 1e3,
                py_text * 1e3);
    std::printf("  speed-up over pure Python: json body x%.1f, form text body x%.1f\n",
                py_json / cases[0].seconds, py_text / cases[2].seconds);
  } else {
    std::printf("  pure Python baseline unavailable (no python3 on PATH)\n");
  }
  return 0;
}
