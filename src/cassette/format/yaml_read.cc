#include "cassette/format/yaml_read.h"

#include <string>
#include <utility>

#include "cassette/format/binary_prepass.h"
#include "cassette/format/conversions.h"
#include "cassette/format/yaml_reader.h"
#include "cassette/format/yaml_record_readers.h"

namespace tavrolink::cassette::format {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

protocol::Result<Cassette> read_yaml_cassette(std::string_view text) {
  const BinaryPrepass pre = extract_binary_scalars(text);
  std::string_view parse = pre.text();
  if (parse.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    parse.remove_prefix(kByteOrderMark.size());
  }
  RawCassette raw;
  {
    YamlReader r(parse);
    const bool ok = r.begin_document() && read_raw_cassette_value(r, &raw) && r.end_document();
    if (!ok) {
      return protocol::make_error(protocol::ErrorKind::Parse,
                                  std::string(kYamlParseErrorPrefix) + r.error().render());
    }
  }
  return raw_cassette_to_cassette(std::move(raw), pre.table);
}

}  // namespace tavrolink::cassette::format
