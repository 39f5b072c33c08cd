// The SHA-256 of an image, as the map states it and --expect-sha256 checks
// it: bootstrapping projects hold their images against known hashes. The
// hash is nettle's (Debian's nettle-dev), fed the image's pieces as they are
// written, its fill as blocks of zeros.
#pragma once

#include <string>
#include <string_view>

#include "toolchain/image.h"

namespace hexlink {

// The hash's 64 lowercase hex digits, as sha256sum prints them.
std::string image_sha256(const boot_image& image);

// Whether `text` is a SHA-256 as sha256sum prints it (64 hex digits,
// either case); `out` gets it in lowercase.
bool parse_sha256(std::string_view text, std::string& out);

}  // namespace hexlink
