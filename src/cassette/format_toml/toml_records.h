// The records of a TOML cassette file (HTTP interactions only) and the
// conversion of a cassette into them. The reader fills the same records.
// Plain values owning what they hold; the conversions only read their input.
#ifndef TAVROLINK_CASSETTE_FORMAT_TOML_TOML_RECORDS_H_
#define TAVROLINK_CASSETTE_FORMAT_TOML_TOML_RECORDS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cassette/store.h"
#include "protocol/http.h"

namespace tavrolink::cassette::format_toml {

// Header names (in byte order) to their value texts in sending order.
using TomlHeaderMap = std::map<std::string, std::vector<std::string>>;

struct TomlRequest {
  std::string method;
  std::string uri;
  TomlHeaderMap headers;
  std::string body_type;
  std::optional<std::string> body_content;
  friend bool operator==(const TomlRequest&, const TomlRequest&) = default;
};

struct TomlResponse {
  std::uint16_t status = 0;
  TomlHeaderMap headers;
  std::string body_type;
  std::optional<std::string> body_content;
  friend bool operator==(const TomlResponse&, const TomlResponse&) = default;
};

struct TomlInteraction {
  TomlRequest request;
  TomlResponse response;
  std::optional<std::string> recorded_at;
  friend bool operator==(const TomlInteraction&, const TomlInteraction&) = default;
};

struct TomlCassette {
  std::uint32_t version = 1;
  std::vector<TomlInteraction> interactions;
  friend bool operator==(const TomlCassette&, const TomlCassette&) = default;
};

// The stored form of cassette/stored_body.h as (body_type, body_content):
// json bodies as compact JSON text; none without content.
std::pair<std::string, std::optional<std::string>> toml_body_fields(const protocol::Body& body);
TomlHeaderMap toml_headers_from_map(const protocol::HeaderMap& headers);
// Method, URI, status copied; recorded_at present only when not empty.
TomlInteraction toml_interaction_from_http(const protocol::HttpInteraction& interaction);
// Version and one interaction per index of `order` (indices past the end
// skipped), in the order's sequence.
TomlCassette toml_records_from_cassette(const Cassette& cassette,
                                        const std::vector<std::uint64_t>& order);

}  // namespace tavrolink::cassette::format_toml

#endif  // TAVROLINK_CASSETTE_FORMAT_TOML_TOML_RECORDS_H_
