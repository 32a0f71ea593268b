// Runs the public TOML conformance suite (data only, beside the project in
// ../shared/toml-test) through the parser: every valid TOML 1.0 document is
// accepted and yields the expected tagged values, every invalid one is
// refused. Skipped, with a message, when the suite is not present, except in
// CI (CI=true), where a missing suite fails.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cassette/format_toml/toml_parser.h"
#include "protocol/json_value.h"

namespace tavrolink::cassette::format_toml {
namespace {

namespace fs = std::filesystem;
using protocol::JsonValue;

#ifndef TAVRO_TOML_TEST_DIR
// An empty directory path makes the suite test skip, or fail when CI is true.
#define TAVRO_TOML_TEST_DIR ""
#endif

// Invalid in TOML 1.0 but accepted on purpose: the \xHH escape of TOML 1.1.
const std::vector<std::string> kAcceptedExtensions = {"invalid/string/basic-byte-escapes.toml"};

std::string read_file(const fs::path& path) {
  // Binary mode keeps every byte, a CR before LF included, exactly as the parser must see it.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> suite_cases(const fs::path& root) {
  std::vector<std::string> cases;
  // The list names one case per line, relative to tests/; names starting with invalid/ are cases
  // the parser must refuse.
  std::ifstream list(root / "tests" / "files-toml-1.0.0");
  std::string line;
  while (std::getline(list, line)) {
    // Only lines longer than the bare suffix and ending in .toml count, which drops blank lines
    // and any other names.
    if (line.size() > 5 && line.ends_with(".toml")) cases.push_back(line);
  }
  return cases;
}

// Date-times compared with the separator and the zone letter upper-cased
// and trailing zeros of the fraction dropped (.600 and .6 are one value).
std::string normal_date_time(std::string s) {
  // Example: 12:30:00.500z becomes 12:30:00.5Z; a space or t between date and time both become T.
  for (char& c : s) {
    if (c == 't' || c == ' ') c = 'T';
    if (c == 'z') c = 'Z';
  }
  const std::size_t dot = s.find('.');
  // Only the first dot is treated, which is the fraction of seconds; its digits end at the first
  // non-digit, so an offset after them is kept.
  if (dot != std::string::npos) {
    std::size_t end = dot + 1;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    std::size_t keep = end;
    while (keep > dot + 1 && s[keep - 1] == '0') --keep;
    // An all-zero fraction loses its dot too, so 12:30:00.000 becomes 12:30:00.
    if (keep == dot + 1) keep = dot;
    s.erase(keep, end - keep);
  }
  return s;
}

bool float_matches(double got, const std::string& want) {
  // NaN of any sign matches any NaN, while infinities must match in sign.
  if (want == "nan" || want == "+nan" || want == "-nan") return std::isnan(got);
  if (want == "inf" || want == "+inf") return got == INFINITY;
  if (want == "-inf") return got == -INFINITY;
  double w = 0;
  const char* b = want.data();
  // from_chars takes no leading plus sign, so it is skipped first; the parsed double must then
  // equal got exactly.
  if (*b == '+') ++b;
  const auto res = std::from_chars(b, want.data() + want.size(), w);
  return res.ec == std::errc() && got == w;
}

// The tag names of the suite's JSON; tables, arrays and other kinds map to the empty string, which
// no leaf tag equals.
const char* type_tag(TomlType t) {
  switch (t) {
    case TomlType::String: return "string";
    case TomlType::Integer: return "integer";
    case TomlType::Float: return "float";
    case TomlType::Boolean: return "bool";
    case TomlType::OffsetDateTime: return "datetime";
    case TomlType::LocalDateTime: return "datetime-local";
    case TomlType::LocalDate: return "date-local";
    case TomlType::LocalTime: return "time-local";
    default: return "";
  }
}

// Whether `v` holds what the tagged JSON `want` describes; the first
// difference goes to *why with its key path.
bool matches(const TomlValue& v, const JsonValue& want, const std::string& path,
             std::string* why) {
  if (v.is_table()) {
    // Equal sizes plus every table key found in want means both sides hold the same key set.
    if (!want.is_object() || want.as_object().size() != v.table().size()) {
      *why = path + ": table with other keys";
      return false;
    }
    for (const TomlEntry& e : v.table().entries()) {
      auto it = want.as_object().find(std::string_view(e.key));
      if (it == want.as_object().end()) {
        *why = path + "." + std::string(e.key) + ": unexpected key";
        return false;
      }
      if (!matches(e.value, it->second, path + "." + std::string(e.key), why)) return false;
    }
    return true;
  }
  if (v.is_array()) {
    if (!want.is_array() || want.as_array().size() != v.array().size()) {
      *why = path + ": array of another length";
      return false;
    }
    for (std::size_t i = 0; i < v.array().size(); ++i) {
      if (!matches(v.array()[i], want.as_array()[i], path + "[" + std::to_string(i) + "]", why)) {
        return false;
      }
    }
    return true;
  }
  // A leaf must be described as an object holding type and value strings.
  if (!want.is_object() || !want.as_object().contains("type") ||
      !want.as_object().contains("value")) {
    *why = path + ": expected a container";
    return false;
  }
  const std::string& type = want.as_object().at("type").as_string();
  const std::string& text = want.as_object().at("value").as_string();
  if (type != type_tag(v.type)) {
    *why = path + ": type " + type_tag(v.type) + ", expected " + type;
    return false;
  }
  bool ok = false;
  std::string got;
  switch (v.type) {
    case TomlType::String:
      got = std::string(v.text());
      ok = got == text;
      break;
    case TomlType::Integer:
      got = v.integer().decimal();
      // An integer outside the signed 64-bit range fails even when its decimal text matches.
      ok = v.integer().fits_i64() && got == text;
      break;
    case TomlType::Float:
      // got only feeds the failure message; the check compares the double itself.
      got = std::to_string(v.number());
      ok = float_matches(v.number(), text);
      break;
    case TomlType::Boolean:
      got = v.boolean() ? "true" : "false";
      ok = got == text;
      break;
    default:
      // The four date and time kinds keep their text and are compared after normal_date_time on
      // both sides.
      got = std::string(v.text());
      ok = normal_date_time(got) == normal_date_time(text);
      break;
  }
  if (!ok) *why = path + ": got " + got + ", expected " + text;
  return ok;
}

TEST(TomlConformance, Suite) {
  const fs::path root = TAVRO_TOML_TEST_DIR;
  if (root.empty() || !fs::exists(root / "tests" / "files-toml-1.0.0")) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string_view(ci) == "true") {
      FAIL() << "TOML conformance suite not found at '" << root.string()
             << "' (expected ../shared/toml-test beside the project; CI needs it)";
    }
    GTEST_SKIP() << "TOML conformance suite not found at '" << root.string()
                 << "' (expected ../shared/toml-test beside the project)";
  }
  const std::vector<std::string> cases = suite_cases(root);
  ASSERT_GT(cases.size(), 400u);
  std::size_t valid = 0, invalid = 0;
  for (const std::string& name : cases) {
    const std::string text = read_file(root / "tests" / name);
    // A byte order mark is dropped before parsing, for both parses below.
    const std::string_view doc = strip_byte_order_mark(text);
    TomlDocument document;
    TomlParseError error;
    const bool parsed = parse_toml(doc, &document, &error);
    const TomlValue& value = document.root();
    // Keeping only what the cassette records read checks every document
    // alike: the same ones pass, the same fault stops the others.
    TomlDocument records;
    TomlParseError records_error;
    // On failure, the two parses must also agree on message and byte span, not only on refusing.
    EXPECT_EQ(parse_toml(doc, &records, &records_error, TomlKeep::CassetteRecords), parsed)
        << name;
    if (!parsed) {
      EXPECT_EQ(records_error.message, error.message) << name;
      EXPECT_EQ(records_error.span.start, error.span.start) << name;
      EXPECT_EQ(records_error.span.end, error.span.end) << name;
    }
    const bool extension = std::find(kAcceptedExtensions.begin(), kAcceptedExtensions.end(),
                                     name) != kAcceptedExtensions.end();
    // Cases under invalid/ must be refused, except the listed extensions; those count as valid and
    // only need to parse.
    if (name.starts_with("invalid/") && !extension) {
      ++invalid;
      EXPECT_FALSE(parsed) << name << " was accepted";
      continue;
    }
    ++valid;
    ASSERT_TRUE(parsed) << name << ": " << error.message << " at byte " << error.span.start;
    if (extension) continue;
    // The expected values sit beside each case, under its name with .toml (5 characters) replaced
    // by .json.
    std::string json_path = name.substr(0, name.size() - 5) + ".json";
    JsonValue want;
    std::string json_error;
    ASSERT_TRUE(protocol::parse_json(read_file(root / "tests" / json_path), &want, &json_error))
        << json_path << ": " << json_error;
    std::string why;
    EXPECT_TRUE(matches(value, want, "", &why)) << name << why;
  }
  // Lower bounds on both counts catch a list that was read only in part.
  EXPECT_GT(valid, 200u);
  EXPECT_GT(invalid, 400u);
}

TEST(TomlConformance, ByteEscapeExtensionReadsTheCharacter) {
  TomlDocument document;
  TomlParseError error;
  // \xHH gives the byte it names, and \e the escape character, as the expected text shows.
  ASSERT_TRUE(parse_toml("a = \"\\x33\\e\"", &document, &error)) << error.message;
  EXPECT_EQ(document.root().table().entries()[0].value.text(), "3\x1B");
}

}  // namespace
}  // namespace tavrolink::cassette::format_toml
