// SharedList<T>: a list of records whose elements are an immutable vector
// that copies of the list, and readers that keep a snapshot of it, share.
//
// A copy of the list, or a snapshot taken by share(), costs one reference
// count. Every change goes through a mutating member, which first clones the
// vector when anyone else shares it (copy-on-write): a snapshot never sees a
// later change, and a change is never seen through another holder. The
// reference count is atomic, so snapshots may be read and dropped on any
// thread; one SharedList object is not written by two threads at once, nor
// written while another thread takes a snapshot of it.
#ifndef TAVROLINK_PROTOCOL_SHARED_LIST_H_
#define TAVROLINK_PROTOCOL_SHARED_LIST_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace tavrolink::protocol {

template <typename T>
class SharedList {
 public:
  using Items = std::vector<T>;
  using value_type = T;
  using const_iterator = typename Items::const_iterator;
  using const_reverse_iterator = typename Items::const_reverse_iterator;

  SharedList() = default;
  SharedList(Items items)  // NOLINT: implicit, so a vector can be assigned
      : items_(items.empty() ? nullptr : std::make_shared<Items>(std::move(items))) {}

  // The elements, read in place: valid until this list is changed or dropped.
  const Items& items() const { return items_ ? *items_ : empty_items(); }
  operator const Items&() const { return items(); }  // NOLINT: reads as a vector

  std::size_t size() const { return items().size(); }
  bool empty() const { return items().empty(); }
  const T& operator[](std::size_t i) const { return items()[i]; }
  const T& back() const { return items().back(); }
  const_iterator begin() const { return items().begin(); }
  const_iterator end() const { return items().end(); }
  const_reverse_iterator rbegin() const { return items().rbegin(); }
  const_reverse_iterator rend() const { return items().rend(); }

  // The elements as one immutable snapshot that stays as it is whatever
  // later happens to this list. Never null.
  std::shared_ptr<const Items> share() const {
    if (items_) return items_;
    static const std::shared_ptr<const Items> empty = std::make_shared<const Items>();
    return empty;
  }

  // The elements for changing in place, cloned first when shared. The
  // reference is valid until this list is next copied, shared or dropped.
  Items& mutate() {
    if (!items_) {
      items_ = std::make_shared<Items>();
    } else if (items_.use_count() != 1) {
      items_ = std::make_shared<Items>(*items_);
    } else {
      // Snapshots dropped on other threads were read before they were
      // dropped; the count is read relaxed, so order those reads before the
      // writes that follow.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    // Sole owner now: nobody else can read this vector.
    return const_cast<Items&>(*items_);
  }
  void push_back(T item) { mutate().push_back(std::move(item)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    return mutate().emplace_back(std::forward<Args>(args)...);
  }
  void reserve(std::size_t n) { mutate().reserve(n); }
  // Drops this list's share of the elements; snapshots keep theirs.
  void clear() { items_.reset(); }

  friend bool operator==(const SharedList& a, const SharedList& b) {
    return a.items_ == b.items_ || a.items() == b.items();
  }

 private:
  static const Items& empty_items() {
    static const Items empty;
    return empty;
  }

  // Null for a list never changed. Points to a vector that is not changed
  // while shared: only mutate() hands out a changeable reference, and only
  // when this pointer is its sole owner.
  std::shared_ptr<const Items> items_;
};

}  // namespace tavrolink::protocol

#endif  // TAVROLINK_PROTOCOL_SHARED_LIST_H_
