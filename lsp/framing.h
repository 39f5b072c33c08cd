// The framing of the language server's messages: each one a header of
// "Name: value" lines, each ended by "\r\n", an empty line, then a body of
// exactly Content-Length bytes (JSON, which protocol.h reads).
//
// The reader holds at most one body and a buffer of its own, whatever comes
// in: a header section longer than Header_limit, or a body longer than
// Body_limit, is read past (the body of a header too long with it, when its
// Content-Length was read) and told to the caller, never held. A header
// without a Content-Length, or with one that is not a decimal number, is
// malformed: its section is dropped and the next one read. Lines may end
// with "\n" alone, as some clients send them; any other header (such as
// Content-Type) is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hexlink::lsp {

// The header section of one message, its empty line included.
inline constexpr size_t Header_limit = 8192;
// What is held of one header line: no header this server reads is longer.
inline constexpr size_t Header_line_room = 1024;
// The largest body read: the largest listing hexlink reads (6 MiB), every
// byte of it a newline escaped in JSON as two, with room for the rest of a
// message.
inline constexpr size_t Body_limit = size_t{16} << 20;

struct frame {
  enum class kind {
    message,    // `body` holds the message
    malformed,  // a header section without a good Content-Length; `problem` says what
    oversized,  // a header or a body past its limit, read past; `problem` says what
    end,        // the input ended (or failed), between messages or in one
  };
  kind what = kind::end;
  std::string body;
  std::string problem;
};

class message_reader {
 public:
  // `read` fills up to `size` bytes at `to` and returns how many, 0 at the
  // end of the input and less than 0 on a failure (which ends it too).
  using read_function = std::function<long(char* to, size_t size)>;
  explicit message_reader(read_function read) : read_(std::move(read)) {}

  // The next message, or what stood in its place.
  frame next();
  // Whether bytes of a later message are already buffered, so that a
  // read would not wait for them.
  bool buffered() const { return begin_ < end_; }

 private:
  static constexpr size_t Buffer_size = size_t{1} << 16;
  // Refills the buffer when it is empty; false at the end of the input.
  bool fill();
  // The next header line, without its line end, into `line`, cut short
  // past Header_line_room bytes, and its whole length; false at the end of
  // the input.
  bool header_line(std::string& line, size_t& length);
  // Reads `size` bytes of a body into `to`, or past them when `to` is null.
  bool body(size_t size, std::string* to);

  read_function read_;
  std::string buffer_ = std::string(Buffer_size, '\0');
  size_t begin_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

// A message with its header, ready to be written.
std::string framed(std::string_view body);

}  // namespace hexlink::lsp
