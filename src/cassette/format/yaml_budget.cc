/*
 * Maps each YamlLimit to its maximum from yaml_limits.h and to the counter it is tested on,
 * decides which limit the counters breach, and words a breach for the error text. check() is the
 * only code that decides a breach and tests in YamlLimit order, so the first breached kind wins.
 * describe() takes its numbers from count_of() and limit_of(), except for the alias ratio, which
 * gets its own wording because its limit is a ratio rather than a count. The counters are the only
 * state.
 */
#include "cassette/format/yaml_budget.h"

#include "cassette/format/yaml_limits.h"

namespace tavrolink::cassette::format {

std::size_t YamlBudget::limit_of(YamlLimit limit) {
  switch (limit) {
    case YamlLimit::None: return 0;
    case YamlLimit::Depth: return static_cast<std::size_t>(kYamlMaxDepth);
    case YamlLimit::Nodes: return kYamlMaxNodes;
    // The ratio limit is the allowed number of aliases per anchor, not a total, so describe() does
    // not pair it with count_of() in the generic sentence.
    case YamlLimit::AliasRatio: return kYamlMaxAliasesPerAnchor;
    case YamlLimit::Events: return kYamlMaxEvents;
    case YamlLimit::Aliases: return kYamlMaxAliases;
    case YamlLimit::Anchors: return kYamlMaxAnchors;
    case YamlLimit::Documents: return kYamlMaxDocuments;
    case YamlLimit::ScalarBytes: return kYamlMaxScalarBytes;
    case YamlLimit::CommentBytes: return kYamlMaxCommentBytes;
    case YamlLimit::MergeKeys: return kYamlMaxMergeKeys;
    case YamlLimit::Directives: return kYamlMaxDirectives;
  }
  // Reached only by a value outside the enumerators, which the switch above covers one by one.
  return 0;
}

std::size_t YamlBudget::count_of(YamlLimit limit) const {
  switch (limit) {
    case YamlLimit::None: return 0;
    case YamlLimit::Depth: return depth_;
    case YamlLimit::Nodes: return nodes_;
    // Reports the alias total, since the ratio has no counter of its own.
    case YamlLimit::AliasRatio: return aliases_;
    case YamlLimit::Events: return events_;
    case YamlLimit::Aliases: return aliases_;
    case YamlLimit::Anchors: return anchors_;
    case YamlLimit::Documents: return documents_;
    case YamlLimit::ScalarBytes: return scalar_bytes_;
    case YamlLimit::CommentBytes: return comment_bytes_;
    case YamlLimit::MergeKeys: return merge_keys_;
    case YamlLimit::Directives: return directives_;
  }
  // Reached only by a value outside the enumerators.
  return 0;
}

YamlLimit YamlBudget::check() const {
  // The depth limit is cast to size_t before comparing, so the comparison is made unsigned on both
  // sides.
  if (depth_ > static_cast<std::size_t>(kYamlMaxDepth)) return YamlLimit::Depth;
  if (nodes_ > kYamlMaxNodes) return YamlLimit::Nodes;
  // The ratio applies only once aliases reach kYamlAliasRatioFrom; below that, any mix passes.
  // With a ratio of 10, 120 aliases over 11 anchors breach (120 > 110), and with no anchors at all
  // every alias count from the threshold on breaches.
  if (aliases_ >= kYamlAliasRatioFrom && aliases_ > anchors_ * kYamlMaxAliasesPerAnchor) {
    return YamlLimit::AliasRatio;
  }
  if (events_ > kYamlMaxEvents) return YamlLimit::Events;
  if (aliases_ > kYamlMaxAliases) return YamlLimit::Aliases;
  if (anchors_ > kYamlMaxAnchors) return YamlLimit::Anchors;
  if (documents_ > kYamlMaxDocuments) return YamlLimit::Documents;
  if (scalar_bytes_ > kYamlMaxScalarBytes) return YamlLimit::ScalarBytes;
  if (comment_bytes_ > kYamlMaxCommentBytes) return YamlLimit::CommentBytes;
  if (merge_keys_ > kYamlMaxMergeKeys) return YamlLimit::MergeKeys;
  if (directives_ > kYamlMaxDirectives) return YamlLimit::Directives;
  return YamlLimit::None;
}

std::string YamlBudget::describe(YamlLimit limit) const {
  // Ratio breaches name both counts and the per-anchor limit, since a single count would not
  // explain them.
  if (limit == YamlLimit::AliasRatio) {
    return "alias to anchor ratio: " + std::to_string(aliases_) + " aliases for " +
           std::to_string(anchors_) + " anchors exceeds the limit of " +
           std::to_string(kYamlMaxAliasesPerAnchor) + " aliases per anchor";
  }
  const char* name = "";
  switch (limit) {
    case YamlLimit::None: name = "none"; break;
    case YamlLimit::Depth: name = "nesting depth"; break;
    case YamlLimit::Nodes: name = "nodes"; break;
    case YamlLimit::AliasRatio: break;
    case YamlLimit::Events: name = "events"; break;
    case YamlLimit::Aliases: name = "aliases"; break;
    case YamlLimit::Anchors: name = "anchors"; break;
    case YamlLimit::Documents: name = "documents"; break;
    case YamlLimit::ScalarBytes: name = "scalar bytes"; break;
    case YamlLimit::CommentBytes: name = "comment bytes"; break;
    case YamlLimit::MergeKeys: name = "merge keys"; break;
    case YamlLimit::Directives: name = "directives"; break;
  }
  // Yields, for example, "nodes 5001 exceeds the limit of 5000" from the name above, the current
  // count and the limit.
  return std::string(name) + " " + std::to_string(count_of(limit)) + " exceeds the limit of " +
         std::to_string(limit_of(limit));
}

}  // namespace tavrolink::cassette::format
