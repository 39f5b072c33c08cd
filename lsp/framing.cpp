/*
 * Cuts a byte stream into messages, each a header and a counted body, and puts the same kind of
 * header before an outgoing body. The work is driven by next: it takes lines from header_line up
 * to an empty one, judges the length they gave, then has body copy or skip that many bytes. Both
 * helpers draw on one buffer, which fill refills when it is used up, so bytes read past the end of
 * one message stay there for the next.
 */
#include "lsp/framing.h"

#include <algorithm>
#include <cstring>

namespace hexlink::lsp {

namespace {

// "content-length" in any case, as header names are.
bool is_content_length(std::string_view name) {
  constexpr std::string_view Name = "content-length";
  if (name.size() != Name.size()) return false;
  for (size_t i = 0; i < Name.size(); ++i) {
    const char c = name[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != Name[i]) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool message_reader::fill() {
  if (begin_ < end_) return true;
  if (ended_) return false;
  // Reached with the buffer used up, so the read below overwrites no unread byte.
  begin_ = end_ = 0;
  const long n = read_(buffer_.data(), buffer_.size());
  if (n <= 0) {
    // Remembered, so that read_ is not called again after an end or a failure.
    ended_ = true;
    return false;
  }
  end_ = static_cast<size_t>(n);
  return true;
}

bool message_reader::header_line(std::string& line, size_t& length) {
  line.clear();
  length = 0;
  while (fill()) {
    const char* const start = buffer_.data() + begin_;
    const size_t available = end_ - begin_;
    const void* newline = std::memchr(start, '\n', available);
    const size_t take =
        newline ? static_cast<size_t>(static_cast<const char*>(newline) - start) : available;
    // Past the room, bytes are counted but not kept: a line of 3000 bytes leaves 1024 in line and
    // 3000 in length, which is how next knows it was cut.
    if (line.size() < Header_line_room) {
      line.append(start, std::min(take, Header_line_room - line.size()));
    }
    length += take;
    begin_ += newline ? take + 1 : take;
    if (newline) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
  }
  return false;
}

bool message_reader::body(size_t size, std::string* to) {
  // The reservation is bounded, as next compares size with Body_limit before it passes a string.
  if (to) to->reserve(size);
  while (size > 0) {
    if (!fill()) return false;
    const size_t take = std::min(size, end_ - begin_);
    if (to) to->append(buffer_.data() + begin_, take);
    begin_ += take;
    size -= take;
  }
  return true;
}

frame message_reader::next() {
  frame f;
  std::string line;
  size_t header_bytes = 0;
  bool seen_length = false;
  bool bad_length = false;
  uint64_t length = 0;
  bool any_line = false;
  for (;;) {
    size_t line_length = 0;
    // A new frame's kind is end, so returning it untouched reports the end of the input.
    if (!header_line(line, line_length)) return f;  // kind::end
    if (line.empty()) {
      if (!any_line) continue;  // blank lines between messages
      break;
    }
    any_line = true;
    // The 1 stands for the newline, which header_line takes but leaves out of the length.
    header_bytes += line_length + 1;
    if (line_length > Header_line_room) continue;  // no header of ours is so long
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      bad_length = true;
      continue;
    }
    if (!is_content_length(trimmed(std::string_view(line).substr(0, colon)))) continue;
    const std::string_view value = trimmed(std::string_view(line).substr(colon + 1));
    // At most 19 digits keep the value below 10^19, which uint64_t holds, so the sum below cannot
    // overflow. A second Content-Length makes the header malformed, even when it repeats the
    // first.
    bool digits = !value.empty() && value.size() <= 19 && !seen_length;
    for (char c : value) digits = digits && c >= '0' && c <= '9';
    seen_length = true;
    if (!digits) {
      bad_length = true;
      continue;
    }
    length = 0;
    for (char c : value) length = length * 10 + static_cast<uint64_t>(c - '0');
  }
  const bool too_long = header_bytes > Header_limit;
  if (too_long) {
    f.what = frame::kind::oversized;
    f.problem = "a message's header passes " + std::to_string(Header_limit) + " bytes";
    // Its body, when its length was read, read past too: the next message
    // begins after it.
    if (seen_length && !bad_length && !body(length, nullptr)) f.what = frame::kind::end;
    return f;
  }
  if (bad_length || !seen_length) {
    f.what = frame::kind::malformed;
    f.problem = bad_length ? "a message's header has a malformed line or Content-Length"
                           : "a message's header has no Content-Length";
    return f;
  }
  if (length > Body_limit) {
    f.what = frame::kind::oversized;
    f.problem = "a message of " + std::to_string(length) + " bytes passes the limit of " +
                std::to_string(Body_limit);
    if (!body(length, nullptr)) f.what = frame::kind::end;
    return f;
  }
  if (!body(length, &f.body)) {
    f.body.clear();
    return f;  // kind::end: the input ended inside the body
  }
  f.what = frame::kind::message;
  return f;
}

std::string framed(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace hexlink::lsp
