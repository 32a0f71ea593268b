// libFuzzer target for the body decoders: content decoding under every
// encoding name, the whole body pipeline, and the hex codec.
//
// Input layout: byte 0 picks the encoding, byte 1 the limit (a power of
// two up to 1 MiB, so the limit path is reached often), the rest is the
// body. Besides "no crash, no leak, no overflow" it checks that results
// respect the limit, that gzip agrees with zlib's own gzip reader on the
// first member, and that hex decoding inverts encoding.
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "body/content_decoding.h"
#include "body/hex.h"
#include "body/process_body.h"
#include "protocol/unicode.h"

namespace {

constexpr const char* kNames[] = {"identity", "gzip", "x-gzip", "deflate", "br",
                                  "zstd", "", " GZIP ", "compress"};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// zlib's gzip reader on the first member: true with the output when the
// member is complete and its checks pass.
bool zlib_gunzip(std::string_view in, std::uint64_t cap, std::string* out) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit2(&z, 16 + 15) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[4096];
  int ret;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    ret = inflate(&z, Z_NO_FLUSH);
    out->append(buf, sizeof buf - z.avail_out);
    if (out->size() > cap) break;
  } while (ret == Z_OK);
  inflateEnd(&z);
  return ret == Z_STREAM_END;
}

// NFKC through ICU's UTF-16 interface, as a reference for the UTF-8 path.
std::string reference_nfkc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  const icu::UnicodeString in =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const icu::UnicodeString out = nfkc->normalize(in, status);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char* name = kNames[data[0] % kNameCount];
  const std::uint64_t limit = data[1] >= 0xf0 ? 0 : std::uint64_t{1} << (data[1] % 21);
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

  tavrolink::body::BytesResult decoded = tavrolink::body::decode_content_encoding(body, name, limit);
  if (decoded.ok()) check(decoded.value().size() <= limit, "result within the limit");

  if (std::strcmp(name, "gzip") == 0) {
    std::string theirs;
    const bool zlib_ok = zlib_gunzip(body, limit, &theirs);
    if (decoded.ok()) {
      check(zlib_ok && theirs == decoded.value(), "zlib agrees with a decoded gzip member");
    } else if (zlib_ok && theirs.size() <= limit) {
      // zlib accepts, within the limit, a member that we refused.
      check(false, "gzip member refused that zlib accepts");
    }
  }

  {
    auto typed = tavrolink::body::process_body(std::string(body), std::nullopt,
                                               data[0] & 0x80 ? std::optional<std::string_view>(name)
                                                              : std::nullopt,
                                               limit);
    if (typed.ok() && typed->kind == tavrolink::protocol::BodyKind::Text) {
      check(tavrolink::body::normalize_nfkc(typed->data()) == typed->data(), "text is NFKC");
    }
  }

  if (tavrolink::protocol::is_valid_utf8(body)) {
    check(tavrolink::body::normalize_nfkc(std::string(body)) == reference_nfkc(body),
          "NFKC agrees with ICU's UTF-16 normaliser");
  }

  tavrolink::body::BytesResult hex = tavrolink::body::hex::decode_hex(body);
  if (hex.ok()) {
    std::string lowered(body);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lowered.find('+') == std::string::npos) {
      check(tavrolink::body::hex::encode_hex(hex.value()) == lowered, "hex round trip");
    }
  }
  return 0;
}
