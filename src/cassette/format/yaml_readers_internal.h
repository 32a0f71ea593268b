// Helpers shared by the record readers' .cc files only.
#ifndef TAVROLINK_CASSETTE_FORMAT_YAML_READERS_INTERNAL_H_
#define TAVROLINK_CASSETTE_FORMAT_YAML_READERS_INTERNAL_H_

#include <string>
#include <vector>

#include "cassette/format/raw_records.h"
#include "cassette/format/yaml_reader.h"

namespace tavrolink::cassette::format::detail {

// Reads the entries of the header or metadata mapping just entered: each
// key (by the key rule; a repeat is refused by the reader) with its values
// through read_values(r, &list). A name given again under a key the reader
// tells apart (another tag) keeps the later list.
template <class ReadValues>
bool read_name_lists(YamlReader& r, RawHeaderMap* out, ReadValues&& read_values) {
  for (;;) {
    std::string_view key;
    const MapStep step = r.next_map_string_key(&key);
    if (step == MapStep::Error) return false;
    if (step == MapStep::End) return true;
    std::vector<std::string>& values = (*out)[std::string(key)];
    values.clear();
    if (!read_values(r, &values)) return false;
  }
}

}  // namespace tavrolink::cassette::format::detail

#endif  // TAVROLINK_CASSETTE_FORMAT_YAML_READERS_INTERNAL_H_
