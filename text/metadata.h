// Word metadata. A word is cut at '/' into its datum (the first piece) and
// its metadata (the pieces after it); runs of '/' are one separator.
#pragma once

#include <cstdint>

#include "io/buffered_file.h"
#include "io/string.h"
#include "text/slice.h"

namespace hexlink {

// One of the word's metadata equals s; the datum is never compared.
bool has_metadata(const slice& word, const string& s);
// The datum names something rather than gives a number: not empty, not two
// bytes long, and not starting with '-' or a decimal digit.
bool is_valid_name(const slice& datum);
// The word is not empty and ends in ':'.
bool is_label(const slice& word);
// A name is written whole with a space; a number as `width` hex bytes.
void emit(buffered_file& out, const slice& word, int32_t width);

}  // namespace hexlink
