// Small builders of records for the C++ tests of every folder: JSON values
// from text, bodies, requests and interactions of each kind, and the
// printer that shows a JSON value as its compact text in failure messages.
#ifndef TAVROLINK_TESTS_TESTING_RECORDS_H_
#define TAVROLINK_TESTS_TESTING_RECORDS_H_

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "protocol/http.h"
#include "protocol/json_value.h"

namespace tavrolink::protocol {
// Failure messages show JSON values as their compact text.
inline void PrintTo(const JsonValue& value, std::ostream* os) { *os << to_json(value); }
}  // namespace tavrolink::protocol

namespace tavrolink::testing {

// Parses JSON text; a test with malformed JSON fails loudly.
inline protocol::JsonValue json(std::string_view text) {
  protocol::JsonValue value;
  std::string error;
  EXPECT_TRUE(protocol::parse_json(text, &value, &error)) << text << ": " << error;
  return value;
}
// The same, for tests with a local variable named `json`.
inline protocol::JsonValue json_of(std::string_view text) { return json(text); }

// The object of the given members, in the given order.
inline protocol::JsonValue object(
    std::initializer_list<std::pair<const char*, protocol::JsonValue>> members) {
  protocol::JsonObject o;
  for (const auto& [key, value] : members) o.emplace(key, value);
  return protocol::JsonValue::object(std::move(o));
}

inline protocol::Body json_body(std::string_view text) {
  return protocol::Body::from_json(json(text));
}

inline protocol::HttpRequest request(std::string method, std::string uri,
                                     protocol::HeaderMap headers = {},
                                     protocol::Body body = protocol::Body::none()) {
  return protocol::HttpRequest{std::move(method), std::move(uri), std::move(headers),
                               std::move(body)};
}

inline protocol::HttpInteraction interaction(protocol::HttpRequest req,
                                             std::uint16_t status = 200) {
  protocol::HttpInteraction i;
  i.request = std::move(req);
  i.response.status = status;
  return i;
}

inline protocol::HttpInteraction interaction(std::string method, std::string uri,
                                             std::uint16_t status = 200) {
  return interaction(request(std::move(method), std::move(uri)), status);
}

inline protocol::GrpcInteraction grpc(std::string method,
                                      protocol::Body body = protocol::Body::none(),
                                      protocol::HeaderMap metadata = {}) {
  protocol::GrpcInteraction i;
  i.request.method = std::move(method);
  i.request.body = std::move(body);
  i.request.metadata = std::move(metadata);
  return i;
}

inline protocol::WsInteraction ws(std::string uri) {
  return protocol::new_ws_interaction(std::move(uri), std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace tavrolink::testing

#endif  // TAVROLINK_TESTS_TESTING_RECORDS_H_
