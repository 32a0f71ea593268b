// Helpers of the YAML reader tests: load a text, show a body or a header
// map as one comparable line, and run tables of {text, error} rows.
#ifndef TAVROLINK_TESTS_CASSETTE_FORMAT_YAML_READ_UTIL_H_
#define TAVROLINK_TESTS_CASSETTE_FORMAT_YAML_READ_UTIL_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "body/hex.h"
#include "cassette/format/yaml_read.h"
#include "protocol/json_value.h"

namespace tavrolink::testing_read {

using cassette::Cassette;

// The cassette a text loads as; an empty one (and a test failure) when it
// does not load.
inline Cassette must_load(std::string_view text) {
  protocol::Result<Cassette> r = cassette::format::read_yaml_cassette(text);
  if (!r.ok()) {
    ADD_FAILURE() << "does not load: " << r.error().message << "\n--- text:\n" << text;
    return Cassette{};
  }
  return std::move(r).value();
}

// The message a text fails with; empty (and a test failure) when it loads.
// Every load error is Parse and framed as "YAML parse error: ...".
inline std::string load_error(std::string_view text) {
  protocol::Result<Cassette> r = cassette::format::read_yaml_cassette(text);
  if (r.ok()) {
    ADD_FAILURE() << "loads, but should fail:\n" << text;
    return std::string();
  }
  EXPECT_EQ(r.error().kind, protocol::ErrorKind::Parse);
  EXPECT_EQ(r.error().message.rfind(cassette::format::kYamlParseErrorPrefix, 0), 0u)
      << r.error().message;
  return r.error().message;
}

// "none", "text:<text>", "binary:<hex>" or "json:<compact JSON>" (members in
// their order, so member order is compared too).
inline std::string show(const protocol::Body& b) {
  switch (b.kind) {
    case protocol::BodyKind::None: return "none";
    case protocol::BodyKind::Text: return "text:" + b.data();
    case protocol::BodyKind::Binary: return "binary:" + body::hex::encode_hex(b.data());
    case protocol::BodyKind::Json: return "json:" + protocol::to_json(b.json());
  }
  return "?";
}

// "name=[v1|v2];name2=[]" in name order.
inline std::string show(const protocol::HeaderMap& h) {
  std::string out;
  for (const auto& [name, values] : h) {
    if (!out.empty()) out += ';';
    out += name + "=[";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "|" : "") + values[i];
    out += ']';
  }
  return out;
}

struct ErrorRow {
  std::string text;
  std::string message;  // must appear in the error
};

// Every row fails to load with a message holding row.message.
template <std::size_t N>
void expect_errors(const ErrorRow (&rows)[N]) {
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.text);
    const std::string message = load_error(row.text);
    EXPECT_NE(message.find(row.message), std::string::npos)
        << "message: " << message << "\nwanted: " << row.message;
  }
}

}  // namespace tavrolink::testing_read

#endif  // TAVROLINK_TESTS_CASSETTE_FORMAT_YAML_READ_UTIL_H_
