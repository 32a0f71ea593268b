// libFuzzer target for loading YAML cassettes: any text given to the reader
// must load or fail with a Parse error, never crash, hang or grow without
// bound. A text that loads and can be saved again must load back into
// equal records, and saving those must give the same text; with its JSON
// bodies packed the cassette saves the same text and holds equal records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cassette/format/yaml_cassette.h"
#include "cassette/format/yaml_read.h"

namespace {

using tavrolink::cassette::Cassette;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "yaml_cassette_fuzz: %s\n", what);
    std::abort();
  }
}

std::vector<std::uint64_t> stored_order(const Cassette& c) {
  std::vector<std::uint64_t> order(c.interactions.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  return order;
}

bool same_records(const Cassette& a, const Cassette& b) {
  return a.version == b.version && a.interactions == b.interactions &&
         a.grpc_interactions == b.grpc_interactions && a.ws_interactions == b.ws_interactions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace format = tavrolink::cassette::format;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tavrolink::protocol::Result<Cassette> first = format::read_yaml_cassette(text);
  if (!first.ok()) {
    check(first.error().kind == tavrolink::protocol::ErrorKind::Parse, "error kind is not Parse");
    check(first.error().message.rfind(format::kYamlParseErrorPrefix, 0) == 0,
          "error without the YAML parse error prefix");
    return 0;
  }
  check(!first->recording, "loaded cassette is recording");
  check(first->played.size() == first->interactions.size(), "played flags");
  tavrolink::protocol::Result<std::string> written =
      format::write_yaml_cassette(*first, stored_order(*first));
  if (!written.ok()) return 0;  // e.g. aliases expanded past the node budget
  tavrolink::protocol::Result<Cassette> second = format::read_yaml_cassette(*written);
  check(second.ok(), "a saved cassette does not load");
  check(same_records(*first, *second), "a saved cassette loads back different");
  tavrolink::protocol::Result<std::string> again =
      format::write_yaml_cassette(*second, stored_order(*second));
  check(again.ok() && *again == *written, "saving a loaded cassette gives other bytes");
  // With its JSON bodies packed, as a cassette holds them: the same bytes
  // and equal records.
  Cassette packed = *first;
  packed.pack_bodies();
  tavrolink::protocol::Result<std::string> packed_written =
      format::write_yaml_cassette(packed, stored_order(packed));
  check(packed_written.ok() && *packed_written == *written, "packed bodies give other bytes");
  check(same_records(packed, *first), "packed bodies read back different");
  return 0;
}
