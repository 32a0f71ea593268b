// MatchConfig: which matchers decide that a recorded HTTP request answers a
// new one, and the JSON paths the json_body matcher ignores.
// A plain value; read-only use from several threads is safe.
#ifndef TAVROLINK_MATCHING_MATCH_CONFIG_H_
#define TAVROLINK_MATCHING_MATCH_CONFIG_H_

#include <string>
#include <vector>

namespace tavrolink::matching {

struct MatchConfig {
  std::vector<std::string> match_on{"method", "uri"};
  std::vector<std::string> ignore_json_paths;
};

}  // namespace tavrolink::matching

#endif  // TAVROLINK_MATCHING_MATCH_CONFIG_H_
