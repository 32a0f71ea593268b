/*
 * Turns an in-memory cassette into TOML records: each HTTP interaction picked by an index list
 * becomes one TomlInteraction. Headers are copied into the sorted header map, and each body is
 * split by stored_body_text into a type name and optional content.
 */
#include "cassette/format_toml/toml_records.h"

#include "cassette/stored_body.h"

namespace tavrolink::cassette::format_toml {

std::pair<std::string, std::optional<std::string>> toml_body_fields(const protocol::Body& body) {
  // stored_body_text may build the content here, and the view it returns then points into this
  // string.
  std::string scratch;
  const StoredBodyText stored = stored_body_text(body, &scratch);
  std::optional<std::string> content;
  if (stored.content) {
    // Content built in the scratch (hex, JSON text) is moved, not copied.
    const bool in_scratch = stored.content->data() == scratch.data();
    // A view into the body itself must be copied, since the body is only read.
    content.emplace(in_scratch ? std::move(scratch) : std::string(*stored.content));
  }
  return {std::string(stored.type), std::move(content)};
}

TomlHeaderMap toml_headers_from_map(const protocol::HeaderMap& headers) {
  return TomlHeaderMap(headers.begin(), headers.end());
}

TomlInteraction toml_interaction_from_http(const protocol::HttpInteraction& h) {
  TomlInteraction t;
  t.request.method = h.request.method;
  t.request.uri = h.request.uri;
  t.request.headers = toml_headers_from_map(h.request.headers);
  auto [req_type, req_content] = toml_body_fields(h.request.body);
  t.request.body_type = std::move(req_type);
  t.request.body_content = std::move(req_content);
  t.response.status = h.response.status;
  t.response.headers = toml_headers_from_map(h.response.headers);
  auto [resp_type, resp_content] = toml_body_fields(h.response.body);
  t.response.body_type = std::move(resp_type);
  t.response.body_content = std::move(resp_content);
  if (!h.recorded_at.empty()) t.recorded_at = h.recorded_at;
  return t;
}

TomlCassette toml_records_from_cassette(const Cassette& cassette,
                                        const std::vector<std::uint64_t>& order) {
  TomlCassette t;
  t.version = cassette.version;
  for (std::uint64_t i : order) {
    // Indices past the end are skipped, not reported, so the result can hold fewer records than
    // `order` has entries; a repeated index gives a repeated record.
    if (i >= cassette.interactions.size()) continue;
    t.interactions.push_back(
        toml_interaction_from_http(cassette.interactions[static_cast<std::size_t>(i)]));
  }
  return t;
}

}  // namespace tavrolink::cassette::format_toml
