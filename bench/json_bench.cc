// Throughput of the JSON reader and writer on a 1 MB document, against
// Python's json.loads / json.dumps on the same text in the same run.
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

}  // namespace

int main() {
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
  return 0;
}
