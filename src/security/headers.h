// Header and URI filtering: removal of configured header (and gRPC metadata)
// entries, and replacement of configured query-parameter values in the query
// and the fragment of a URI.
//
// Header filters are read one of two ways per call. Plain mode compares names
// ignoring ASCII case. As soon as one non-empty filter name contains "*" or
// starts with "!", every name of the list is read as a glob instead: names
// lower-cased (full Unicode mapping), "*" standing for any run of characters,
// and names starting with "!" excluding what they match. Query names are
// compared after lower-casing both sides, the query name percent-decoded.
//
// Pure functions of their arguments; they never fail. Any number of threads
// may call them on different values.
#ifndef TAVROLINK_SECURITY_HEADERS_H_
#define TAVROLINK_SECURITY_HEADERS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/http.h"

namespace tavrolink::security {

// Removes from *headers every entry (name with all its values) that `names`
// select. An empty list removes nothing. In glob mode an entry goes when an
// inclusion matches its lower-cased name and no exclusion does.
void remove_filtered_headers(protocol::HeaderMap* headers, const std::vector<std::string>& names);

// Whether `candidate` matches the glob `pattern`, byte-wise, "*" matching any
// run of bytes (the empty run included); no other wildcard, no escape. Both
// are expected lower-cased already, an exclusion's "!" dropped.
bool glob_match(std::string_view pattern, std::string_view candidate);

// The URI with the value of every pair whose name is in `names` (compared
// lower-cased) replaced by `replacement`, in the query (after the first "?"
// before any "#") and in the fragment (after the first "#"). Nothing when no
// pair matched: the caller then keeps the URI exactly as it was.
std::optional<std::string> filter_uri_query(std::string_view uri,
                                            const std::vector<std::string>& names,
                                            std::string_view replacement);

// One "&"-separated list of pairs with each pair passed through
// redact_query_pair; pieces (empty ones included) and separators are kept.
// `lowered_names` are already lower-cased. Sets *changed on any match.
std::string filter_query_pairs(std::string_view text, const std::vector<std::string>& lowered_names,
                               std::string_view replacement, bool* changed);

// One pair: when its name (the text before the first "="), percent-decoded,
// invalid UTF-8 replaced and lower-cased, equals one of `lowered_names`,
// returns the name as written, "=" and the replacement, and sets *changed;
// otherwise (no "=" included) returns the piece unchanged.
std::string redact_query_pair(std::string_view piece, const std::vector<std::string>& lowered_names,
                              std::string_view replacement, bool* changed);

}  // namespace tavrolink::security

#endif  // TAVROLINK_SECURITY_HEADERS_H_
