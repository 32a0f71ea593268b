#include "cassette/format/yaml_read.h"

#include <limits>
#include <string>
#include <utility>

#include "cassette/format/binary_prepass.h"
#include "cassette/format/conversions.h"
#include "cassette/format/yaml_limits.h"
#include "cassette/format/yaml_reader.h"
#include "cassette/format/yaml_record_readers.h"
#include "protocol/utf8.h"

namespace tavrolink::cassette::format {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Characters of one text line shown in an error excerpt; longer lines are
// cut (a cassette line may be megabytes long).
constexpr std::size_t kExcerptLineChars = 160;

// Line `number` (1-based) of `text`, without its line break; empty past
// the end.
std::string_view line_of(std::string_view text, std::size_t number) {
  std::size_t start = 0;
  for (std::size_t n = 1; n < number; ++n) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) return {};
    start = lf + 1;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// At most kExcerptLineChars characters of a UTF-8 line.
std::string_view cut_line(std::string_view line) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (chars++ == kExcerptLineChars) return line.substr(0, i);
  }
  return line;
}

// The lines around a positioned error: the line before it (when there is
// one), the line itself, and a caret under the column:
//    2 | interactions:
//    3 | - 5
//      |   ^
std::string excerpt(std::string_view text, const YamlMark& mark) {
  const std::string last = std::to_string(mark.line);
  const std::string gutter(last.size(), ' ');
  std::string out;
  auto add = [&](std::size_t number) {
    std::string label = std::to_string(number);
    out += '\n';
    out.append(last.size() - label.size(), ' ');
    out += label;
    out += " | ";
    out += cut_line(line_of(text, number));
  };
  if (mark.line > 1) add(mark.line - 1);
  add(mark.line);
  if (mark.column >= 1 && mark.column <= kExcerptLineChars + 1) {
    out += '\n';
    out += gutter;
    out += " | ";
    out.append(mark.column - 1, ' ');
    out += '^';
  }
  return out;
}

// Reads `parse` (a text after the pre-pass, or one refused by its size)
// with the markers of `table`, refusing a text over `input_limit` bytes.
protocol::Result<Cassette> read_parsed_text(std::string_view parse, const BinaryScalarTable& table,
                                            std::size_t input_limit) {
  if (parse.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    parse.remove_prefix(kByteOrderMark.size());
  }
  RawCassette raw;
  {
    YamlReader r(parse, &table, input_limit);
    const bool ok = r.begin_document() && read_raw_cassette_value(r, &raw) && r.end_document();
    if (!ok) {
      std::string message = std::string(kYamlParseErrorPrefix) + r.error().render();
      if (r.error().mark.known()) {
        // A text that is not UTF-8 (only direct callers can pass one) gets
        // no excerpt, so that the message stays valid text.
        std::string lines = excerpt(parse, r.error().mark);
        if (protocol::is_valid_utf8(lines)) message += lines;
      }
      return protocol::make_error(protocol::ErrorKind::Parse, std::move(message));
    }
  }
  return raw_cassette_to_cassette(std::move(raw), table);
}

}  // namespace

protocol::Result<Cassette> read_yaml_cassette(std::string_view text) {
  return read_yaml_cassette(text, kYamlMaxInputBytes);
}

protocol::Result<Cassette> read_yaml_cassette(std::string_view text, std::size_t input_limit) {
  // The limit bounds the file's own bytes. The pre-pass lengthens a text (a
  // marker is longer than the header it replaces), so it runs only on a
  // text within the limit, and its result is read without the limit: such a
  // text fails, if at all, by the budget it breaches.
  if (text.size() > input_limit) return read_parsed_text(text, {}, input_limit);
  const BinaryPrepass pre = extract_binary_scalars(text);
  return read_parsed_text(pre.text(), pre.table, std::numeric_limits<std::size_t>::max());
}

}  // namespace tavrolink::cassette::format
