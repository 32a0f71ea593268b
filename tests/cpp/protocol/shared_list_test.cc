// SharedList: copies and snapshots share one vector; a change clones a
// shared vector first, so no other holder ever sees it.
#include "protocol/shared_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrolink::protocol {
namespace {

using Texts = std::vector<std::string>;

TEST(SharedListTest, ChangesNeverReachOtherHolders) {
  struct Row {
    const char* label;
    // Captureless lambdas convert to this plain function pointer, so each row carries its change
    // as data.
    void (*change)(SharedList<std::string>*);
    Texts after;
  };
  const Row kRows[] = {
      {"push_back", [](SharedList<std::string>* l) { l->push_back("c"); }, {"a", "b", "c"}},
      {"emplace_back", [](SharedList<std::string>* l) { l->emplace_back(1, 'z'); },
       {"a", "b", "z"}},
      {"mutate element", [](SharedList<std::string>* l) { l->mutate()[0] += "!"; }, {"a!", "b"}},
      {"assign", [](SharedList<std::string>* l) { *l = Texts{"x"}; }, {"x"}},
      {"clear", [](SharedList<std::string>* l) { l->clear(); }, {}},
  };
  for (const Row& row : kRows) {
    SharedList<std::string> list = Texts{"a", "b"};
    const SharedList<std::string> copy = list;
    const auto snapshot = list.share();
    const std::string* first = &list[0];
    // The copy and the snapshot are taken before the change, so the list's vector is shared three
    // ways when it changes.
    row.change(&list);
    EXPECT_EQ(list.items(), row.after) << row.label;
    EXPECT_EQ(copy.items(), (Texts{"a", "b"})) << row.label;
    EXPECT_EQ(*snapshot, (Texts{"a", "b"})) << row.label;
    // Both other holders still point at the very first element, so the change cloned the list's
    // vector rather than altering theirs.
    EXPECT_EQ(&copy[0], first) << row.label;  // the copy still holds the first vector
    EXPECT_EQ(&(*snapshot)[0], first) << row.label;
  }
}

TEST(SharedListTest, SoleHolderChangesInPlaceAndEmptyListsShare) {
  SharedList<std::string> list = Texts{"a"};
  list.reserve(8);
  const std::string* first = &list[0];
  list.push_back("b");
  // With capacity reserved and no other holder, push_back neither clones nor reallocates, so the
  // first element keeps its address.
  EXPECT_EQ(&list[0], first);
  EXPECT_EQ(list.size(), 2u);

  const SharedList<std::string> empty;
  EXPECT_TRUE(empty.empty());
  // Even a default-constructed list hands out a snapshot, which is empty and can be dereferenced.
  EXPECT_TRUE(empty.share()->empty());
  EXPECT_EQ(empty, SharedList<std::string>(Texts{}));
  EXPECT_NE(empty, list);
  EXPECT_EQ(list, SharedList<std::string>(Texts{"a", "b"}));
}

}  // namespace
}  // namespace tavrolink::protocol
