// libFuzzer target for the TOML reader: the parser, the record readers, the
// error report and the body conversion, on any bytes.
//
// Besides "no crash, no leak, no overflow, no hang" it checks properties:
// every failure is a Parse error, and a "TOML parse error: " report ends
// with a line feed; a cassette that loads is written by the TOML writer
// without error, that text loads back into equal interactions, and writing
// those again gives the same bytes; its JSON bodies are packed (as a
// cassette holds them), and with them unpacked it writes the same bytes
// and holds equal interactions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "cassette/format_toml/toml_deserialize.h"
#include "cassette/format_toml/toml_parser.h"
#include "cassette/format_toml/toml_reader.h"
#include "cassette/format_toml/toml_writer.h"

namespace {

namespace toml = tavrolink::cassette::format_toml;
using tavrolink::protocol::ErrorKind;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

std::vector<std::uint64_t> stored_order(const tavrolink::cassette::Cassette& c) {
  std::vector<std::uint64_t> order(c.interactions.size());
  std::iota(order.begin(), order.end(), 0);
  return order;
}

// The records of `text` parsed with `keep`, or the failure.
bool read_records(std::string_view text, toml::TomlKeep keep, toml::TomlCassette* records,
                  toml::TomlParseError* error) {
  toml::TomlDocument doc;
  return toml::parse_toml(text, &doc, error, keep) &&
         toml::deserialize_toml_cassette(doc.root(), records, error);
}

void check_kept_records(std::string_view text) {
  toml::TomlCassette whole, kept;
  toml::TomlParseError whole_error, kept_error;
  const bool a = read_records(text, toml::TomlKeep::All, &whole, &whole_error);
  const bool b = read_records(text, toml::TomlKeep::CassetteRecords, &kept, &kept_error);
  check(a == b, "kept records succeed alike");
  if (a) {
    check(kept == whole, "kept records are the records");
  } else {
    check(kept_error.message == whole_error.message && kept_error.span.start == whole_error.span.start &&
              kept_error.span.end == whole_error.span.end,
          "kept records fail alike");
  }
}

// The body with its JSON value held as a tree rather than packed.
void unpack(tavrolink::protocol::Body* body) {
  if (body->kind == tavrolink::protocol::BodyKind::Json) {
    *body = tavrolink::protocol::Body::from_json(body->json());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_kept_records(toml::strip_byte_order_mark(text));
  auto loaded = toml::read_toml_cassette(text);
  if (!loaded.ok()) {
    check(loaded.error().kind == ErrorKind::Parse, "failure kind is Parse");
    const std::string& m = loaded.error().message;
    check(!m.empty(), "failure has a message");
    if (m.starts_with(toml::kTomlParseErrorPrefix)) check(m.back() == '\n', "report ends with LF");
    return 0;
  }
  const auto order = stored_order(*loaded);
  auto written = toml::write_toml_cassette(*loaded, order);
  check(written.ok(), "a loaded cassette is written");
  tavrolink::cassette::Cassette plain = *loaded;
  for (tavrolink::protocol::HttpInteraction& h : plain.interactions.mutate()) {
    check(h.request.body.kind != tavrolink::protocol::BodyKind::Json ||
              h.request.body.json_is_packed(),
          "loaded JSON bodies are packed");
    check(h.response.body.kind != tavrolink::protocol::BodyKind::Json ||
              h.response.body.json_is_packed(),
          "loaded JSON bodies are packed");
    unpack(&h.request.body);
    unpack(&h.response.body);
  }
  auto plain_written = toml::write_toml_cassette(plain, order);
  check(plain_written.ok() && *plain_written == *written,
        "unpacked bodies write the same bytes");
  check(plain.interactions == loaded->interactions, "unpacked bodies read back equal");
  auto reloaded = toml::read_toml_cassette(*written);
  check(reloaded.ok(), "written text loads");
  check(reloaded->version == loaded->version, "version survives");
  check(reloaded->interactions == loaded->interactions, "interactions survive");
  auto rewritten = toml::write_toml_cassette(*reloaded, order);
  check(rewritten.ok() && *rewritten == *written, "second write gives the same bytes");
  return 0;
}
