/*
 * Hashes an image piece by piece without building it whole in memory, and brings a hash given as
 * text to the same lowercase form, so that the two can be compared as plain strings.
 */
#include "toolchain/image_digest.h"

#include <nettle/sha2.h>

#include <cstdint>

namespace hexlink {

std::string image_sha256(const boot_image& image) {
  sha256_ctx context;
  sha256_init(&context);
  // Returning 0 each time keeps write going to the last piece, so its result needs no check.
  image.write([&](std::string_view piece) {
    sha256_update(&context, piece.size(), reinterpret_cast<const uint8_t*>(piece.data()));
    return 0;
  });
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char Digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += Digits[b >> 4];
    out += Digits[b & 0xf];
  }
  return out;
}

bool parse_sha256(std::string_view text, std::string& out) {
  if (text.size() != 2 * SHA256_DIGEST_SIZE) return false;
  std::string digits;
  for (char c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    digits += c;
  }
  // Assigned only once every digit has passed, so a rejected text leaves out as it was.
  out = std::move(digits);
  return true;
}

}  // namespace hexlink
