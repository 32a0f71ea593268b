// Header removal (plain and glob mode) and query-parameter replacement in
// URIs.
#include "security/headers.h"

#include "protocol/hex_digit.h"
#include "protocol/unicode.h"
#include "security/text_internal.h"

namespace tavrolink::security {
namespace {

// Glob mode is on when a non-empty name has a "*" anywhere or a leading "!".
bool uses_glob_mode(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // An empty name never switches modes, but one glob-looking name switches the whole list: with
    // ["Authorization", "x-*"], "Authorization" is read as a lower-cased glob with no "*".
    if (name.empty()) continue;
    if (name.front() == '!' || name.find('*') != std::string::npos) return true;
  }
  return false;
}

bool plain_name_selected(std::string_view header, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // The length test is a cheap early reject before the case-insensitive comparison.
    if (name.size() == header.size() && protocol::equals_ignore_ascii_case(name, header)) {
      return true;
    }
  }
  return false;
}

// An empty list gives false, so having no exclusions never keeps a header.
bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view candidate) {
  for (const std::string& p : patterns) {
    if (glob_match(p, candidate)) return true;
  }
  return false;
}

// *out = `name` with each "%" and two hex digits inside it turned into that
// byte; every other byte ("+" and stray "%" included) as it is.
void percent_decode_into(std::string_view name, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The bound ensures both hex digits exist: "a%2Db" decodes to "a-b", while a trailing "%2" or
    // "%zz" is copied as it is.
    if (name[i] == '%' && i + 2 < name.size()) {
      const int hi = protocol::hex_digit_value(name[i + 1]);
      const int lo = protocol::hex_digit_value(name[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // The decoded byte may be any value, including one that is invalid in UTF-8.
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out->push_back(name[i]);
  }
}

// Per-URI scratch space, so pairs allocate no new buffers.
struct PairScratch {
  // Both buffers are reused from pair to pair, so their capacity is kept.
  std::string decoded;
  std::string lowered;
};

void append_redacted_pair(std::string_view piece, const std::vector<std::string>& lowered_names,
                          std::string_view replacement, bool* changed, PairScratch* scratch,
                          std::string* out) {
  // Only the first "=" splits, so the value may contain more of them. "api%5Fkey=a=b" matches the
  // filter "api_key" and becomes "api%5Fkey=X", the name kept as written.
  const std::size_t eq = piece.find('=');
  if (eq == std::string_view::npos) {
    out->append(piece);
    return;
  }
  const std::string_view name = piece.substr(0, eq);
  percent_decode_into(name, &scratch->decoded);
  detail::lower_full_into(scratch->decoded, &scratch->lowered);
  // Names must be equal after lower-casing, not merely contain the filter.
  for (const std::string& filter : lowered_names) {
    if (filter == scratch->lowered) {
      *changed = true;
      out->append(name);
      out->push_back('=');
      out->append(replacement);
      return;
    }
  }
  out->append(piece);
}

void append_filtered_pairs(std::string_view text, const std::vector<std::string>& lowered_names,
                           std::string_view replacement, bool* changed, PairScratch* scratch,
                           std::string* out) {
  std::size_t pos = 0;
  // The loop runs at least once, so empty text gives one empty piece, and "a=1&&b=2" keeps its
  // empty middle piece and both separators.
  while (true) {
    const std::size_t amp = text.find('&', pos);
    const std::size_t end = amp == std::string_view::npos ? text.size() : amp;
    append_redacted_pair(text.substr(pos, end - pos), lowered_names, replacement, changed,
                         scratch, out);
    if (amp == std::string_view::npos) break;
    out->push_back('&');
    pos = amp + 1;
  }
}

}  // namespace

void remove_filtered_headers(protocol::HeaderMap* headers, const std::vector<std::string>& names) {
  if (names.empty() || headers->empty()) return;
  if (!uses_glob_mode(names)) {
    for (auto it = headers->begin(); it != headers->end();) {
      // The iterator returned by erase continues the walk from the entry after the erased one.
      it = plain_name_selected(it->first, names) ? headers->erase(it) : std::next(it);
    }
    return;
  }
  std::vector<std::string> inclusions;
  std::vector<std::string> exclusions;
  for (const std::string& name : names) {
    std::string lowered = detail::lower_full(name);
    // A "!" survives lower-casing, so it is tested on the lowered name. A lone "!" leaves an empty
    // exclusion, which matches only an empty header name.
    if (!lowered.empty() && lowered.front() == '!') {
      exclusions.push_back(lowered.substr(1));
    } else {
      inclusions.push_back(std::move(lowered));
    }
  }
  // A list made only of exclusions removes nothing.
  if (inclusions.empty()) return;
  std::string lowered_header;
  for (auto it = headers->begin(); it != headers->end();) {
    detail::lower_full_into(it->first, &lowered_header);
    const bool removed = any_glob_matches(inclusions, lowered_header) &&
                         !any_glob_matches(exclusions, lowered_header);
    it = removed ? headers->erase(it) : std::next(it);
  }
}

// The part before the first "*" must be a prefix, each middle part is taken at its leftmost place
// in what remains, and the last part must be a suffix of the rest. Taking each middle part at its
// leftmost place leaves the longest rest for the parts after it: "a*b*c" against "abbc" leaves
// "bc" after "b", which ends with "c".
bool glob_match(std::string_view pattern, std::string_view candidate) {
  std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == candidate;
  const std::string_view first = pattern.substr(0, star);
  if (candidate.substr(0, first.size()) != first) return false;
  std::string_view rest = candidate.substr(first.size());
  std::size_t part_start = star + 1;
  for (std::size_t next = pattern.find('*', part_start); next != std::string_view::npos;
       next = pattern.find('*', part_start)) {
    const std::string_view middle = pattern.substr(part_start, next - part_start);
    const std::size_t at = rest.find(middle);
    if (at == std::string_view::npos) return false;
    rest = rest.substr(at + middle.size());
    part_start = next + 1;
  }
  const std::string_view last = pattern.substr(part_start);
  // The size test keeps the suffix from reaching back into text already consumed: "ab*ba" does not
  // match "aba".
  return rest.size() >= last.size() && rest.substr(rest.size() - last.size()) == last;
}

std::optional<std::string> filter_uri_query(std::string_view uri,
                                            const std::vector<std::string>& names,
                                            std::string_view replacement) {
  const std::size_t hash = uri.find('#');
  // A "?" is looked for only before the "#", so "/p#a?b=1" has no query, and its fragment pair is
  // named "a?b".
  const std::size_t question = uri.substr(0, hash).find('?');
  if (question == std::string_view::npos && hash == std::string_view::npos) return std::nullopt;
  if (names.empty()) return std::nullopt;  // no pair can match

  std::vector<std::string> lowered_names;
  lowered_names.reserve(names.size());
  for (const std::string& name : names) lowered_names.push_back(detail::lower_full(name));

  std::string out;
  out.reserve(uri.size());
  bool changed = false;
  PairScratch scratch;
  // Copies everything up to the query, or up to the fragment when there is no query.
  out.append(uri.substr(0, question != std::string_view::npos ? question : hash));
  if (question != std::string_view::npos) {
    const std::size_t query_end = hash == std::string_view::npos ? uri.size() : hash;
    out.push_back('?');
    append_filtered_pairs(uri.substr(question + 1, query_end - question - 1), lowered_names,
                          replacement, &changed, &scratch, &out);
  }
  if (hash != std::string_view::npos) {
    out.push_back('#');
    append_filtered_pairs(uri.substr(hash + 1), lowered_names, replacement, &changed, &scratch,
                          &out);
  }
  // A rebuilt URI is dropped when no pair matched.
  if (!changed) return std::nullopt;
  return out;
}

std::string filter_query_pairs(std::string_view text, const std::vector<std::string>& lowered_names,
                               std::string_view replacement, bool* changed) {
  std::string out;
  // Empty text returns at once and leaves *changed as it was.
  if (text.empty()) return out;
  out.reserve(text.size());
  PairScratch scratch;
  append_filtered_pairs(text, lowered_names, replacement, changed, &scratch, &out);
  return out;
}

std::string redact_query_pair(std::string_view piece, const std::vector<std::string>& lowered_names,
                              std::string_view replacement, bool* changed) {
  std::string out;
  PairScratch scratch;
  append_redacted_pair(piece, lowered_names, replacement, changed, &scratch, &out);
  return out;
}

}  // namespace tavrolink::security
