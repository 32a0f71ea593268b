// libFuzzer target over the YAML reader core: the binary-scalar pre-pass,
// the document reader (budget, aliases, merge keys, repeated keys, value
// readers) and the record machinery. Properties checked besides the absence
// of crashes, leaks and sanitizer reports:
//   - a text without "!!binary" passes the pre-pass uncopied;
//   - a document that reads as a JSON value also reads when only skipped;
//   - a JSON object read from the text, written by the emitter, reads back
//     as the same value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cassette/format/binary_prepass.h"
#include "cassette/format/record_keys.h"
#include "cassette/format/yaml_emitter.h"
#include "cassette/format/yaml_reader.h"
#include "cassette/format/yaml_records.h"
#include "protocol/json_value.h"

using namespace tavrolink;
using namespace tavrolink::cassette::format;

namespace {

bool read_json(std::string_view text, protocol::JsonValue* out) {
  YamlReader r(text);
  return r.begin_document() && r.next_json_value(out) && r.end_document();
}

bool skip(std::string_view text) {
  YamlReader r(text);
  return r.begin_document() && r.skip_map_value() && r.end_document();
}

// The root read as a cassette whose fields are all skipped, interactions
// read as records of skipped fields.
bool read_records(std::string_view text) {
  YamlReader r(text);
  auto element = [&] {
    return read_record_value(r, kRawInteractionKeys, [&](std::size_t) { return r.skip_map_value(); });
  };
  return r.begin_document() &&
         read_record_value(r, kRawCassetteKeys,
                           [&](std::size_t field) {
                             if (field == cassette_keys::kInteractions) {
                               return read_record_list_value(r, kRawInteractionKeys, element);
                             }
                             std::string s;
                             if (field == cassette_keys::kVersion) {
                               std::uint32_t v = 0;
                               return r.next_u32_value(&v);
                             }
                             return r.skip_map_value();
                           }) &&
         r.end_document();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const BinaryPrepass pre = extract_binary_scalars(input);
  if (input.find("!!binary") == std::string_view::npos &&
      (pre.is_rebuilt || pre.text().data() != input.data())) {
    std::abort();
  }
  const std::string_view text = pre.text();
  protocol::JsonValue value;
  const bool as_json = read_json(text, &value);
  const bool skipped = skip(text);
  if (as_json && !skipped) std::abort();
  (void)read_records(text);
  if (as_json && value.kind() == protocol::JsonKind::Object) {
    std::string out;
    YamlEmitter e(&out);
    e.json(value);
    if (e.finish()) {
      protocol::JsonValue again;
      if (!read_json(out, &again) || !(again == value)) std::abort();
    }
  }
  return 0;
}
