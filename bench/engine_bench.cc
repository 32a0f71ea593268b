// Cassette engine benchmark: Cassette::take_match through the cached
// method-and-URI index (match_on method, uri, and method, uri, body) against
// the linear scan (match_on uri, body: method left out, so no index), on
// cassettes of 1,000 and 10,000 HTTP interactions, and
// Cassette::output_order over 10,000 interactions. Each take asks for a
// different interaction; the cassette is not recording. The same jobs done
// the pure-Python way (a list of dicts scanned in a loop, sorted() with a key
// function) are timed in one python3 child process for the ratio.
//
// Usage: engine_bench [--no-python]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "cassette/store.h"
#include "matching/match_config.h"
#include "protocol/http.h"
#include "protocol/json_value.h"

namespace {

using tavrolink::cassette::Cassette;
using tavrolink::matching::MatchConfig;
using tavrolink::protocol::Body;
using tavrolink::protocol::HttpInteraction;
using tavrolink::protocol::HttpRequest;
using tavrolink::protocol::JsonObject;
using tavrolink::protocol::JsonValue;
using Clock = std::chrono::steady_clock;

// The indexed take must stay flat as the cassette grows.
constexpr double kMaxIndexedGrowth = 2.0;
// output_order of 10,000 interactions must take well under a second.
constexpr double kMaxOrderSeconds = 0.25;

const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE"};

std::string uri_of(std::size_t i) {
  return "https://api.example.com/v1/items/" + std::to_string(i) + "?page=" +
         std::to_string(i % 17) + "&fields=id,name,price";
}

Body body_of(std::size_t i) {
  JsonObject object;
  object.emplace("id", JsonValue::unsigned_int(i));
  object.emplace("name", JsonValue::string("item " + std::to_string(i)));
  object.emplace("price", JsonValue::floating(0.25 * static_cast<double>(i)));
  object.emplace("tags", JsonValue::array({JsonValue::string("a"), JsonValue::string("b")}));
  return Body::from_json(JsonValue::object(std::move(object)));
}

HttpRequest request_of(std::size_t i) {
  HttpRequest request;
  request.method = kMethods[i % 4];
  request.uri = uri_of(i);
  request.headers = {{"Accept", {"application/json"}},
                     {"Content-Type", {"application/json"}},
                     {"User-Agent", {"bench/1.0"}}};
  request.body = body_of(i);
  return request;
}

Cassette cassette_of(std::size_t n) {
  std::vector<HttpInteraction> list;
  list.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    HttpInteraction interaction;
    interaction.request = request_of(i);
    interaction.response.status = 200;
    interaction.response.headers = {{"Content-Type", {"application/json"}}};
    interaction.response.body = Body::from_text(R"({"ok":true,"value":"some response text"})");
    interaction.recorded_at = "2026-01-01T00:00:00Z";
    list.push_back(std::move(interaction));
  }
  Cassette cassette;
  cassette.set_interactions(std::move(list));
  return cassette;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Nanoseconds per take over `takes` takes, each for a different interaction
// (a stride coprime with n walks the whole list). Requests are built before
// timing. The first take (which builds the index) is timed apart.
struct TakeTiming {
  double first_take_us = 0;
  double per_take_ns = 0;
};

TakeTiming time_takes(std::size_t n, const MatchConfig& config, std::size_t takes) {
  Cassette cassette = cassette_of(n);
  std::vector<HttpRequest> requests;
  requests.reserve(takes + 1);
  const std::size_t stride = 7919;  // prime, coprime with 1,000 and 10,000
  for (std::size_t k = 0; k <= takes; ++k) requests.push_back(request_of((k * stride) % n));

  TakeTiming timing;
  auto start = Clock::now();
  auto first = cassette.take_match(requests[0], config);
  timing.first_take_us = seconds_since(start) * 1e6;
  if (!first.has_value()) {
    std::fprintf(stderr, "first take found nothing\n");
    std::exit(1);
  }
  // The best of several rounds, so that other load on the machine does not
  // decide the result.
  constexpr int kRounds = 5;
  std::size_t found = 0;
  double best = 0;
  const std::size_t per_round = takes / kRounds;
  for (int round = 0; round < kRounds; ++round) {
    start = Clock::now();
    for (std::size_t k = 1 + round * per_round; k <= (round + 1) * per_round; ++k) {
      auto taken = cassette.take_match(requests[k], config);
      found += taken.has_value() ? 1 : 0;
    }
    const double ns = seconds_since(start) * 1e9 / static_cast<double>(per_round);
    if (round == 0 || ns < best) best = ns;
  }
  timing.per_take_ns = best;
  if (found != per_round * kRounds) {
    std::fprintf(stderr, "only %zu of %zu takes matched\n", found, per_round * kRounds);
    std::exit(1);
  }
  return timing;
}

double time_output_order(std::size_t n, const MatchConfig& config, int rounds) {
  Cassette cassette = cassette_of(n);
  // Stored in reverse of the sorted order, so the sort has work to do.
  std::vector<HttpInteraction> reversed(cassette.interactions.rbegin(),
                                        cassette.interactions.rend());
  cassette.set_interactions(std::move(reversed));
  std::size_t checksum = 0;
  double seconds = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    std::vector<std::size_t> order = cassette.output_order(&config, nullptr);
    const double s = seconds_since(start);
    if (r == 0 || s < seconds) seconds = s;
    checksum += order.front();
  }
  if (checksum == static_cast<std::size_t>(-1)) std::puts("");
  return seconds;
}

// The pure-Python way: interactions as dicts, a take as a loop over the
// list with a played list; output order as sorted() with a key function.
const char* const kPythonScript = R"PY(
import json, sys, time
def build(n):
    methods = ["GET", "POST", "PUT", "DELETE"]
    out = []
    for i in range(n):
        uri = "https://api.example.com/v1/items/%d?page=%d&fields=id,name,price" % (i, i % 17)
        body = {"id": i, "name": "item %d" % i, "price": 0.25 * i, "tags": ["a", "b"]}
        out.append({"request": {"method": methods[i % 4], "uri": uri,
                                "headers": {"Accept": ["application/json"]}, "body": body},
                    "response": {"status": 200, "body": '{"ok":true}'}})
    return out
def take(interactions, played, method, uri):
    first = None
    for i, it in enumerate(interactions):
        req = it["request"]
        if req["method"].upper() == method.upper() and req["uri"] == uri:
            if not played[i]:
                played[i] = True
                return i, it
            if first is None:
                first = i
    if first is not None:
        return first, interactions[first]
    return None
for n in (1000, 10000):
    interactions = build(n)
    played = [False] * n
    takes = 300 if n == 1000 else 60
    reqs = [interactions[(k * 7919) % n]["request"] for k in range(takes)]
    t = time.perf_counter()
    for r in reqs:
        assert take(interactions, played, r["method"], r["uri"]) is not None
    print("take", n, (time.perf_counter() - t) * 1e9 / takes)
interactions = build(10000)[::-1]
def key(i):
    req = interactions[i]["request"]
    return (req["method"].upper(), req["uri"],
            json.dumps(req["body"], sort_keys=True, separators=(",", ":")))
t = time.perf_counter()
order = sorted(range(len(interactions)), key=key)
print("order", 10000, time.perf_counter() - t)
)PY";

struct PythonTimings {
  bool ok = false;
  double take_ns[2] = {0, 0};  // 1,000 and 10,000
  double order_s = 0;
};

PythonTimings run_python() {
  PythonTimings timings;
  // A private temporary file for the script (mkstemps creates it with mode
  // 0600 under a fresh name).
  char path[] = "/tmp/tavrolink_engine_bench_XXXXXX.py";
  const int fd = mkstemps(path, 3);
  if (fd < 0) return timings;
  FILE* script = fdopen(fd, "w");
  if (script == nullptr) {
    close(fd);
    unlink(path);
    return timings;
  }
  std::fputs(kPythonScript, script);
  std::fclose(script);
  const std::string command = std::string("python3 ") + path;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    unlink(path);
    return timings;
  }
  char line[256];
  int lines = 0;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::size_t n = 0;
    double value = 0;
    if (std::sscanf(line, "take %zu %lf", &n, &value) == 2) {
      timings.take_ns[n == 1000 ? 0 : 1] = value;
      ++lines;
    } else if (std::sscanf(line, "order %zu %lf", &n, &value) == 2) {
      timings.order_s = value;
      ++lines;
    }
  }
  timings.ok = pclose(pipe) == 0 && lines == 3;
  unlink(path);
  return timings;
}

}  // namespace

int main(int argc, char** argv) {
  const bool with_python = !(argc > 1 && std::strcmp(argv[1], "--no-python") == 0);

  // Every match_on naming both method and uri goes through the index (so
  // method, uri, body does too); leaving method out forces the scan.
  MatchConfig indexed;  // method, uri
  MatchConfig indexed_body;
  indexed_body.match_on = {"method", "uri", "body"};
  MatchConfig linear;
  linear.match_on = {"uri", "body"};

  const std::size_t sizes[] = {1000, 10000};
  TakeTiming indexed_t[2];
  TakeTiming indexed_body_t[2];
  TakeTiming linear_t[2];
  for (int s = 0; s < 2; ++s) {
    indexed_t[s] = time_takes(sizes[s], indexed, 200000);
    indexed_body_t[s] = time_takes(sizes[s], indexed_body, 200000);
    linear_t[s] = time_takes(sizes[s], linear, sizes[s] == 1000 ? 5000 : 500);
  }

  std::printf("take_match, not recording, each take a different interaction\n");
  for (int s = 0; s < 2; ++s) {
    std::printf("  n=%6zu  indexed (method, uri):       %9.0f ns/take  (first take, builds index: %6.0f us)\n",
                sizes[s], indexed_t[s].per_take_ns, indexed_t[s].first_take_us);
    std::printf("  n=%6zu  indexed (method, uri, body): %9.0f ns/take\n", sizes[s],
                indexed_body_t[s].per_take_ns);
    std::printf("  n=%6zu  linear  (uri, body):         %9.0f ns/take  linear/indexed %.1fx\n",
                sizes[s], linear_t[s].per_take_ns,
                linear_t[s].per_take_ns / indexed_body_t[s].per_take_ns);
  }
  const double growth = indexed_t[1].per_take_ns / indexed_t[0].per_take_ns;
  const double growth_body = indexed_body_t[1].per_take_ns / indexed_body_t[0].per_take_ns;
  const bool flat = growth <= kMaxIndexedGrowth && growth_body <= kMaxIndexedGrowth;
  std::printf("  indexed take 10,000 vs 1,000: %.2fx (method, uri), %.2fx (with body); limit %.1fx %s\n",
              growth, growth_body, kMaxIndexedGrowth, flat ? "OK" : "TOO SLOW");

  MatchConfig sort_config;
  sort_config.match_on = {"method", "uri", "body"};
  const double order_s = time_output_order(10000, sort_config, 5);
  std::printf("output_order, n=10000, keys method, uri, body: %.1f ms (limit %.0f ms) %s\n",
              order_s * 1e3, kMaxOrderSeconds * 1e3, order_s <= kMaxOrderSeconds ? "OK" : "TOO SLOW");

  bool ok = flat && order_s <= kMaxOrderSeconds;
  if (with_python) {
    PythonTimings py = run_python();
    if (py.ok) {
      std::printf("pure Python (list of dicts, loop over the list per take; sorted() with a key):\n");
      for (int s = 0; s < 2; ++s) {
        std::printf("  n=%6zu  Python take: %10.0f ns/take  indexed take is %.0fx faster\n",
                    sizes[s], py.take_ns[s], py.take_ns[s] / indexed_t[s].per_take_ns);
      }
      std::printf("  output_order n=10000: Python %.1f ms, engine %.1f ms (%.1fx)\n",
                  py.order_s * 1e3, order_s * 1e3, py.order_s / order_s);
    } else {
      std::printf("pure Python comparison skipped (python3 run failed)\n");
    }
  }
  return ok ? 0 : 1;
}
