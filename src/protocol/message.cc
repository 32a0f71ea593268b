/*
 * Fills each "{}" of a pattern with the next argument in one left-to-right pass, copying every
 * other character unchanged.
 */
#include "protocol/message.h"

namespace tavrolink::protocol {

std::string format_message(std::string_view pattern,
                           std::initializer_list<std::string_view> args) {
  // Reserves room for the pattern plus every argument. Each filled place frees two characters, so
  // this is never too small.
  std::size_t room = pattern.size();
  for (const std::string_view a : args) room += a.size();
  std::string out;
  out.reserve(room);
  auto arg = args.begin();
  std::size_t i = 0;
  while (i < pattern.size()) {
    // A '{' that does not start "{}", or any "{}" after the arguments run out, is copied
    // literally.
    if (arg != args.end() && pattern[i] == '{' && i + 1 < pattern.size() &&
        pattern[i + 1] == '}') {
      out += *arg++;
      i += 2;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

}  // namespace tavrolink::protocol
