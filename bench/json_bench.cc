// Throughput of the JSON reader and writer on a 1 MB document, against
// Python's json.loads / json.dumps on the same text in the same run; then the
// best-of-N time of reading (and destroying) a typical API listing body,
// against json.loads on the same bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "protocol/json_value.h"

namespace {

using tavrolink::protocol::JsonValue;

constexpr std::size_t kDocumentBytes = 1 << 20;
constexpr int kRounds = 50;
constexpr int kItemCount = 9000;
constexpr int kBestOf = 20;

// A document shaped like recorded API responses: an array of objects with
// short keys, numbers of every kind, texts with escapes and non-ASCII.
std::string make_document() {
  std::string doc = "[";
  for (int i = 0; doc.size() < kDocumentBytes; ++i) {
    if (i > 0) doc += ',';
    doc += "{\"id\":" + std::to_string(i) + ",\"delta\":-" + std::to_string(i * 7) +
           ",\"score\":" + std::to_string(i) + ".25e-3,\"name\":\"user\\n" + std::to_string(i) +
           " caf\xC3\xA9\",\"tags\":[\"a\",\"bb\",\"ccc\"],\"active\":true,\"parent\":null,"
           "\"note\":\"a longer text without any escape so the fast path matters here\"}";
  }
  doc += "]";
  return doc;
}

// {"items": [...]} of small records as Python's json.dumps writes them (", "
// and ": " separators), about 1.2 MB.
std::string make_items_document() {
  std::string doc = "{\"items\": [";
  for (int i = 0; i < kItemCount; ++i) {
    if (i > 0) doc += ", ";
    const std::string n = std::to_string(i);
    doc += "{\"id\": " + n + ", \"name\": \"item-" + n + "\", \"price\": ";
    tavrolink::protocol::format_json_float(i * 1.25, &doc);
    doc += ", \"tags\": [\"a\", \"b\", \"c\"], \"active\": ";
    doc += i % 2 == 0 ? "true" : "false";
    doc += ", \"note\": \"lorem ipsum dolor sit amet\"}";
  }
  doc += "]}";
  return doc;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds per round of json.loads and json.dumps in Python, or -1 when no
// interpreter runs.
bool python_seconds(const std::string& path, double* loads, double* dumps) {
  const std::string command =
      "python3 -c \"import json,time\n"
      "t=open('" + path + "',encoding='utf-8').read()\n"
      "n=" + std::to_string(kRounds) + "\n"
      "s=time.perf_counter()\n"
      "for _ in range(n): v=json.loads(t)\n"
      "a=(time.perf_counter()-s)/n\n"
      "s=time.perf_counter()\n"
      "for _ in range(n): json.dumps(v,separators=(',',':'),ensure_ascii=False)\n"
      "b=(time.perf_counter()-s)/n\n"
      "print(a,b)\"";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  const bool ok = std::fscanf(pipe, "%lf %lf", loads, dumps) == 2;
  return pclose(pipe) == 0 && ok;
}

// Best-of-kBestOf seconds of json.loads on the bytes of `path`, or -1.
double python_best_loads(const std::string& path) {
  const std::string command =
      "python3 -c \"import json,time\n"
      "t=open('" + path + "','rb').read()\n"
      "b=1e9\n"
      "for _ in range(" + std::to_string(kBestOf) + "):\n"
      "  s=time.perf_counter(); json.loads(t); b=min(b,time.perf_counter()-s)\n"
      "print(b)\"";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double best = -1;
  const bool ok = std::fscanf(pipe, "%lf", &best) == 1;
  return pclose(pipe) == 0 && ok ? best : -1;
}

// Best-of-kBestOf seconds of parse_json on `doc`, the result destroyed inside
// the timed stretch; -1 on a parse failure.
double best_parse_seconds(const std::string& doc) {
  double best = 1e9;
  for (int i = 0; i < kBestOf; ++i) {
    const auto start = std::chrono::steady_clock::now();
    {
      JsonValue value;
      std::string error;
      if (!tavrolink::protocol::parse_json(doc, &value, &error)) {
        std::fprintf(stderr, "parse failed: %s\n", error.c_str());
        return -1;
      }
    }
    best = std::min(best, seconds_since(start));
  }
  return best;
}

int items_benchmark() {
  const std::string doc = make_items_document();
  const double parse_s = best_parse_seconds(doc);
  if (parse_s < 0) return 1;
  std::printf("items document: %.2f MB, %d records\n", static_cast<double>(doc.size()) / 1e6,
              kItemCount);
  std::printf("parse_json (best of %d, with destruction): %.2f ms\n", kBestOf, parse_s * 1e3);
  const std::string path = "/tmp/tavro_json_items_" + std::to_string(getpid()) + ".json";
  {
    std::ofstream file(path, std::ios::binary);
    file << doc;
  }
  const double py_s = python_best_loads(path);
  if (py_s > 0) {
    std::printf("python json.loads(bytes) (best of %d): %.2f ms  (parse_json is %.2fx)\n",
                kBestOf, py_s * 1e3, py_s / parse_s);
  } else {
    std::printf("python3 not available: no comparison\n");
  }
  std::remove(path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--items") return items_benchmark();
  const std::string doc = make_document();
  const double mb = static_cast<double>(doc.size()) / (1 << 20);

  JsonValue value;
  std::string error;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    if (!tavrolink::protocol::parse_json(doc, &value, &error)) {
      std::fprintf(stderr, "parse failed: %s\n", error.c_str());
      return 1;
    }
  }
  const double parse_s = seconds_since(start) / kRounds;

  std::string out;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    out.clear();
    tavrolink::protocol::write_json(value, &out);
  }
  const double write_s = seconds_since(start) / kRounds;

  std::printf("document: %.2f MB\n", mb);
  std::printf("parse_json: %8.1f MB/s\n", mb / parse_s);
  std::printf("write_json: %8.1f MB/s\n", mb / write_s);

  const std::string path = "/tmp/tavro_json_bench_" + std::to_string(getpid()) + ".json";
  {
    std::ofstream file(path, std::ios::binary);
    file << doc;
  }
  double py_loads = 0, py_dumps = 0;
  if (python_seconds(path, &py_loads, &py_dumps)) {
    std::printf("python json.loads: %8.1f MB/s  (parse_json is %.1fx)\n", mb / py_loads,
                py_loads / parse_s);
    std::printf("python json.dumps: %8.1f MB/s  (write_json is %.1fx)\n", mb / py_dumps,
                py_dumps / write_s);
  } else {
    std::printf("python3 not available: no comparison\n");
  }
  std::remove(path.c_str());
  return items_benchmark();
}
