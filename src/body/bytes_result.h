// BytesResult: the outcome of a body decoder, either the decoded bytes or
// the plain message text that says why decoding failed.
//
// The body decoders (content decoding, hex decoding) report failures as a
// message text rather than a CoreError: each caller decides what a failure
// means (an InvalidValue error, a text body, a parse error of its own).
// A BytesResult is a plain value that owns its bytes or its message.
#ifndef TAVROLINK_BODY_BYTES_RESULT_H_
#define TAVROLINK_BODY_BYTES_RESULT_H_

#include <cassert>
#include <string>
#include <utility>

namespace tavrolink::body {

class [[nodiscard]] BytesResult {
 public:
  static BytesResult success(std::string bytes) {
    return BytesResult(true, std::move(bytes));
  }
  static BytesResult failure(std::string message) {
    return BytesResult(false, std::move(message));
  }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }

  // The decoded bytes. Precondition: ok().
  const std::string& value() const& { assert(ok_); return text_; }
  std::string& value() & { assert(ok_); return text_; }
  std::string&& value() && { assert(ok_); return std::move(text_); }

  // The failure message. Precondition: !ok().
  const std::string& message() const& { assert(!ok_); return text_; }
  std::string&& message() && { assert(!ok_); return std::move(text_); }

 private:
  BytesResult(bool ok, std::string text) : text_(std::move(text)), ok_(ok) {}

  std::string text_;  // the bytes on success, the message on failure
  bool ok_;
};

}  // namespace tavrolink::body

#endif  // TAVROLINK_BODY_BYTES_RESULT_H_
