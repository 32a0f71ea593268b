// Member order, lookup and erasure of JsonObject, on both sides of the size
// at which an object switches from a linear scan to its hash index.
#include <string>

#include <gtest/gtest.h>

#include "protocol/json_value.h"

namespace tavrolink::protocol {
namespace {

// Inserts k0 to k(n-1) in counting order, each mapped to its own number, so position and value can
// be checked together.
JsonObject numbered(std::size_t n) {
  JsonObject object;
  for (std::size_t i = 0; i < n; ++i) {
    object.insert_or_assign("k" + std::to_string(i), JsonValue::unsigned_int(i));
  }
  return object;
}

// Iteration must follow insertion order, not key order: at n = 17, k10 comes after k9, where a
// sorted map would put it after k1.
TEST(JsonObjectTest, LookupAndOrderAcrossIndexThreshold) {
  for (std::size_t n : {0u, 1u, 8u, 9u, 17u, 1000u}) {
    SCOPED_TRACE(n);
    JsonObject object = numbered(n);
    ASSERT_EQ(object.size(), n);
    std::size_t i = 0;
    for (const auto& [key, value] : object) {
      EXPECT_EQ(key, "k" + std::to_string(i));
      EXPECT_EQ(value.as_unsigned(), i);
      ++i;
    }
    for (i = 0; i < n; ++i) EXPECT_EQ(object.at("k" + std::to_string(i)).as_unsigned(), i);
    EXPECT_FALSE(object.contains("absent"));
    EXPECT_EQ(object.find("absent"), object.end());
  }
}

// Assigning to k1 again replaces its value in place at the second position and leaves the size
// unchanged; emplace on a key already present changes nothing.
TEST(JsonObjectTest, RepeatedKeyKeepsPositionTakesLastValue) {
  for (std::size_t n : {3u, 20u}) {
    SCOPED_TRACE(n);
    JsonObject object = numbered(n);
    auto [it, inserted] = object.insert_or_assign("k1", JsonValue::string("x"));
    EXPECT_FALSE(inserted);
    EXPECT_EQ(object.size(), n);
    EXPECT_EQ(std::next(object.begin())->second.as_string(), "x");
    EXPECT_FALSE(object.emplace("k1", JsonValue()).second);
    EXPECT_EQ(object.at("k1").as_string(), "x");
  }
}

// Erasing k2 returns 1 and a second erase returns 0; k3 moves up into the third position and every
// other key is still found.
TEST(JsonObjectTest, EraseKeepsOrderAndLookup) {
  for (std::size_t n : {5u, 12u}) {
    SCOPED_TRACE(n);
    JsonObject object = numbered(n);
    EXPECT_EQ(object.erase("k2"), 1u);
    EXPECT_EQ(object.erase("k2"), 0u);
    ASSERT_EQ(object.size(), n - 1);
    EXPECT_EQ(std::next(object.begin(), 2)->first, "k3");
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(object.contains("k" + std::to_string(i)), i != 2);
    }
  }
}

// Changes made to the copy through operator[], on an existing key and on a new one, leave the
// original as it was, and the copy still finds k29 by lookup.
TEST(JsonObjectTest, CopiesAreIndependentAndIndexed) {
  JsonObject original = numbered(30);
  JsonObject copy = original;
  copy["k5"] = JsonValue::boolean(true);
  copy["new"] = JsonValue::null();
  EXPECT_EQ(original.at("k5").as_unsigned(), 5u);
  EXPECT_FALSE(original.contains("new"));
  EXPECT_TRUE(copy.at("k5").as_bool());
  EXPECT_EQ(copy.size(), 31u);
  EXPECT_EQ(copy.at("k29").as_unsigned(), 29u);
}

}  // namespace
}  // namespace tavrolink::protocol
