// The walk state of YamlReader: one frame per open mapping or sequence,
// reused from one collection to the next. Private to src/cassette/format.
#ifndef TAVROLINK_CASSETTE_FORMAT_YAML_READER_INTERNAL_H_
#define TAVROLINK_CASSETTE_FORMAT_YAML_READER_INTERNAL_H_

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "cassette/format/yaml_reader.h"

namespace tavrolink::cassette::format {
namespace detail {

// The identities of the keys read so far in one mapping: a short list
// scanned in order, turned into a hash set once it grows.
class KeySet {
 public:
  // Mappings of records and most headers have fewer keys than this.
  static constexpr std::size_t kSmallKeys = 16;
  // False when `signature` was already there.
  bool insert(const std::string& signature);
  bool contains(const std::string& signature) const;
  void clear();

 private:
  std::vector<std::string> small_;
  std::unordered_set<std::string> big_;
};

}  // namespace detail

struct YamlReader::Frame {
  bool mapping = true;
  bool skipping = false;   // merge values are checked, not queued
  bool in_merged = false;  // entries now come from merges[merge_pos - 1]
  YamlMark current;        // the mapping's start, then its last key
  detail::KeySet keys;
  std::vector<std::size_t> merges;  // store indices of merged mappings
  std::size_t merge_pos = 0;
};

struct YamlReader::Walk {
  std::vector<Frame> frames;
  std::size_t depth = 0;  // frames in use
  YamlNode node;          // the front node as peek() hands it out
  std::string signature;  // scratch: identity of the key being read
  std::string key_text;   // the last key's text
  std::string key_tag;    // the last key's tag
  std::string key_decoded;  // a binary key's text

  Frame& push(bool mapping, bool skipping, YamlMark mark) {
    if (depth == frames.size()) frames.emplace_back();
    Frame& f = frames[depth++];
    f.mapping = mapping;
    f.skipping = skipping;
    f.in_merged = false;
    f.current = mark;
    f.keys.clear();
    f.merges.clear();
    f.merge_pos = 0;
    return f;
  }
};

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_YAML_READER_INTERNAL_H_
