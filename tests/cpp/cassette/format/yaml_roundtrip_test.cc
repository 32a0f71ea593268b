// Property test of the YAML format as a whole: random cassettes of all
// three kinds, saved and loaded again, give equal records, and saving the
// loaded cassette gives the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cassette/format/yaml_cassette.h"
#include "cassette/format/yaml_read.h"

namespace tavrolink::cassette::format {
namespace {

using protocol::Body;
using protocol::HeaderMap;
using protocol::JsonValue;

// Pieces that matter to the text forms: YAML indicators, quotes, blanks and
// line breaks of every kind, words and numbers that would resolve to other
// types if written plain, the pre-pass's tag, and non-ASCII text.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> p = {
      "a", "Z", "0", " ", "  ", "\t", "\n", "\r", "\r\n", "\x01", std::string(1, '\0'), "\x7f",
      "#", ":", ": ", " #", "-", "- ", "?", "? ", "!", "|", ">", "\"", "'", "\\", "%", "@", "`",
      "&a", "*a", "<<", "---", "...", "{", "}", "[", "]", ",", "=",
      "yes", "no", "on", "off", "y", "n", "true", "False", "null", "NULL", "~", "",
      "0", "123", "-7", "007", "0x1F", "0o17", "0b101", "1_000", "1e3", "-0.0", ".5", ".inf",
      "-.NaN", "18446744073709551616", "2024-01-01T00:00:00Z", "12:30",
      "!!binary |", "!!binary", "__tavrolink@binary@scalar@0__",
      "\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80", "\xC2\x85", "\xC2\xA0",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xEF\xBB\xBF", "\xE3\x80\x80", "\xEF\xBF\xBD",
  };
  return p;
}

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  // Returns a value in [0, n) from the remainder of a 64-bit draw, or 0 when n is 0, so empty
  // ranges need no special case.
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }
  // True with probability percent/100: below(100) yields 0 to 99, and chance(3), for example, is
  // true only for 0, 1 and 2.
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

  std::string text(std::size_t max_pieces = 6) {
    std::string out;
    // below(max_pieces + 1) allows 0 to max_pieces pieces, so the empty string comes up too.
    const std::size_t n = below(max_pieces + 1);
    for (std::size_t i = 0; i < n; ++i) out += pieces()[below(pieces().size())];
    // below(40) makes the run 90 to 129 characters, far longer than the short pieces ever give.
    if (chance(3)) out += std::string(90 + below(40), 'x');  // a long line
    return out;
  }

  std::string bytes() {
    std::string out(below(40), '\0');
    for (char& c : out) c = static_cast<char>(below(256));
    return out;
  }

  double finite_double() {
    // Edge values: both zeros, the smallest subnormal, a subnormal near the normal range, the
    // largest finite double, and decimals such as 0.1 that have no exact binary form.
    static const double special[] = {0.0, -0.0, 1.0, 0.1, 1e16, 1e-5, 5e-324, 2.5e-308,
                                     1.7976931348623157e308, -123.456, 1e300};
    if (chance(40)) return special[below(std::size(special))];
    // Random bit patterns reach every sign and exponent; only finite values are kept, since NaN
    // never compares equal and would fail the equality checks.
    for (;;) {
      const std::uint64_t bits = rng_();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      if (std::isfinite(d)) return d;
    }
  }

  JsonValue json(int depth) {
    // At depth 0 or below only the five scalar kinds are drawn, which ends the recursion; above it
    // arrays and objects join in.
    const std::uint64_t kind = depth <= 0 ? below(5) : below(7);
    switch (kind) {
      case 0: return JsonValue::null();
      case 1: return JsonValue::boolean(chance(50));
      case 2:
        // Half the unsigned values are under 1000 and half are full 64-bit draws, reaching values
        // beyond the signed range.
        if (chance(50)) return JsonValue::unsigned_int(chance(50) ? below(1000) : rng_());
        // -1 minus below(2^62) spans -1 down to -2^62, so this case is always negative and never
        // overlaps the unsigned one.
        return JsonValue::negative_int(-1 - static_cast<std::int64_t>(below(1ull << 62)));
      case 3: return JsonValue::floating(finite_double());
      case 4: return JsonValue::string(text());
      case 5: {
        protocol::JsonArray a;
        // In 5 percent of containers there are 30 to 59 elements; otherwise there are 0 to 3.
        const std::size_t n = chance(5) ? 30 + below(30) : below(4);
        for (std::size_t i = 0; i < n; ++i) a.push_back(json(depth - 1));
        return JsonValue::array(std::move(a));
      }
      default: {
        protocol::JsonObject o;
        const std::size_t n = chance(5) ? 30 + below(30) : below(4);
        for (std::size_t i = 0; i < n; ++i) o.emplace(text(3), json(depth - 1));
        return JsonValue::object(std::move(o));
      }
    }
  }

  // A chain of single-element arrays and objects, `levels` deep.
  JsonValue deep(int levels) {
    // The innermost value is a scalar from json(0), and each level wraps it in a one-element array
    // or a one-key object, chosen by coin flip.
    JsonValue v = json(0);
    for (int i = 0; i < levels; ++i) {
      if (chance(50)) {
        v = JsonValue::array({std::move(v)});
      } else {
        protocol::JsonObject o;
        o.emplace(text(2), std::move(v));
        v = JsonValue::object(std::move(o));
      }
    }
    return v;
  }

  Body body() {
    switch (below(4)) {
      case 0: return Body::from_text(text(8));
      case 1: return Body::from_binary(bytes());
      // One JSON body in ten is a 40-level chain, which the round trip must still write and load
      // back; the others nest at most 3 levels.
      case 2: return Body::from_json(chance(10) ? deep(40) : json(3));
      default: return Body::none();
    }
  }

  HeaderMap headers() {
    HeaderMap h;
    const std::size_t n = below(4);
    for (std::size_t i = 0; i < n; ++i) {
      // When a drawn name repeats, operator[] returns the existing entry, so both draws' values
      // collect under that one name.
      std::vector<std::string>& values = h[text(3)];
      const std::size_t m = below(3);  // a name with no values now and then
      for (std::size_t j = 0; j < m; ++j) values.push_back(text(4));
    }
    return h;
  }

  protocol::HttpInteraction http() {
    protocol::HttpInteraction h;
    h.request.method = text(2);
    h.request.uri = text(8);
    h.request.headers = headers();
    h.request.body = body();
    // The full uint16 range is drawn, 0 included, not only valid HTTP codes.
    h.response.status = static_cast<std::uint16_t>(below(65536));
    h.response.headers = headers();
    h.response.body = body();
    h.recorded_at = chance(50) ? text(3) : "";
    return h;
  }

  protocol::GrpcInteraction grpc() {
    protocol::GrpcInteraction g;
    g.request.method = text(3);
    g.request.metadata = headers();
    g.request.body = body();
    g.response.status_code = static_cast<std::uint32_t>(rng_());
    g.response.status_message = text(3);
    g.response.metadata = headers();
    g.response.body = body();
    // A present JSON null is written as null, which reads as no json_debug;
    // the Python layer cannot make one (json_debug=None means none).
    if (chance(50)) {
      JsonValue v = json(3);
      if (!v.is_null()) g.json_debug = std::move(v);
    }
    g.recorded_at = chance(50) ? text(3) : "";
    return g;
  }

  protocol::WsInteraction ws() {
    protocol::WsInteraction w;
    w.uri = text(6);
    w.headers = headers();
    const std::size_t n = below(4);
    for (std::size_t i = 0; i < n; ++i) {
      // The frame's number is under 100 half the time and a full 64-bit draw otherwise.
      w.frames.push_back(protocol::WsFrame{text(2), text(2), body(), chance(50) ? below(100) : rng_()});
    }
    w.recorded_at = chance(50) ? text(3) : "";
    return w;
  }

  Cassette cassette() {
    Cassette c;
    // Half the cassettes keep version 1; the rest take the low 32 bits of a random draw.
    c.version = static_cast<std::uint32_t>(chance(50) ? 1 : rng_());
    for (std::size_t i = below(4); i > 0; --i) c.interactions.push_back(http());
    for (std::size_t i = below(3); i > 0; --i) c.grpc_interactions.push_back(grpc());
    for (std::size_t i = below(3); i > 0; --i) c.ws_interactions.push_back(ws());
    // played and recording are set so the test can show that a load gives them back as all false,
    // not as saved.
    c.played.assign(c.interactions.size(), true);
    c.recording = chance(50);
    return c;
  }

 private:
  std::mt19937_64 rng_;
};

std::vector<std::uint64_t> stored_order(const Cassette& c) {
  // An identity order 0 to n-1 over the HTTP interactions, handed to the writer with each
  // cassette.
  std::vector<std::uint64_t> order(c.interactions.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  return order;
}

TEST(YamlRoundTrip, RandomCassettesLoadBackEqualAndSaveToTheSameBytes) {
  // Fixed seeds 1 to 5000 make every run draw the same cassettes, and SCOPED_TRACE names the
  // failing seed so Generator(seed) can rebuild the case.
  for (std::uint64_t seed = 1; seed <= 5000; ++seed) {
    SCOPED_TRACE(seed);
    Generator gen(seed);
    const Cassette c = gen.cassette();
    protocol::Result<std::string> text = write_yaml_cassette(c, stored_order(c));
    ASSERT_TRUE(text.ok()) << text.error().message;
    protocol::Result<Cassette> back = read_yaml_cassette(*text);
    ASSERT_TRUE(back.ok()) << back.error().message << "\n--- text:\n" << *text;
    ASSERT_EQ(back->version, c.version);
    ASSERT_EQ(back->interactions, c.interactions) << *text;
    ASSERT_EQ(back->grpc_interactions, c.grpc_interactions) << *text;
    ASSERT_EQ(back->ws_interactions, c.ws_interactions) << *text;
    // The played flags and recording do not survive the text: whatever the saved cassette held,
    // the load gives all false.
    EXPECT_EQ(back->played, std::vector<bool>(c.interactions.size(), false));
    EXPECT_EQ(back->grpc_played, std::vector<bool>(c.grpc_interactions.size(), false));
    EXPECT_EQ(back->ws_played, std::vector<bool>(c.ws_interactions.size(), false));
    EXPECT_FALSE(back->recording);
    protocol::Result<std::string> again = write_yaml_cassette(*back, stored_order(*back));
    ASSERT_TRUE(again.ok()) << again.error().message;
    // Writing the loaded cassette must give byte-equal text, so one load and save leaves the
    // output unchanged.
    ASSERT_EQ(*again, *text);
  }
}

TEST(YamlRoundTrip, JsonNullBodiesOfEveryKindLoadBackAsJsonNull) {
  Cassette c;
  protocol::HttpInteraction h;
  h.request.method = "GET";
  // A JSON body holding null must load back equal, still a JSON null, in HTTP, gRPC and WebSocket
  // frame bodies alike.
  h.request.body = Body::from_json(JsonValue::null());
  h.response.body = Body::from_json(JsonValue::null());
  c.interactions.push_back(h);
  protocol::GrpcInteraction g;
  g.request.body = Body::from_json(JsonValue::null());
  g.response.body = Body::from_json(JsonValue::null());
  c.grpc_interactions.push_back(g);
  protocol::WsInteraction w;
  w.frames.push_back(protocol::WsFrame{"send", "text", Body::from_json(JsonValue::null()), 0});
  c.ws_interactions.push_back(w);
  protocol::Result<std::string> text = write_yaml_cassette(c, {0});
  ASSERT_TRUE(text.ok());
  protocol::Result<Cassette> back = read_yaml_cassette(*text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back->interactions, c.interactions);
  EXPECT_EQ(back->grpc_interactions, c.grpc_interactions);
  EXPECT_EQ(back->ws_interactions, c.ws_interactions);
}

}  // namespace
}  // namespace tavrolink::cassette::format
