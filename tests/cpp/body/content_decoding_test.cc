/*
 * Checks decode_content_encoding against each supported encoding. The checks cover the inclusive
 * size limit, truncated and corrupt streams, name normalisation, gzip header and trailer framing,
 * the deflate fallback from zlib to raw, multi-frame zstd, empty bodies and the spare capacity
 * left on the result. The helpers limit_message and decoder_message build the exact expected error
 * texts, and expect_result compares a result against either the expected bytes or one of those
 * texts. Each table row runs under its own SCOPED_TRACE so a failure names its case.
 */
#include "body/content_decoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "body/encoders.h"

namespace tavrolink::body {
namespace {

using testing::brotli_encode;
using testing::gzip_encode;
using testing::GzipFields;
using testing::raw_deflate;
using testing::sample_text;
using testing::zlib_encode;
using testing::zstd_encode;

// The largest possible limit, so the limit check never trips.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// For example, limit_message("gzip", 100) gives "gzip body exceeds the 100 byte decompression
// limit".
std::string limit_message(std::string_view label, std::uint64_t limit) {
  return std::string(label) + " body exceeds the " + std::to_string(limit) +
         " byte decompression limit";
}

// For example, decoder_message("zstd", "incomplete frame") gives "zstd decompression error:
// incomplete frame".
std::string decoder_message(std::string_view label, std::string_view text) {
  return std::string(label) + " decompression error: " + std::string(text);
}

// Expects `result` to be the given bytes (when `message` is empty) or the
// given failure message.
void expect_result(const BytesResult& result, const std::string& bytes,
                   const std::string& message) {
  // An empty message means success is expected, so no row can expect a failure with empty text.
  // Sizes are compared first so that a mismatch on a multi-megabyte body reports two lengths
  // rather than dumping the bytes.
  if (message.empty()) {
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result.value().size(), bytes.size());
    EXPECT_TRUE(result.value() == bytes);
  } else {
    // On an unexpected success the trace shows how many bytes were decoded.
    ASSERT_FALSE(result.ok()) << "decoded " << result.value().size() << " bytes";
    EXPECT_EQ(result.message(), message);
  }
}

// One streaming encoding with the name that selects it, its label and its
// text for a body cut short.
struct Codec {
  // The Content-Encoding value handed to the decoder.
  std::string name;
  // The prefix the decoder uses in its messages, which can differ from the name: "x-gzip" reports
  // as "gzip" and "br" as "brotli".
  std::string label;
  std::function<std::string(std::string_view)> encode;
  // Each codec reports truncation in its own words, so the expected text is kept per codec.
  std::string truncated_text;  // for a body cut in the middle of the data
};

// The "deflate" row uses raw DEFLATE with no zlib header, so every limit row for it also exercises
// the raw retry after the zlib attempt fails.
std::vector<Codec> codecs() {
  return {
      {"gzip", "gzip", [](std::string_view d) { return gzip_encode(d); }, "incomplete deflate stream"},
      {"x-gzip", "gzip", [](std::string_view d) { return gzip_encode(d); }, "incomplete deflate stream"},
      {"gzip", "gzip", [](std::string_view d) { return testing::deflate_with(d, 31); },
       "incomplete deflate stream"},
      {"deflate", "deflate", raw_deflate, "incomplete deflate stream"},
      {"br", "brotli", [](std::string_view d) { return brotli_encode(d); }, "Invalid Data"},
      {"zstd", "zstd", [](std::string_view d) { return zstd_encode(d); }, "incomplete frame"},
  };
}

TEST(ContentDecoding, EveryCodecAgainstTheLimit) {
  const std::string small = "hello, hello, hello world";
  const std::string large = sample_text(3 * 1024 * 1024 + 17);  // grows the output many times
  int index = 0;
  for (const Codec& c : codecs()) {
    SCOPED_TRACE("codec " + std::to_string(index++) + ": " + c.name);
    struct Row {
      std::string what;
      std::string content;
      std::uint64_t limit;
      bool ok;
    };
    // The limit is inclusive: output exactly at the limit passes and one byte more fails. Empty
    // content under limit 0 passes because 0 bytes do not exceed 0.
    const Row rows[] = {
        {"small, generous limit", small, 1 << 20, true},
        {"small, exactly at the limit", small, small.size(), true},
        {"small, one byte over", small, small.size() - 1, false},
        {"small, limit 0", small, 0, false},
        {"empty content, limit 0", "", 0, true},
        {"empty content", "", 100, true},
        {"large, largest limit", large, kNoLimit, true},
        {"large, exactly at the limit", large, large.size(), true},
        {"large, one byte over", large, large.size() - 1, false},
        {"large, far over", large, 1000, false},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      const std::string encoded = c.encode(row.content);
      expect_result(decode_content_encoding(encoded, c.name, row.limit), row.content,
                    row.ok ? "" : limit_message(c.label, row.limit));
    }
    // Cut short in the middle of the compressed data.
    const std::string encoded = c.encode(large);
    // Half of the large encoding decodes without error up to the cut, so the failure is the
    // codec's truncation text and not a limit message.
    expect_result(decode_content_encoding(encoded.substr(0, encoded.size() / 2), c.name, kNoLimit),
                  "", decoder_message(c.label, c.truncated_text));
    // Cut short but already past the limit: the limit is reported.
    expect_result(decode_content_encoding(encoded.substr(0, encoded.size() / 2), c.name, 100),
                  "", limit_message(c.label, 100));
  }
}

// Names are trimmed of Unicode white space (not just ASCII) and lower-cased with full Unicode
// mapping before lookup. Unsupported names are reported in that normalised form. A list such as
// "gzip, br" is not split, and "x-zstd" is no alias, unlike "x-gzip". An empty or blank name
// decodes as identity. A name with an invalid byte reports it as U+FFFD.
TEST(ContentDecoding, NamesAreTrimmedAndLowerCased) {
  const std::string content = "payload";
  struct Row {
    std::string name;
    std::string body;
    std::string message;  // empty: decodes to `content`
  };
  const Row rows[] = {
      {" GZIP\t", gzip_encode(content), ""},
      {"Gzip", gzip_encode(content), ""},
      {"X-GZIP", gzip_encode(content), ""},
      {"\xc2\xa0gzip\xe3\x80\x80", gzip_encode(content), ""},  // NBSP, ideographic space
      {"BR", brotli_encode(content), ""},
      {"ZStd", zstd_encode(content), ""},
      {"Deflate\n", zlib_encode(content), ""},
      {"IDENTITY", content, ""},
      {"", content, ""},
      {"  ", content, ""},
      {"gzip, br", gzip_encode(content), "unsupported content-encoding: gzip, br"},
      {" Compress ", content, "unsupported content-encoding: compress"},
      {"x-zstd", content, "unsupported content-encoding: x-zstd"},
      {"\xc4\xb0" "DENTITY", content, "unsupported content-encoding: i\xcc\x87" "dentity"},
      {"GZ\xff", content, "unsupported content-encoding: gz\xef\xbf\xbd"},
      {"X-GZIP", "not gzip at all", "gzip decompression error: invalid gzip header"},
      {"BR", "not brotli at all", "brotli decompression error: Invalid Data"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("name: \"" + row.name + "\"");
    expect_result(decode_content_encoding(row.body, row.name, 1000), content, row.message);
  }
}

// Identity is limit-checked like the codecs, with the label "identity". The last call goes through
// the overload taking an owned string.
TEST(ContentDecoding, IdentityLimit) {
  const std::string ten = "0123456789";
  for (const char* name : {"", " ", "identity"}) {
    SCOPED_TRACE(std::string("name: \"") + name + "\"");
    expect_result(decode_content_encoding(ten, name, 9), "",
                  "identity body exceeds the 9 byte decompression limit");
    expect_result(decode_content_encoding(ten, name, 10), ten, "");
    expect_result(decode_content_encoding(ten, name, 0), "",
                  "identity body exceeds the 0 byte decompression limit");
    expect_result(decode_content_encoding(ten, name, kNoLimit), ten, "");
    std::string owned = ten;
    expect_result(decode_content_encoding(std::move(owned), name, 10), ten, "");
  }
}

TEST(ContentDecoding, GzipFraming) {
  const std::string content = sample_text(5000);
  const std::string plain = gzip_encode(content);
  const std::uint64_t size = content.size();
  // Toggles the low bit of one byte, always producing a value different from the original.
  auto flipped = [](std::string s, std::size_t pos) {
    s[pos] = static_cast<char>(s[pos] ^ 0x01);
    return s;
  };
  GzipFields all;
  all.with_extra = true;
  // The explicit length keeps the embedded NUL inside the extra field.
  all.extra = std::string("ab\0\x02zz", 6);
  all.name = "body.json";
  all.comment = "a comment";
  all.with_hcrc = true;
  const std::string full = gzip_encode(content, all);
  GzipFields reserved;
  // Sets a FLG bit that the gzip format reserves; the decoder must reject the header.
  reserved.flags_or = 0x20;
  std::string bad_method = plain;
  // Byte 2 of a gzip header is the compression method; any value other than deflate's is rejected.
  bad_method[2] = 7;
  std::string bad_hcrc = full;
  // The header CRC is the two bytes just before the deflate data, which is followed by the 8-byte
  // trailer. For example, a 100-byte member with 60 bytes of deflate data puts it at 100 - 60 - 8
  // - 2 = 30.
  const std::size_t hcrc_pos = full.size() - raw_deflate(content).size() - 8 - 2;
  bad_hcrc[hcrc_pos] = static_cast<char>(bad_hcrc[hcrc_pos] ^ 0xff);

  const std::string eof = decoder_message("gzip", "unexpected end of file");
  const std::string header = decoder_message("gzip", "invalid gzip header");
  const std::string checksum =
      decoder_message("gzip", "corrupt gzip stream does not have a matching checksum");
  struct Row {
    std::string what;
    std::string body;
    std::uint64_t limit;
    std::string message;  // empty: decodes to `content`
  };
  // Only the first member is decoded, and bytes after it are ignored. Cuts at 1 or 9 bytes fall
  // inside the 10-byte fixed header, and cuts at 14 or 22 bytes fall inside the optional fields;
  // all four give "unexpected end of file". A member of exactly 10 bytes has a header but no data.
  // The trailer holds CRC-32 then length, hence the -8 and -4 offsets. When the limit is one byte
  // short, the limit message wins over a bad trailer because the output overflows before the
  // trailer is checked.
  std::vector<Row> rows = {
      {"plain member", plain, size, ""},
      {"extra, name, comment and header CRC", full, size, ""},
      {"two members: first only", plain + gzip_encode("second member"), size, ""},
      {"trailing garbage ignored", plain + "garbage", size, ""},
      {"wrong magic", flipped(plain, 0), size, header},
      {"wrong second magic byte", flipped(plain, 1), size, header},
      {"wrong method", bad_method, size, header},
      {"reserved flag bit", gzip_encode(content, reserved), size, header},
      {"one byte of magic", plain.substr(0, 1), size, eof},
      {"fixed header cut", plain.substr(0, 9), size, eof},
      {"header fields cut", full.substr(0, 14), size, eof},
      {"name cut", full.substr(0, 22), size, eof},
      {"header CRC wrong", bad_hcrc, size, checksum},
      {"no data after header", plain.substr(0, 10), size,
       decoder_message("gzip", "incomplete deflate stream")},
      {"trailer cut", plain.substr(0, plain.size() - 3), size, eof},
      {"trailer missing", plain.substr(0, plain.size() - 8), size, eof},
      {"CRC-32 wrong", flipped(plain, plain.size() - 8), size, checksum},
      {"length wrong", flipped(plain, plain.size() - 4), size, checksum},
      {"length wrong, exactly at the limit", flipped(plain, plain.size() - 4), size, checksum},
      {"length wrong, over the limit", flipped(plain, plain.size() - 4), size - 1,
       limit_message("gzip", size - 1)},
      {"CRC wrong, over the limit", flipped(plain, plain.size() - 8), size - 1,
       limit_message("gzip", size - 1)},
      {"corrupt data", plain.substr(0, 10) + std::string("\xff\xff\xff\xff", 4), size,
       decoder_message("gzip", "corrupt deflate stream")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    expect_result(decode_content_encoding(row.body, "gzip", row.limit), content, row.message);
  }
  // A member of empty content under a limit of 0.
  expect_result(decode_content_encoding(gzip_encode(""), "gzip", 0), "", "");
}

// Passing the limit during the zlib attempt is final and no raw retry follows. Other zlib failures
// fall back to raw DEFLATE, which then reports its own error.
TEST(ContentDecoding, DeflateTriesZlibThenRaw) {
  const std::string content = sample_text(4000);
  const std::string zlib = zlib_encode(content);
  std::string bad_adler = zlib;
  bad_adler.back() = static_cast<char>(bad_adler.back() ^ 0x01);
  struct Row {
    std::string what;
    std::string body;
    std::uint64_t limit;
    std::string message;  // empty: decodes to `content`
  };
  const Row rows[] = {
      {"zlib", zlib, content.size(), ""},
      {"raw", raw_deflate(content), content.size(), ""},
      {"zlib, trailing bytes", zlib + "tail", content.size(), ""},
      {"raw, trailing bytes", raw_deflate(content) + "tail", content.size(), ""},
      {"zlib over the limit: no raw attempt", zlib, content.size() - 1,
       limit_message("deflate", content.size() - 1)},
      {"raw over the limit", raw_deflate(content), 10, limit_message("deflate", 10)},
      // A bad Adler-32 fails the zlib attempt; raw DEFLATE then trips over
      // the zlib header.
      {"zlib with a bad checksum", bad_adler, content.size(),
       decoder_message("deflate", "corrupt deflate stream")},
      {"neither", "hello world", content.size(),
       decoder_message("deflate", "corrupt deflate stream")},
      {"raw cut short", raw_deflate(content).substr(0, 100), content.size(),
       decoder_message("deflate", "incomplete deflate stream")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    expect_result(decode_content_encoding(row.body, "deflate", row.limit), content, row.message);
  }
}

// Brotli ignores bytes after a complete stream. Dropping the final byte is reported as "Invalid
// Data", not as a truncation.
TEST(ContentDecoding, BrotliStreams) {
  const std::string content = sample_text(6000);
  const std::string br = brotli_encode(content);
  const std::string invalid = decoder_message("brotli", "Invalid Data");
  expect_result(decode_content_encoding(br + "trailing", "br", content.size()), content, "");
  expect_result(decode_content_encoding(br.substr(0, br.size() - 1), "br", kNoLimit), "", invalid);
  expect_result(decode_content_encoding(std::string(64, '\xff'), "br", kNoLimit), "", invalid);
  expect_result(decode_content_encoding(brotli_encode(""), "br", 0), "", "");
}

// Enables zstd's content checksum so the frame ends with checksum bytes that can be corrupted. The
// buffer is sized to the compress bound and then cut to the written length.
std::string zstd_with_checksum(std::string_view data) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t n = ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(c);
  out.resize(n);
  return out;
}

TEST(ContentDecoding, ZstdFrames) {
  const std::string a = sample_text(7000);
  const std::string b = "second frame";
  const std::string za = zstd_encode(a);
  std::string skippable = "\x50\x2a\x4d\x18";  // skippable frame magic
  // The skippable frame carries a little-endian length of 3 followed by three payload bytes, which
  // the decoder must skip.
  testing::put_le32(&skippable, 3);
  skippable += "xyz";
  std::string bad_sum = zstd_with_checksum(a);
  bad_sum.back() = static_cast<char>(bad_sum.back() ^ 0x01);
  struct Row {
    std::string what;
    std::string body;
    std::uint64_t limit;
    std::string expected;
    std::string message;
  };
  // Unlike gzip, every concatenated zstd frame is decoded, while trailing bytes that are no frame
  // fail. The limit counts across frames: a limit of a.size() + 1 lets the first frame through,
  // and the second trips it.
  const Row rows[] = {
      {"two frames", za + zstd_encode(b), kNoLimit, a + b, ""},
      {"skippable frame between", za + skippable + zstd_encode(b), kNoLimit, a + b, ""},
      {"two frames, exactly at the limit", za + zstd_encode(b), a.size() + b.size(), a + b, ""},
      {"two frames, over the limit in the second", za + zstd_encode(b), a.size() + 1, "",
       limit_message("zstd", a.size() + 1)},
      {"trailing garbage", za + "garbage!", kNoLimit, "",
       decoder_message("zstd", "Unknown frame descriptor")},
      {"trailing partial frame", za + za.substr(0, 6), kNoLimit, "",
       decoder_message("zstd", "incomplete frame")},
      {"one byte", "\x28", kNoLimit, "", decoder_message("zstd", "incomplete frame")},
      {"checksum mismatch", bad_sum, kNoLimit, "",
       decoder_message("zstd", "Restored data doesn't match checksum")},
      {"not zstd", "plain text body", kNoLimit, "",
       decoder_message("zstd", "Unknown frame descriptor")},
      {"empty frame, limit 0", zstd_encode(""), 0, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    expect_result(decode_content_encoding(row.body, "zstd", row.limit), row.expected, row.message);
  }
}

// With no input at all, each decoder fails with its own wording, while identity returns empty
// bytes.
TEST(ContentDecoding, EmptyBodyUnderEachDecoder) {
  struct Row {
    std::string name;
    std::string message;
  };
  const Row rows[] = {
      {"gzip", decoder_message("gzip", "unexpected end of file")},
      {"deflate", decoder_message("deflate", "incomplete deflate stream")},
      {"br", decoder_message("brotli", "Invalid Data")},
      {"zstd", decoder_message("zstd", "incomplete frame")},
      {"identity", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expect_result(decode_content_encoding(std::string_view(), row.name, 10), "", row.message);
  }
}

// The first output room is sized from the encoded length. Incompressible input decodes to about
// its own size, so leftover room would show in capacity unless the result is trimmed.
TEST(ContentDecoding, ResultCarriesLittleSpareRoom) {
  // Bytes that do not compress: the first room, guessed from the encoded
  // size, is far too large and must not stay attached to the result.
  std::string noise;
  std::uint32_t x = 99;
  for (int i = 0; i < 20000; ++i) {
    // The fixed seed makes every run produce the same 20000 bytes; taking the top byte of each
    // step gives the noise.
    x = x * 1664525u + 1013904223u;
    noise.push_back(static_cast<char>(x >> 24));
  }
  const struct {
    std::string name;
    std::string body;
  } rows[] = {
      {"gzip", gzip_encode(noise)},
      {"br", brotli_encode(noise)},
      {"zstd", zstd_encode(noise)},
      {"gzip", gzip_encode(sample_text(300000))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + ", " + std::to_string(row.body.size()) + " bytes");
    BytesResult r = decode_content_encoding(row.body, row.name, kNoLimit);
    ASSERT_TRUE(r.ok()) << r.message();
    // Allows at most twice the size plus 64 bytes. For example, a 20000-byte result may carry a
    // capacity of up to 40064.
    EXPECT_LE(r.value().capacity(), 2 * r.value().size() + 64);
  }
}

}  // namespace
}  // namespace tavrolink::body
