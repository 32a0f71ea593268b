// Throughput of saving YAML cassettes: 10,000 HTTP interactions, each with
// request and response headers and a JSON response body of about 2 KB.
// Prints the text-building rate and the whole save (temporary file and
// rename) in MB/s of output text.
//
// The reader loads at most 250,000 YAML nodes per file, and one such
// interaction takes about 215, so a single file of 10,000 could never be
// loaded again and the writer refuses it. The interactions are therefore
// saved as kFiles cassettes of kPerFile interactions each.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cassette/format/yaml_cassette.h"
#include "cassette/frame.h"

namespace {

using namespace tavrolink;
using protocol::JsonValue;

constexpr int kInteractions = 10000;
constexpr int kFiles = 10;
// There are 1,000 interactions per file; at about 215 nodes each, a file has roughly 215,000
// nodes, under the reader's 250,000 limit.
constexpr int kPerFile = kInteractions / kFiles;
// Each timing is the best of five full passes.
constexpr int kRepeats = 5;

// The seed changes the id, name, price and active flag, so no two bodies are identical.
JsonValue body_of_about_2kb(int seed) {
  protocol::JsonObject root;
  root.emplace("id", JsonValue::unsigned_int(static_cast<std::uint64_t>(seed)));
  root.emplace("name", JsonValue::string("item number " + std::to_string(seed)));
  root.emplace("price", JsonValue::floating(19.99 + seed));
  root.emplace("active", JsonValue::boolean(seed % 2 == 0));
  protocol::JsonArray tags;
  for (int i = 0; i < 10; ++i) tags.push_back(JsonValue::string("tag-" + std::to_string(i)));
  root.emplace("tags", JsonValue::array(std::move(tags)));
  protocol::JsonArray rows;
  for (int i = 0; i < 16; ++i) {
    protocol::JsonObject row;
    row.emplace("k", JsonValue::unsigned_int(static_cast<std::uint64_t>(i)));
    row.emplace("label", JsonValue::string("a row label of modest length " + std::to_string(i)));
    row.emplace("ratio", JsonValue::floating(i / 7.0));
    // Every third row, with i = 0, 3, ..., 15, gets a null note: 6 of the 16 rows.
    row.emplace("note", i % 3 == 0 ? JsonValue::null() : JsonValue::string("yes"));
    rows.push_back(JsonValue::object(std::move(row)));
  }
  root.emplace("rows", JsonValue::array(std::move(rows)));
  // The description is one string of more than 300 characters.
  root.emplace("description",
               JsonValue::string(std::string(300, 'd') + " with a long description that is "
                                 "folded when it is written because it runs past the width"));
  return JsonValue::object(std::move(root));
}

// build(first) creates interactions first through first + kPerFile - 1, so the ten files split 0
// to 9,999 with no overlap.
cassette::Cassette build(int first) {
  cassette::Cassette c;
  for (int i = first; i < first + kPerFile; ++i) {
    protocol::HttpInteraction h;
    // Every fifth interaction is a POST; the rest are GETs.
    h.request.method = i % 5 == 0 ? "POST" : "GET";
    h.request.uri = "https://api.example.com/v1/items/" + std::to_string(i) + "?page=2&sort=asc";
    h.request.headers["accept"] = {"application/json"};
    h.request.headers["user-agent"] = {"tavrolink-bench/1.0"};
    h.request.headers["x-request-id"] = {"req-" + std::to_string(i * 7919)};
    h.response.status = 200;
    h.response.headers["content-type"] = {"application/json; charset=utf-8"};
    h.response.headers["date"] = {"Mon, 01 Jan 2024 00:00:00 GMT"};
    // Two values under one header name make the writer handle multi-valued headers.
    h.response.headers["set-cookie"] = {"a=1; Path=/", "b=2; Path=/"};
    h.response.body = protocol::Body::from_json(body_of_about_2kb(i));
    h.recorded_at = "2024-05-01T10:00:00Z";
    c.interactions.push_back(std::move(h));
  }
  // `played` gets one false flag per interaction.
  c.played.assign(c.interactions.size(), false);
  return c;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  std::vector<cassette::Cassette> files;
  for (int f = 0; f < kFiles; ++f) files.push_back(build(f * kPerFile));
  // The identity order 0 to 999 writes each file's interactions as stored; every file has kPerFile
  // interactions, so one vector serves all of them.
  std::vector<std::uint64_t> order;
  for (int i = 0; i < kPerFile; ++i) order.push_back(static_cast<std::uint64_t>(i));

  std::size_t bytes = 0;
  double best_text = 1e9;
  for (int r = 0; r < kRepeats; ++r) {
    // `bytes` is reset each pass, so after the loop it holds the size of one full pass rather than
    // a sum over repeats.
    bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const cassette::Cassette& c : files) {
      protocol::Result<std::string> text = cassette::format::write_yaml_cassette(c, order);
      if (!text.ok()) {
        std::fprintf(stderr, "%s\n", text.error().message.c_str());
        return 1;
      }
      bytes += text->size();
    }
    const double s = seconds_since(t0);
    if (s < best_text) best_text = s;
  }

  char dir_template[] = "/tmp/tavro_save_bench_XXXXXX";
  // mkdtemp replaces the XXXXXX, creates the directory and returns null on failure.
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  double best_save = 1e9;
  for (int r = 0; r < kRepeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < kFiles; ++f) {
      // Each repeat writes the same ten paths, so later passes overwrite the files of earlier
      // ones.
      const std::string path = std::string(dir) + "/bench" + std::to_string(f) + ".yaml";
      protocol::Result<void> saved =
          cassette::save_cassette(files[f], path, std::nullopt, std::nullopt);
      if (!saved.ok()) {
        std::fprintf(stderr, "%s\n", saved.error().message.c_str());
        return 1;
      }
    }
    const double s = seconds_since(t0);
    if (s < best_save) best_save = s;
  }
  // The files are removed first, because rmdir removes only an empty directory.
  for (int f = 0; f < kFiles; ++f) {
    ::unlink((std::string(dir) + "/bench" + std::to_string(f) + ".yaml").c_str());
  }
  ::rmdir(dir);

  // One byte count from the text pass divides both times, so the save rate is in MB of that same
  // text.
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("YAML save of %d HTTP interactions (2 KB JSON bodies) in %d files: %.1f MB of text\n",
              kInteractions, kFiles, mb);
  std::printf("  write_yaml_cassette: %.3f s, %.1f MB/s\n", best_text, mb / best_text);
  std::printf("  save_cassette (files): %.3f s, %.1f MB/s\n", best_save, mb / best_save);
  return 0;
}
