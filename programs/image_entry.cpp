#include "programs/image_entry.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/system.h"
#include "programs/command_line.h"
#include "programs/options.h"
#include "toolchain/diagnostics.h"
#include "toolchain/elf_file.h"
#include "toolchain/gdb_script.h"
#include "toolchain/image.h"
#include "toolchain/image_checks.h"
#include "toolchain/image_digest.h"
#include "toolchain/input_file.h"
#include "toolchain/layout.h"
#include "toolchain/listing_file.h"
#include "toolchain/map_file.h"
#include "toolchain/output_file.h"
#include "toolchain/phase_marks.h"

namespace hexlink {

namespace {

constexpr std::string_view Usage_head =
    "Usage: hexlink-image [OPTIONS] [LISTING...]\n"
    "Make the boot image of a hex listing in one run: lay it out from 0x7c00 as\n"
    "hexlink does, and write its bytes, every label reference resolved.\n"
    "\n"
    "The listings are read in order as one listing; none, or '-', is standard\n"
    "input. Problems are reported on standard error as FILE:LINE:COLUMN: error:\n"
    "... or FILE:LINE:COLUMN: warning: ..., with the source line; after any\n"
    "error nothing is written.\n"
    "\n";
constexpr std::string_view Usage_tail =
    "\n"
    "An output named '-' is standard output (./- names a file '-'), which takes\n"
    "one output at most; no two outputs may be one file. Every file is replaced\n"
    "only when the whole run succeeds, and stays as it was on any error or\n"
    "interruption.\n"
    "\n"
    "Exit status: 0 when the image was written (warnings allowed), 1 when an\n"
    "input has errors, 2 for usage and for a file that cannot be read or\n"
    "written.\n";

std::string usage() {
  return std::string(Usage_head) + options_help(toolchain_program::image) + std::string(Usage_tail);
}

// Returns the status for a run that could not be done, so callers write "return complain(...)".
int32_t complain(const std::string& message) {
  say(Image_program, message);
  return Image_cannot_run;
}

int32_t usage_error(const std::string& message) {
  say_usage(Image_program, message);
  return Image_cannot_run;
}

// A size given on the command line: decimal, or hex after "0x". False when
// it is neither or does not fit 64 bits.
bool parse_size(std::string_view text, uint64_t& out) {
  // Digits are gathered from the left: "0x1fe" gives 1, then 1 * 16 + 15 = 31, then 31 * 16 + 14 =
  // 510.
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  // Tested after the prefix is gone, so a bare "0x" is refused as well as an empty text.
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    // Tests before multiplying, since the unsigned product would wrap silently. In decimal, with v
    // at 1844674407370955161, a next digit 5 gives exactly UINT64_MAX and passes; with 6 the
    // quotient is one less than v, and the size is refused.
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // Written only on success: a refused text leaves the caller's value as it was.
  out = v;
  return true;
}

// Where an output's writer puts its bytes: the output's file, or standard
// output; a text at once, or pieces in order, in as few writes as they take
// (write_pieces). Returns 0, or the negated error number of the write that
// failed.
struct output_bytes {
  std::function<int32_t(std::span<const std::string_view>)> pieces;
  int32_t operator()(std::string_view bytes) const {
    return pieces(std::span<const std::string_view>(&bytes, 1));
  }
};

// What the run makes for its outputs besides the layout, once the layout
// has passed its checks: each only when an output (or a check) needs it.
struct run_products {
  std::string sha256;             // the image's, for the map and --expect-sha256
  std::optional<elf_file> elf;    // for --elf
  std::string elf_path;           // the --elf file, absolute, for the gdb script
  std::string working_directory;  // where relative names are read
};

// The outputs of hexlink-image, one row each, in the order of their
// messages: the option that names it, what the messages call it, what it
// asks the layout to record, whether it may be a labels file it reads, and
// its writer (with what the run made for it). A row gates itself: an output
// whose option was not given is neither asked of the layout nor written,
// but the first, the image, which goes to standard output then. A new
// output is a row here, its writer (toolchain/) and its option's row in
// programs/options.def.
struct output_row {
  option_name option;
  const char* what;
  void (*asks)(layout_request& request);  // null: nothing beyond the image
  // The labels file may replace a labels file it was made with, as
  // hexlink-labels -o may; any other output there is a mistake.
  bool may_be_a_labels_input;
  int32_t (*write)(const layout_result& result, const run_products& made, const output_bytes& out);
};
constexpr output_row Outputs[] = {
    {option_name::output, "image", nullptr, false,
     [](const layout_result& r, const run_products&, const output_bytes& out) {
       // The runs between the fills are many (two pieces for every header
       // that moves the running address), and each is a view of the image.
       std::vector<std::string_view> pieces;
       (void)r.image.write([&](std::string_view b) {
         pieces.push_back(b);
         return 0;
       });
       return out.pieces(pieces);
     }},
    {option_name::labels_output, "labels file", nullptr, true,
     [](const layout_result& r, const run_products&, const output_bytes& out) {
       return out(labels_file_text(r.labels));
     }},
    // The map marks its labels code or data, and the listing shows the
    // instructions: both ask for the decoded instructions.
    {option_name::map, "map",
     [](layout_request& q) {
       q.segments = true;
       q.referenced = true;
       q.instructions = true;
     },
     false,
     [](const layout_result& r, const run_products& made, const output_bytes& out) {
       return out(map_file_text(r, r.image.size(), made.sha256));
     }},
    {option_name::listing, "listing",
     [](layout_request& q) {
       q.lines = true;
       q.instructions = true;
     },
     false,
     [](const layout_result& r, const run_products&, const output_bytes& out) {
       return out(listing_file_text(r));
     }},
    {option_name::elf, "ELF file",
     [](layout_request& q) {
       q.lines = true;
       q.instructions = true;
     },
     false,
     [](const layout_result& r, const run_products& made, const output_bytes& out) {
       return made.elf->write(r.image, out);
     }},
    {option_name::gdb_script, "gdb script", nullptr, false,
     [](const layout_result& r, const run_products& made, const output_bytes& out) {
       return out(gdb_script_text(r, made.elf_path));
     }},
};
constexpr size_t Output_count = std::size(Outputs);

// The row of an option that names an output; Output_count for any other
// option.
size_t output_named_by(option_name name) {
  size_t k = 0;
  while (k < Output_count && Outputs[k].option != name) ++k;
  return k;
}

struct options {
  size_t part_bytes = layout_request{}.part_bytes;
  std::vector<std::string> listings;
  std::vector<std::string> labels_files;
  // The file of each output, by its row in Outputs; null when not named.
  const char* outputs[Output_count] = {};
  bool pad_sectors = false;
  bool pad_to_given = false;
  uint64_t pad_to = 0;
  std::string expected_sha256;  // lowercase; empty when not asked
  report_style style;
};

// '-' names standard output for every output, as it names standard input
// among the listings ("./-" names a file of that name).
bool names_standard_output(const char* path) {
  return path != nullptr && std::string_view(path) == "-";
}

// One of the files the run writes: named on the command line, or standard
// output (the image without -o, or an output named '-').
struct output {
  const char* path = nullptr;  // the file; nullptr for none, or for standard output
  output_file file;
  std::string_view option;  // the option that names it
  bool to_standard_output = false;

  bool asked() const { return path != nullptr || to_standard_output; }
};

// An option's spelling in the table ("--map").
std::string_view spelling_of(option_name name) {
  for (const option_row& row : Options)
    if (row.name == name) return row.spelling;
  return {};
}

// r is the negative result of the failed call, which reason() puts into words.
int32_t cannot_write(const char* what, const char* path, int32_t r) {
  return complain("cannot write the " + std::string(what) + " '" + path + "': " + reason(r));
}

// The working directory, against which relative names are read; "." when
// the system cannot tell it (a directory removed meanwhile).
std::string working_directory() {
  std::string path(256, '\0');
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

// The options; returns -1 when the run goes on, or the exit status.
int32_t parse_options(int argc, char** argv, options& o) {
  command_words words(argc, argv, toolchain_program::image);
  for (command_word word; words.next(word);) {
    switch (word.kind) {
      case command_word::kind::operand:
        // An unset variable in a script, most likely: no file has that name.
        if (word.value.empty())
          return usage_error(
              "an empty argument names no listing; name a file, or '-' for "
              "standard input");
        o.listings.emplace_back(word.value);
        continue;
      case command_word::kind::unknown_option:
        return usage_error("unknown option '" + std::string(word.arg) + "'");
      case command_word::kind::missing_value:
        return usage_error("option '" + std::string(word.spelling) + "' needs a value");
      case command_word::kind::option:
        break;
    }
    // "-o ''" names no file, as "-o" last names none.
    const char* const file = word.value.data();
    const size_t names_output = output_named_by(word.name);
    const bool names_a_file = names_output < Output_count || word.name == option_name::labels_input;
    if (names_a_file && word.value.empty())
      return usage_error("option '" + std::string(word.spelling) + "' needs a value");
    if (names_output < Output_count) {
      o.outputs[names_output] = file;
      continue;
    }
    std::string message;
    switch (word.name) {
      case option_name::labels_input:
        o.labels_files.emplace_back(file);
        break;
      case option_name::pad_sectors:
        o.pad_sectors = true;
        break;
      case option_name::pad_to:
        if (!parse_size(word.value, o.pad_to))
          return usage_error("the size '" + std::string(word.value) +
                             "' of --pad-to is not a number of bytes; write it like 1474560 or "
                             "0x168000");
        // The image's last byte has a 32-bit address, as every byte of it:
        // a larger size would only write zeros until the disk is full.
        if (o.pad_to > Image_room)
          return usage_error("the size '" + std::string(word.value) +
                             "' of --pad-to is more than the " + bytes_count(Image_room) +
                             " that 32-bit addresses hold from " + short_hex(Image_start) +
                             "; write at most " + short_hex(Image_room));
        o.pad_to_given = true;
        break;
      case option_name::expect_sha256:
        if (!parse_sha256(word.value, o.expected_sha256))
          return usage_error("the value '" + std::string(word.value) +
                             "' of --expect-sha256 is not a SHA-256; write its 64 hex digits, as "
                             "sha256sum prints them");
        break;
      case option_name::help:
        if (const int32_t r = write_text(1, usage()); r < 0)
          return complain("cannot write the help to standard output: " + reason(r));
        return Image_written;
      case option_name::version:
        if (const int32_t r =
                write_text(1, std::string(Image_program) + " " + std::string(Image_version) + "\n");
            r < 0)
          return complain("cannot write the version to standard output: " + reason(r));
        return Image_written;
      default:
        // The report's options, the only others the table gives.
        if (apply_report_option(word, o.style, message) == option_taken::wrong)
          return usage_error(message);
        break;
    }
  }
  // The image without -o, or with '-', goes to standard output.
  if (names_standard_output(o.outputs[0])) o.outputs[0] = nullptr;
  // The script names the ELF file it loads, which must be a file.
  const char* const elf = o.outputs[output_named_by(option_name::elf)];
  if (o.outputs[output_named_by(option_name::gdb_script)] != nullptr &&
      (elf == nullptr || names_standard_output(elf)))
    return usage_error(
        "option '--gdb-script' needs '--elf FILE': the script loads the ELF file's symbols and "
        "lines from that file");
  return -1;
}

// What a run reads and makes, held to the end of the process: the program
// ends right after its run, and freeing the listings, the image, the labels
// and the layout's records (layout_end::records_kept) first would only hand
// their pages back one by one before the system takes them all at once.
// Held by one pointer, so that a leak checker sees them reachable, not
// lost; a later run in the same process (the tests, the fuzzing harness)
// frees the one before.
struct kept_until_exit {
  std::vector<input_file> labels_files;
  std::vector<input_file> listings;
  layout_result result;
};
std::unique_ptr<kept_until_exit> kept;

int32_t run_image(const options& o) {
  // Nothing named and nothing piped: waiting for a terminal to type a
  // listing is not what anyone asked for.
  if (o.listings.empty() && isatty(0)) {
    write_text(2, usage());
    return Image_cannot_run;
  }

  // The outputs, one for each row of Outputs; the image (the first) goes to
  // standard output without its option.
  output outs[Output_count];
  for (size_t k = 0; k < Output_count; ++k) {
    const char* const path = o.outputs[k];
    outs[k].path = path;
    outs[k].option = spelling_of(Outputs[k].option);
    outs[k].to_standard_output = k == 0 ? path == nullptr : names_standard_output(path);
  }
  output& image = outs[0];
  struct named {
    const char* what;
    output* out;
  };
  named outputs[Output_count];
  for (size_t k = 0; k < Output_count; ++k) outputs[k] = {Outputs[k].what, &outs[k]};
  // The one output that standard output takes: two there would be one
  // stream of both.
  const named* to_standard_output = nullptr;
  for (const named& n : outputs) {
    if (!n.out->to_standard_output) continue;
    n.out->path = nullptr;
    if (to_standard_output != nullptr)
      return complain("the " + std::string(to_standard_output->what) + " and the " + n.what +
                      " are both standard output; name a file for one of them");
    to_standard_output = &n;
  }

  if (image.to_standard_output && isatty(1))
    return complain(
        "standard output is a terminal, and an image is not text; name the image with -o FILE");

  // As cat does: standard output that is one of the inputs would be read
  // while it is written (and the shell has emptied it already).
  if (to_standard_output != nullptr) {
    const std::string instead = "; name the " + std::string(to_standard_output->what) + " with " +
                                std::string(to_standard_output->out->option) + " instead";
    for (const std::string& name : o.listings) {
      const bool is_stdin = name == "-";
      if (is_standard_output(is_stdin ? 0 : -1, name.c_str()))
        return complain("standard output is the same file as the listing " +
                        (is_stdin ? std::string("on standard input") : "'" + name + "'") + instead);
    }
    if (o.listings.empty() && is_standard_output(0, nullptr))
      return complain("standard output is the same file as the listing on standard input" +
                      instead);
    for (const std::string& name : o.labels_files)
      if (is_standard_output(-1, name.c_str()))
        return complain("standard output is the same file as the labels file '" + name + "'" +
                        instead);
  }

  // An output that names a listing would replace the source with what was
  // made of it: almost surely arguments in the wrong order. So would any
  // output but the labels file that names a labels file.
  for (size_t k = 0; k < Output_count; ++k) {
    const named& n = outputs[k];
    if (n.out->path == nullptr) continue;
    for (const std::string& name : o.listings) {
      if (name != "-" && is_same_regular_file(n.out->path, name.c_str()))
        return complain("the output '" + std::string(n.out->path) + "' is the listing '" + name +
                        "'; name another file for the output");
    }
    if (Outputs[k].may_be_a_labels_input) continue;
    for (const std::string& name : o.labels_files) {
      if (is_same_regular_file(n.out->path, name.c_str()))
        return complain("the output '" + std::string(n.out->path) + "' is the labels file '" +
                        name + "'; name another file for the output");
    }
  }
  // Two outputs that are one file: the one committed last would replace the
  // other, and the file would hold only its bytes.
  for (const named* a = outputs; a != std::end(outputs); ++a) {
    for (const named* b = a + 1; b != std::end(outputs); ++b) {
      if (a->out->path != nullptr && b->out->path != nullptr &&
          are_one_output(a->out->path, b->out->path))
        return complain("the " + std::string(a->what) + " '" + a->out->path + "' and the " +
                        b->what + " '" + b->out->path +
                        "' are one file; name another file for one of them");
    }
  }

  // The outputs are created first, so that one that cannot be is reported
  // before the inputs are read.
  for (const named& n : outputs) {
    if (n.out->path == nullptr) continue;
    if (const int32_t r = n.out->file.open(n.out->path); r < 0)
      return cannot_write(n.what, n.out->path, r);
  }

  mark_phase("start");
  kept = std::make_unique<kept_until_exit>();
  std::vector<input_file>& labels_files = kept->labels_files;
  for (const std::string& name : o.labels_files) {
    labels_files.push_back({name, {}, 0});
    if (const int32_t r = read_labels_file(labels_files.back()); r < 0)
      return complain("cannot read labels file '" + name + "': " + reason(r));
  }
  std::vector<input_file>& listings = kept->listings;
  uint64_t held = 0;
  const std::vector<std::string> names =
      o.listings.empty() ? std::vector<std::string>{"-"} : o.listings;
  for (const std::string& name : names) {
    const bool is_stdin = name == "-";
    listings.push_back({is_stdin ? std::string(Stdin_name) : name, {}, 0});
    // What is held of all the listings together is hexlink's room and a
    // byte: the rest of them is only counted.
    const uint64_t room = Listing_held - held;
    const int32_t r =
        is_stdin ? read_input(0, room, listings.back()) : read_input_file(room, listings.back());
    if (r < 0)
      return complain(is_stdin ? "cannot read the listing on standard input: " + reason(r)
                               : "cannot read the listing '" + name + "': " + reason(r));
    held += listings.back().text().size();
  }

  mark_phase("input");
  layout_request request;
  request.image = true;
  for (size_t k = 0; k < Output_count; ++k)
    if (outs[k].asked() && Outputs[k].asks != nullptr) Outputs[k].asks(request);
  request.part_bytes = o.part_bytes;
  request.diagnostics = o.style.diagnostics;
  request.listing_command = "a listing is named without -L: hexlink-image ";
  request.hint_output_option = o.outputs[0] == nullptr;
  layout_result& result = kept->result;
  result = lay_out(labels_files, listings, request, layout_end::records_kept);
  mark_phase("report");

  if (!result.failed) {
    boot_image& img = result.image;
    const uint64_t size = img.size();
    uint64_t padded = size;
    if (o.pad_sectors) padded = (padded + Sector_size - 1) / Sector_size * Sector_size;
    if (o.pad_to_given) {
      if (std::vector<diagnostic> d = check_pad_to(size, padded, o.pad_to); !d.empty()) {
        for (diagnostic& each : d) result.diagnostics.push_back(std::move(each));
        result.failed = true;
      } else {
        padded = o.pad_to;
      }
    }
    img.append_fill(padded - size);
    if (!result.failed) {
      std::vector<diagnostic> d = check_boot_signature(img, result.signature_fill);
      if (!d.empty() && admit(d.front(), o.style.diagnostics)) {
        result.failed = d.front().level == severity::error;
        for (diagnostic& each : d) result.diagnostics.push_back(std::move(each));
      }
    }
  }
  // What the outputs need besides the layout, and the checks of it.
  run_products made;
  if (!result.failed) {
    const auto asked = [&](option_name name) { return outs[output_named_by(name)].asked(); };
    if (asked(option_name::map) || !o.expected_sha256.empty())
      made.sha256 = image_sha256(result.image);
    if (!o.expected_sha256.empty()) {
      if (std::vector<diagnostic> d = check_image_hash(made.sha256, o.expected_sha256);
          !d.empty()) {
        for (diagnostic& each : d) result.diagnostics.push_back(std::move(each));
        result.failed = true;
      }
    }
    if (asked(option_name::elf) || asked(option_name::gdb_script)) {
      made.working_directory = working_directory();
      const std::string elf_path = o.outputs[output_named_by(option_name::elf)];
      made.elf_path =
          elf_path.starts_with('/') ? elf_path : made.working_directory + "/" + elf_path;
    }
    if (!result.failed && asked(option_name::elf)) {
      made.elf.emplace(result, made.working_directory,
                       std::string(Image_program) + " " + std::string(Image_version));
      if (std::vector<diagnostic> d = check_elf_size(made.elf->size()); !d.empty()) {
        for (diagnostic& each : d) result.diagnostics.push_back(std::move(each));
        result.failed = true;
      }
    }
  }
  if (result.diagnostics.write(Image_program, use_color(o.style),
                               [](std::string_view b) { return write_text(2, b); }) < 0)
    return Image_cannot_run;
  if (result.failed) return Image_refused;

  // Everything is written before anything is committed: a failed write
  // leaves every file as it was.
  const auto put = [](output& out, std::span<const std::string_view> pieces) {
    return out.to_standard_output ? write_pieces(1, pieces) : out.file.write(pieces);
  };
  const auto cannot_put = [](const named& n, int32_t r) {
    if (n.out->to_standard_output)
      return complain("cannot write the " + std::string(n.what) +
                      " to standard output: " + reason(r));
    return cannot_write(n.what, n.out->path, r);
  };
  for (size_t k = 0; k < Output_count; ++k) {
    if (!outs[k].asked()) continue;
    const output_bytes bytes{[&](std::span<const std::string_view> b) { return put(outs[k], b); }};
    if (const int32_t r = Outputs[k].write(result, made, bytes); r < 0)
      return cannot_put(outputs[k], r);
  }
  mark_phase("write");
  output_file* files[Output_count];
  for (size_t k = 0; k < Output_count; ++k) files[k] = &outs[k].file;
  if (const commit_result c = commit_all(files); c.error < 0)
    return cannot_write(outputs[c.index].what, outputs[c.index].out->path, c.error);
  mark_phase("commit");
  return Image_written;
}

}  // namespace

int32_t run_image(int argc, char** argv) {
  return run_image(argc, argv, layout_request{}.part_bytes);
}

int32_t run_image(int argc, char** argv, size_t part_bytes) {
  // A file-size limit is a write that fails with its reason, not a signal
  // that ends the run with half a file written.
  signal(SIGXFSZ, SIG_IGN);
  try {
    options o;
    o.part_bytes = part_bytes;
    // A segment that starts below the running address makes an image whose
    // bytes lie where the listing does not say: no boot image is right so.
    // An error here, as GCC's default-error warnings are
    // (-Wno-error=segment-overlap makes it a warning again); the labels
    // pass, which states what hexlink does, keeps it a warning.
    set_warning_error("segment-overlap", true, o.style.diagnostics);
    if (const int32_t status = parse_options(argc, argv, o); status >= 0) return status;
    const int32_t status = run_image(o);
    mark_phase("end");
    write_phase_marks();
    return status;
  } catch (const std::bad_alloc&) {
    // Whatever was being made is gone, the temporary files with it; the
    // message is made of nothing that allocates.
    write_text(2, "hexlink-image: out of memory\n");
    return Image_cannot_run;
  }
}

}  // namespace hexlink
