// Writes seed inputs for body_fuzz into the folder given as argv[1]: small
// valid bodies of every encoding, in the fuzz target's input layout (byte 0
// the encoding index, byte 1 the limit exponent, then the body).
#include <cstdio>
#include <string>

#include "body/encoders.h"

namespace {

void write(const std::string& dir, const char* file, char coding, const std::string& body) {
  const std::string path = dir + "/" + file;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  const std::string data = std::string{coding, '\x10'} + body;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  using namespace tavrolink::body::testing;
  const std::string dir = argv[1];
  const std::string text = "{\"name\":\"caf\xc3\xa9\",\"n\":[1,2,3],\"x\":\"\xef\xac\x81\"}";
  GzipFields fields;
  fields.with_extra = true;
  fields.extra = "ex";
  fields.name = "n";
  fields.comment = "c";
  fields.with_hcrc = true;
  write(dir, "identity", 0, text);
  write(dir, "gzip", 1, gzip_encode(text));
  write(dir, "gzip_fields", 1, gzip_encode(text, fields));
  write(dir, "gzip_two", 1, gzip_encode(text) + gzip_encode("more"));
  write(dir, "zlib", 3, zlib_encode(text));
  write(dir, "raw", 3, raw_deflate(text));
  write(dir, "br", 4, brotli_encode(text));
  write(dir, "zstd", 5, zstd_encode(text));
  write(dir, "zstd_two", 5, zstd_encode(text) + zstd_encode("more"));
  write(dir, "hex", 0, "00ff+fA0");
  write(dir, "gzip_bomb", 1, gzip_encode(std::string(1 << 20, 'a')));
  write(dir, "zstd_bomb", 5, zstd_encode(std::string(1 << 20, 'a')));
  write(dir, "br_bomb", 4, brotli_encode(std::string(1 << 20, 'a')));
  return 0;
}
