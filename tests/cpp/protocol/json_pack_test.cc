// Packed JSON values: unpacking gives back exactly the value packed, and a
// body holding a packed payload reads as before, from any thread.
#include "protocol/json_pack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "protocol/http.h"

namespace tavrolink::protocol {
namespace {

// Builds an object in the given member order, so tests can state an order that is not sorted.
JsonValue object_of(std::vector<JsonMember> members) {
  JsonObject object;
  for (JsonMember& m : members) object.emplace(std::move(m.first), std::move(m.second));
  return JsonValue::object(std::move(object));
}

// Bit-exact comparison: equal kinds, equal float bits (NaN and -0.0
// included), equal strings and member order.
bool same(const JsonValue& a, const JsonValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JsonKind::Null: return true;
    case JsonKind::Bool: return a.as_bool() == b.as_bool();
    case JsonKind::Unsigned: return a.as_unsigned() == b.as_unsigned();
    case JsonKind::Negative: return a.as_negative() == b.as_negative();
    case JsonKind::Float: {
      const double x = a.as_float(), y = b.as_float();
      // Comparing the bytes makes NaN equal to itself and 0.0 differ from -0.0, where == would
      // give the opposite answer in both cases.
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case JsonKind::String: return a.as_string() == b.as_string();
    case JsonKind::Array: {
      if (a.as_array().size() != b.as_array().size()) return false;
      for (std::size_t i = 0; i < a.as_array().size(); ++i) {
        if (!same(a.as_array()[i], b.as_array()[i])) return false;
      }
      return true;
    }
    case JsonKind::Object: {
      // Equal sizes let x advance alongside y without running past its end; members must agree
      // pair by pair, in order.
      if (a.as_object().size() != b.as_object().size()) return false;
      auto x = a.as_object().begin();
      for (auto y = b.as_object().begin(); y != b.as_object().end(); ++x, ++y) {
        if (x->first != y->first || !same(x->second, y->second)) return false;
      }
      return true;
    }
  }
  // Reached only for a kind outside the cases above.
  return false;
}

TEST(JsonPackTest, UnpackGivesBackTheValue) {
  std::vector<JsonMember> many;
  // Twenty members keyed k20 down to k1, so the kept order is the reverse of sorted order.
  for (int i = 20; i > 0; --i) many.emplace_back("k" + std::to_string(i), JsonValue::integer(-i));
  struct Row {
    const char* label;
    JsonValue value;
  };
  // The rows sit on the edges of each kind: 127 and 128, both integer extremes, NaN, -0.0,
  // negative infinity and a denormal, strings with a zero byte and high bytes, and empty
  // containers.
  const Row kRows[] = {
      {"null", JsonValue::null()},
      {"false", JsonValue::boolean(false)},
      {"true", JsonValue::boolean(true)},
      {"zero", JsonValue::unsigned_int(0)},
      {"127", JsonValue::unsigned_int(127)},
      {"128", JsonValue::unsigned_int(128)},
      {"uint64 max", JsonValue::unsigned_int(std::numeric_limits<std::uint64_t>::max())},
      {"-1", JsonValue::negative_int(-1)},
      {"int64 min", JsonValue::negative_int(std::numeric_limits<std::int64_t>::min())},
      {"1.0", JsonValue::floating(1.0)},
      {"-0.0", JsonValue::floating(-0.0)},
      {"nan", JsonValue::floating(std::nan(""))},
      {"inf", JsonValue::floating(-std::numeric_limits<double>::infinity())},
      {"denormal", JsonValue::floating(std::numeric_limits<double>::denorm_min())},
      {"empty string", JsonValue::string("")},
      {"bytes", JsonValue::string(std::string("a\0\xff\x80z", 5))},
      {"long string", JsonValue::string(std::string(300, 'x'))},
      {"empty array", JsonValue::array()},
      {"empty object", JsonValue::object()},
      {"nested",
       JsonValue::array({JsonValue::array({JsonValue::object()}),
                         object_of({{"b", JsonValue::null()}, {"a", JsonValue::floating(2.5)}})})},
      {"indexed object, order kept", object_of(std::move(many))},
  };
  for (const Row& row : kRows) {
    std::string packed;
    // Even null must pack to some bytes, and unpacking must match bit for bit through same, not
    // just through ==.
    pack_json(row.value, &packed);
    EXPECT_FALSE(packed.empty()) << row.label;
    EXPECT_TRUE(same(unpack_json(packed), row.value)) << row.label;
  }
}

// Depth counts nested containers: a scalar is 0 and an array of scalars is 1. In the last row the
// path array, object, array under a, array gives 4, while the empty array beside it stops at 2.
// The bad key row shows that object keys count toward texts_utf8.
TEST(JsonPackTest, FactsReadFromThePackedForm) {
  struct Row {
    const char* label;
    JsonValue value;
    bool floats_finite;
    bool texts_utf8;
    int depth;
  };
  const Row kRows[] = {
      {"plain", JsonValue::array({JsonValue::floating(1.5), JsonValue::string("\xc3\xa9")}), true,
       true, 1},
      {"nan in array", JsonValue::array({JsonValue::floating(std::nan(""))}), false, true, 1},
      {"inf member", object_of({{"a", JsonValue::floating(INFINITY)}}), false, true, 1},
      {"bad string", JsonValue::array({JsonValue::string("\xff")}), true, false, 1},
      {"bad key", object_of({{"\xc3", JsonValue::null()}}), true, false, 1},
      {"both", object_of({{"\xff", JsonValue::floating(NAN)}}), false, false, 1},
      {"scalar", JsonValue::unsigned_int(7), true, true, 0},
      {"deepest path counts",
       JsonValue::array({JsonValue::array({}),
                         object_of({{"a", JsonValue::array({JsonValue::array({})})}})}),
       true, true, 4},
  };
  for (const Row& row : kRows) {
    std::string packed;
    pack_json(row.value, &packed);
    const PackedJsonFacts facts = packed_json_facts(packed);
    EXPECT_EQ(facts.floats_finite, row.floats_finite) << row.label;
    EXPECT_EQ(facts.depth, row.depth) << row.label;
    EXPECT_EQ(facts.texts_utf8, row.texts_utf8) << row.label;
  }
}

// Two levels of nesting: an object under user and an array under items.
JsonValue sample() {
  return object_of({{"user", object_of({{"name", JsonValue::string("a")}})},
                    {"items", JsonValue::array({JsonValue::unsigned_int(1)})}});
}

// Packing changes only the storage form: the body still equals an unpacked copy, and json() gives
// the same tree at the same address each time, so the tree is built once and kept.
TEST(JsonPackTest, PackedBodyReadsAsBefore) {
  Body body = Body::from_json(sample());
  const Body unpacked = body;
  body.pack_json_payload();
  EXPECT_TRUE(body.json_is_packed());
  EXPECT_FALSE(unpacked.json_is_packed());
  EXPECT_EQ(body, unpacked);
  EXPECT_TRUE(same(body.json(), sample()));
  EXPECT_EQ(&body.json(), &body.json());  // built once, then kept

  // Packing again, or packing other kinds, changes nothing.
  body.pack_json_payload();
  EXPECT_TRUE(body.json_is_packed());
  Body text = Body::from_text("{}");
  text.pack_json_payload();
  EXPECT_FALSE(text.json_is_packed());
  EXPECT_EQ(text.data(), "{}");

  // A change to one copy of a packed body leaves the others unchanged.
  Body packed = Body::from_json(sample());
  packed.pack_json_payload();
  const Body other = packed;
  // mutable_json leaves this body unpacked for the change, while the copy taken before stays
  // packed and unchanged; set_json on a further copy leaves that copy unchanged too.
  packed.mutable_json().as_object().erase("user");
  EXPECT_FALSE(packed.json_is_packed());
  EXPECT_EQ(packed.json().as_object().size(), 1u);
  EXPECT_TRUE(other.json_is_packed());
  EXPECT_TRUE(same(other.json(), sample()));
  Body replaced = other;
  replaced.set_json(JsonValue::null());
  EXPECT_TRUE(replaced.json().is_null());
  EXPECT_TRUE(same(other.json(), sample()));
}

// A brief read unpacks into the caller's scratch and leaves the body
// packed; once the body has built its tree, the brief read uses it.
TEST(JsonPackTest, TransientReadKeepsNoTree) {
  // Before json() is called, json_transient unpacks into the scratch value and returns it;
  // afterwards it returns the kept tree and leaves the second scratch value null.
  Body body = Body::from_json(sample());
  body.pack_json_payload();
  JsonValue scratch;
  const JsonValue& read = body.json_transient(&scratch);
  EXPECT_EQ(&read, &scratch);
  EXPECT_TRUE(same(read, sample()));
  const JsonValue& built = body.json();
  JsonValue unused;
  EXPECT_EQ(&body.json_transient(&unused), &built);
  EXPECT_TRUE(unused.is_null());
  // A body that was never packed returns its own tree from json_transient and reports a packed
  // size of 0.
  const Body plain = Body::from_json(sample());
  EXPECT_EQ(&plain.json_transient(&unused), &plain.json());
  EXPECT_GT(body.packed_json_size(), 0u);
  EXPECT_EQ(plain.packed_json_size(), 0u);
}

TEST(JsonPackTest, ThreadsShareOnePackedPayload) {
  Body body = Body::from_json(sample());
  body.pack_json_payload();
  std::vector<std::thread> threads;
  // ok holds ints, not bools, because std::vector<bool> packs its flags into shared words, and
  // eight threads writing neighbouring flags would race.
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i) {
    // Each thread copies the packed body and reads it; the address check means every copy must
    // hand out the one tree that body.json() also returns.
    threads.emplace_back([&, i] {
      const Body copy = body;
      ok[i] = same(copy.json(), sample()) && &copy.json() == &body.json() ? 1 : 0;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok, std::vector<int>(8, 1));
}

}  // namespace
}  // namespace tavrolink::protocol
