// Save then load: cassettes written by the TOML writer load back into equal
// interactions, and writing what was loaded gives the same bytes.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "cassette/format_toml/toml_reader.h"
#include "cassette/format_toml/toml_writer.h"

namespace tavrolink::cassette::format_toml {
namespace {

using protocol::Body;
using protocol::JsonValue;

// Texts that pick each string form of the writer, and characters each form
// must carry.
const std::vector<std::string> kTexts = {
    "",
    "plain",
    "with \"quotes\"",
    "back\\slash",
    "it's",
    "it's \"both\"",
    "line\nfeed",
    "two\n\nfeeds\n",
    "\n",
    "'''",
    "\"\"\"",
    "\"\"\"\"\"\"\"\" and '''' \\ \n",
    "tab\there",
    "cr\r\nlf",
    "nul\x01\x1f\x7f",
    "esc\x1b",
    "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
    "trailing quote\"",
    "ends with backslash\\",
    "\\\n  indented",
};

// Header names that need every key form: bare, empty, or holding a colon, space, quote,
// apostrophe, backslash, control character, non-ASCII letter, dot or only a digit.
const std::vector<std::string> kNames = {
    "Accept", "X-Trace", "", ":authority", "with space", "quote\"name", "it's", "back\\slash",
    "ctl\x01", "tab\tname", "caf\xC3\xA9", "Content-Type", "a.b", "1",
};

// Seeded with `mt19937_64`, so a seed always builds the same cassette and a failing seed can be
// run again on its own.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // Uniform in [0, n-1]; callers always pass n of at least 1.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  const std::string& text() { return kTexts[pick(kTexts.size())]; }

  // Only depths 0 to 2 may pick an array or object (choices 6 and 7), so containers nest at most
  // three deep and every value below them is a scalar.
  JsonValue json(int depth) {
    switch (pick(depth > 2 ? 6 : 8)) {
      case 0: return JsonValue::null();
      case 1: return JsonValue::boolean(pick(2) == 0);
      case 2: return JsonValue::unsigned_int(rng_());
      // Gives -1 to -1000, so the negative form never holds zero.
      case 3: return JsonValue::negative_int(-static_cast<std::int64_t>(pick(1000)) - 1);
      // Large finite values with fractional parts, which exercise how floating-point numbers are
      // written.
      case 4: return JsonValue::floating(static_cast<double>(rng_()) / 7.0 - 1e6);
      case 5: return JsonValue::string(text());
      case 6: {
        protocol::JsonArray a;
        // Zero to three elements, so empty arrays occur too.
        for (std::size_t i = pick(4); i > 0; --i) a.push_back(json(depth + 1));
        return JsonValue::array(std::move(a));
      }
      default: {
        protocol::JsonObject o;
        // The same text can be drawn twice; `insert_or_assign` keeps only the last value, so an
        // object can have fewer members than draws.
        for (std::size_t i = pick(4); i > 0; --i) o.insert_or_assign(text(), json(depth + 1));
        return JsonValue::object(std::move(o));
      }
    }
  }

  Body body() {
    switch (pick(4)) {
      case 0: return Body::from_json(json(0));
      case 1: return Body::from_text(text());
      case 2: {
        std::string bytes;
        // 0 to 19 bytes of any value, often not valid UTF-8, which only the binary body form can
        // carry.
        for (std::size_t i = pick(20); i > 0; --i) bytes.push_back(static_cast<char>(pick(256)));
        return Body::from_binary(bytes);
      }
      default: return Body::none();
    }
  }

  protocol::HeaderMap headers() {
    protocol::HeaderMap h;
    for (std::size_t i = pick(5); i > 0; --i) {
      // A name drawn again has its earlier values cleared, so the last draw wins; `pick(4)` can be
      // 0, which leaves a header with no values.
      std::vector<std::string>& values = h[kNames[pick(kNames.size())]];
      values.clear();
      for (std::size_t k = pick(4); k > 0; --k) values.push_back(text());
    }
    return h;
  }

  protocol::HttpInteraction interaction() {
    protocol::HttpInteraction h;
    h.request.method = pick(3) == 0 ? text() : "GET";
    h.request.uri = text();
    h.request.headers = headers();
    h.request.body = body();
    // One time in three the largest `uint16_t` status (65535), otherwise 0 to 599.
    h.response.status = static_cast<std::uint16_t>(pick(3) == 0 ? 65535 : pick(600));
    h.response.headers = headers();
    h.response.body = body();
    // Half the time empty, so the round trip also covers an interaction with no recording time.
    h.recorded_at = pick(2) == 0 ? std::string() : text();
    return h;
  }

 private:
  std::mt19937_64 rng_;
};

// The identity write order 0..n-1, so the file lists the interactions exactly as they are stored.
std::vector<std::uint64_t> stored_order(const Cassette& c) {
  std::vector<std::uint64_t> order(c.interactions.size());
  std::iota(order.begin(), order.end(), 0);
  return order;
}

// For each of 200 seeds the cassette must write, read back with the same version and interactions
// and nothing played, and write again to the very same bytes. Every third seed uses the largest
// `uint32` version.
TEST(TomlRoundTrip, GeneratedCassettes) {
  for (unsigned seed = 0; seed < 200; ++seed) {
    Generator g(seed);
    Cassette c;
    c.version = seed % 3 == 0 ? 4294967295u : seed;
    for (std::size_t i = g.pick(6); i > 0; --i) c.interactions.push_back(g.interaction());
    protocol::Result<std::string> text = write_toml_cassette(c, stored_order(c));
    ASSERT_TRUE(text.ok()) << seed << ": " << text.error().message;
    protocol::Result<Cassette> loaded = read_toml_cassette(*text);
    ASSERT_TRUE(loaded.ok()) << seed << ": " << loaded.error().message << "\n" << *text;
    EXPECT_EQ(loaded->version, c.version) << seed;
    EXPECT_EQ(loaded->interactions, c.interactions) << seed << "\n" << *text;
    EXPECT_EQ(loaded->played, std::vector<bool>(c.interactions.size(), false));
    protocol::Result<std::string> again = write_toml_cassette(*loaded, stored_order(*loaded));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *text) << seed;
  }
}

// The order argument decides the document order: with {2, 0, 3, 1}, loaded interaction i equals
// stored interaction order[i].
TEST(TomlRoundTrip, WriteOrderIsDocumentOrder) {
  Generator g(7);
  Cassette c;
  for (int i = 0; i < 4; ++i) c.interactions.push_back(g.interaction());
  protocol::Result<std::string> text = write_toml_cassette(c, {2, 0, 3, 1});
  ASSERT_TRUE(text.ok());
  protocol::Result<Cassette> loaded = read_toml_cassette(*text);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  ASSERT_EQ(loaded->interactions.size(), 4u);
  EXPECT_EQ(loaded->interactions[0], c.interactions[2]);
  EXPECT_EQ(loaded->interactions[1], c.interactions[0]);
  EXPECT_EQ(loaded->interactions[2], c.interactions[3]);
  EXPECT_EQ(loaded->interactions[3], c.interactions[1]);
}

}  // namespace
}  // namespace tavrolink::cassette::format_toml
