// The layout of a listing as hexlink lays it out, with every check of what
// hexlink would do with it: the front end of the toolchain's programs.
//
// The listing is read with the very rules that hexlink runs: lines of at most
// 512 bytes (newline included), scan_word for its words and their kinds,
// measure_line for the size of each line, field_of for what a reference
// writes, is_relative_call_or_jump for a disp32, and
// parse_hex_int_from_slice for a segment's start. Where one of those would
// end hexlink (a bad hex digit, a long line), the same rule is tested first,
// so that the problem is reported and the layout goes on: every problem of
// every input is reported in one run. The texts are read where they lie, one
// pass over each, and no line is copied.
//
// A label's address is the address of the byte that follows its definition:
// the running address, which starts at 0x7c00 and grows by the size of each
// line, plus the bytes its line holds before it. A segment header whose start
// lies above the running address moves it there, and the image gets zero
// bytes up to it; one at or below leaves it.
//
// Several listings are read in order as one, each line counted in its own
// file; a listing whose last line has no newline ends that line, as if the
// newline were there.
//
// A large listing is read in parts of whole lines on threads at once (a
// line's size does not depend on the lines before it), and the parts laid
// out in order; the references are looked up in pieces the same way. What
// a layout gives, its diagnostics and their order included, does not depend
// on how the listing was cut.
//
// Once no error is found (but warnings that -Werror makes errors), the
// image's code is decoded and every reference
// in it checked against its instruction (decode_code.h), in hexlink-labels
// as in hexlink-image, which hold the image's bytes for it.
//
// lay_out is the phases in order (layout_records.h says which phase makes
// which records); each check is a function of line_checks, reference_checks,
// label_checks or image_checks, and each text a row of findings.def.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/capacities.h"
#include "toolchain/diagnostic_report.h"
#include "toolchain/diagnostics.h"
#include "toolchain/image.h"
#include "toolchain/input_file.h"
#include "toolchain/layout_records.h"

namespace hexlink {

struct layout_result {
  // Every input's name, as diagnostics give it: the labels files in their
  // order, then the listings.
  std::vector<std::string> names;
  // In report order: the labels files in their order, then the listings; by
  // line, then by place on the line. A note follows the diagnostic it
  // belongs to.
  diagnostic_list diagnostics;
  bool failed = false;  // any error
  // The labels: the labels files' first, then the listings' definitions in
  // order.
  std::vector<label> labels;
  // The address past the listing's last byte.
  uint32_t end_address = Image_start;
  // When asked for; with an error found, the references that failed are
  // left as zeros.
  boot_image image;
  // At the header whose fill takes the boot signature's place, when one
  // does: what the image's check says when the signature is missing, and
  // its note.
  std::vector<diagnostic> signature_fill;
  std::vector<segment> segments;
  std::vector<line_record> lines;
  // When asked for (layout_request::instructions) and no error was found:
  // every instruction of the code the flow reaches, in address order, one
  // reached in both modes twice, the 16-bit one first; every other byte is
  // data. objdump_syntax (objdump_syntax.h) formats one.
  std::vector<instruction_span> instructions;
  // By label, when asked for: whether a reference names it (1) or none (0).
  std::vector<uint8_t> referenced;
  // With the lines, when no error was found: every reference's bytes, in
  // the order of the held bytes.
  std::vector<written_reference> written_references;
  // With layout_end::records_kept: what the phases made on the way and the
  // result does not hold (the parts read, the references and definitions
  // placed, the index of the names), freed with the result.
  std::shared_ptr<const void> records;
};

// What becomes of the records the layout's phases made on the way, once
// the result is made: freed before lay_out returns, or handed to the result
// (layout_result::records), for a program that ends right after its run and
// would only free them page by page before the system takes them all
// (bench/README.md has what it costs).
enum class layout_end : uint8_t { records_freed, records_kept };

// Checks the labels files and the listings, lays the listings out and makes
// what is asked. The names and texts of the result are views of the inputs,
// which must outlive it. An input held only in part (its `dropped` bytes counted) is
// checked up to the line that passes its room, and that line, cut, only
// reported.
layout_result lay_out(std::span<const input_file> labels_files,
                      std::span<const input_file> listings, const layout_request& request,
                      layout_end end = layout_end::records_freed);

// The labels file of a layout: one "NAME 0x%08x\n" line for every label.
std::string labels_file_text(const std::vector<label>& labels);

}  // namespace hexlink
