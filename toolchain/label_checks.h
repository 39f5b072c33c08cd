// The checks of a label: its name as a definition gives it, its place among
// hexlink's capacities, and the line of a labels file that defines it. Each
// returns its findings, or nothing when the label passes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "toolchain/input_file.h"
#include "toolchain/layout_records.h"
#include "toolchain/line_reader.h"

namespace hexlink {

// The longest name whose line "NAME 0x%08x\n" fits a line of the labels file.
inline constexpr uint32_t Label_name_room = Line_size - (sizeof " 0x00000000\n" - 1);

// A listing's definition without a name (the word ':'), reported where it
// is read and held no further: a listing of nothing but ':' lines would
// otherwise hold a record for each of them.
std::optional<found> check_definition_named(std::string_view name, const locus& at);
// A name no reference can match (one with a '/'), reported where it is
// read and held no further.
std::optional<found> check_name_reachable(std::string_view name, const locus& at);
// A name too long for a line of the labels file, reported where it is read.
std::optional<found> check_name_length(std::string_view name, const locus& at);
// Where a label is defined, its word underlined: a listing's with its ':';
// `labels_files` is the number of inputs before the listings.
locus definition_locus(const label& l, uint32_t labels_files);
// A name defined a second time, and the note at its first definition.
findings check_duplicate(const definition& d, const label& first, uint32_t labels_files);
// The same, of a listing's definition that its part of the listing finds
// again: the note at the part's first definition of the name, until the
// first of all is known (move_first_definitions, define_labels.h). Both
// texts are made from the word, its ':' with it, when they are shown: a
// part may find millions.
findings check_duplicate_in_part(const definition& d, const definition& first);
std::string duplicate_definition_text(std::string_view word);
std::string first_definition_word_text(std::string_view word);
// The label that passes hexlink's table, `count` the labels with it.
std::optional<found> check_label_count(const definition& d, size_t count);
// The label whose name passes hexlink's heap: `heap` what the names take
// with it, `before` without it.
std::optional<found> check_name_heap(const definition& d, uint64_t before, uint64_t heap);

// A labels file read to its limit (input_file.h): reported on the line
// where reading stopped, which no source line is shown for.
std::optional<found> check_labels_file_read(const input_file& in, uint32_t file);
// A line of a labels file whose name has no address after it (`at` where it
// should stand), or one that hexlink cannot read; `word` is the second word.
std::optional<found> check_address(std::string_view name, const slice& word, const locus& at);
// A labels file whose first line with a word reads as a listing's (a segment
// header, a definition or a line of bytes): what it is, told to the user
// with the command that takes a listing. Nothing while its lines have no
// word (`first` empty or a comment); `decided` is set once a line has one.
std::optional<found> check_listing_as_labels(const slice& first, const slice& second,
                                             const locus& at, std::string_view file,
                                             std::string_view listing_command, bool& decided);

}  // namespace hexlink
