// The value of one hexadecimal digit: the one rule behind hex bodies, JSON
// "\u" escapes, percent-encoded names and YAML number forms. Pure; any
// thread.
#ifndef TAVROLINK_PROTOCOL_HEX_DIGIT_H_
#define TAVROLINK_PROTOCOL_HEX_DIGIT_H_

namespace tavrolink::protocol {

// 0-9 for '0'-'9', 10-15 for 'a'-'f' and 'A'-'F'; -1 for every other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace tavrolink::protocol

#endif  // TAVROLINK_PROTOCOL_HEX_DIGIT_H_
