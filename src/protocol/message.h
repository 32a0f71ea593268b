// The one formatter of the core's message texts: a fixed text whose "{}"
// places take arguments in order ("invalid type: {}, expected {}"). Pure;
// any thread.
#ifndef TAVROLINK_PROTOCOL_MESSAGE_H_
#define TAVROLINK_PROTOCOL_MESSAGE_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrolink::protocol {

// `pattern` with its "{}" places filled by `args`, left to right, in one pass
// over the pattern: an argument's text is copied as it is and never searched
// for places, so an argument holding "{}" cannot take a later argument's
// place. Places beyond the last argument stay "{}"; arguments beyond the last
// place are dropped.
std::string format_message(std::string_view pattern,
                           std::initializer_list<std::string_view> args);

}  // namespace tavrolink::protocol

#endif  // TAVROLINK_PROTOCOL_MESSAGE_H_
