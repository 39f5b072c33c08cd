// The fuzz target of the labels pass: one run of hexlink-labels per input,
// checked against the model, and then the round trip through hexlink.
//
// An input that begins with the byte 0x01 is a recipe: the rest makes a
// listing, a labels file and planted faults (labels_generator.h). Any other
// input is a labels file, a NUL byte, then the listing; without a NUL byte, or
// with nothing before it, there is no labels file and all of it is the
// listing (whose NUL bytes, after the first, are its own).
//
// Each execution:
//  1. writes the labels file into the working directory as outside.labels,
//     puts the listing on descriptor 0 and memory files on 1 and 2, and runs
//     the program's entry, run_labels, with --max-errors=0 and the file as
//     its arguments;
//  2. requires the same standard output and error as the pass called in this
//     process (lay_out_labels, format_diagnostics), every diagnostic
//     reported (--max-errors=0), and the status, the labels file and the
//     kinds, lines and columns of the diagnostics that the model gives
//     (labels_model.h);
//  3. for a recipe, requires every planted fault once on its line, at its
//     column: the operand faults too, the warnings the decoding of the code
//     draws, when no error keeps it from being decoded (the decoder's
//     warnings are silenced for any other input, whose bytes are no code the
//     model could predict them for);
//  4. when the pass succeeded, converts the listing with hexlink's own
//     pipeline in this process, given the pass's output as its labels file:
//     the conversion must succeed, its address comments must agree with the
//     bytes before them, and each label of the listing must lie where the
//     model says its next byte lands, that byte in the image.
// The runtime's one exit is diverted to a check (--wrap=_exit): the pass
// never ends the process itself, so any exit through it (a fatal error of
// the shared code, or hexlink refusing what the pass wrote) is a finding. So
// is any difference, a crash or a sanitizer report, and a run still going
// after Run_seconds.
//
//   hexlink_labels_fuzz_target FILE     one input from FILE (the fuzzer passes @@)
//   HEXLINK_FUZZ_VERBOSE=1              also print the outcome when it agrees
//   HEXLINK_FUZZ_KEEP=1                 keep the listing as listing.hex beside
//                                       outside.labels (for a recipe)
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "io/buffered_file.h"
#include "io/stream.h"
#include "programs/entry.h"
#include "programs/labels_entry.h"
#include "resolve/pipeline.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/labels_generator.h"
#include "tests/fuzz/labels_model.h"
#include "toolchain/labels_pass.h"
#include "toolchain/layout.h"

namespace {

using hexlink::fuzz::broken;
using hexlink::fuzz::contents;
using hexlink::fuzz::fuzz_input;
using hexlink::fuzz::memory_file_at;
using hexlink::fuzz::read_all;
using hexlink::fuzz::report;
using hexlink::fuzz::Report_fd;
using hexlink::fuzz::shown;
using hexlink::fuzz::write_all;

using hexlink::fuzz::expected_finding;
using hexlink::fuzz::labels_verdict;
using hexlink::fuzz::named_file;

// Bounds that keep one execution short. The round trip runs hexlink, which
// loads every label and writes the whole image, so it is left out for
// listings and images larger than a mebibyte and for more than Round_labels
// labels; the edges of the capacities have their round trip in the external
// suite (tests/labels_round_trip_test.cpp).
constexpr size_t Labels_cap = 16 * 1024;
constexpr size_t Input_cap = 256 * 1024;
constexpr size_t Recipe_cap = 64 * 1024;
constexpr size_t Round_listing = 1 << 20;
constexpr size_t Round_labels = 4096;
constexpr unsigned Run_seconds = 20;
constexpr char Recipe_mark = 0x01;
const char* const Outside = "outside.labels";

// The phase the run is in, for the report of an exit.
const char* Phase = "setting up";

std::string shown(const std::vector<expected_finding>& findings) {
  std::string s;
  for (const auto& f : findings)
    s += "    " + f.file + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + " " +
         f.kind + "\n";
  return s.empty() ? "    (none)\n" : s;
}

// A finding by its name in toolchain/findings.def, as the model names it.
const char* name_of(hexlink::finding kind) {
  switch (kind) {
#define HEXLINK_FINDING(name, level, option) \
  case hexlink::finding::name:               \
    return #name;
#include "toolchain/findings.def"
#undef HEXLINK_FINDING
  }
  return "?";
}

[[noreturn]] void finding(const char* what) {
  report("FINDING: %s\n", what);
  std::abort();
}

extern "C" void on_alarm(int) {
  report("FINDING: the run hung (still running after %us, %s)\n", Run_seconds, Phase);
  std::abort();
}

// A stream of the runtime in a block of its own, holding the bytes.
struct owned_stream {
  std::vector<uint8_t> block;
  owned_stream(const std::string& bytes, size_t room) : block(sizeof(hexlink::stream) + room) {
    auto* s = new (block.data()) hexlink::stream{0, 0, static_cast<int32_t>(room)};
    std::memcpy(s->data(), bytes.data(), bytes.size());
    s->write = static_cast<int32_t>(bytes.size());
  }
  hexlink::stream& operator*() {
    return *std::launder(reinterpret_cast<hexlink::stream*>(block.data()));
  }
};

// hexlink's output read back as an image: every word but the address
// comments is one byte from 0x7c00, and each comment must give the address
// of the byte that follows it. Words are cut at hexlink's whitespace (space,
// tab, carriage return, newline): a byte word may hold any other byte, a
// vertical tab or a form feed too.
bool is_hexlink_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (true) {
    while (i < line.size() && is_hexlink_space(line[i])) ++i;
    if (i >= line.size()) return words;
    const size_t start = i;
    while (i < line.size() && !is_hexlink_space(line[i])) ++i;
    words.emplace_back(line.substr(start, i - start));
  }
}

std::vector<std::string> image_of(const std::string& output) {
  std::vector<std::string> image;
  size_t pos = 0;
  while (pos < output.size()) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    const std::vector<std::string> words =
        words_of(std::string_view(output).substr(pos, end - pos));
    pos = end + 1;
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i] != "#") {
        image.push_back(words[i]);
        continue;
      }
      char expected[16];
      std::snprintf(expected, sizeof expected, "0x%08zx", 0x7c00 + image.size());
      if (i + 1 >= words.size() || words[i + 1] != expected) {
        report("  an address comment says %s after %zu bytes\n",
               i + 1 < words.size() ? words[i + 1].c_str() : "nothing", image.size());
        finding("hexlink's address comments disagree with its bytes");
      }
      break;
    }
  }
  return image;
}

void round_trip(const std::string& listing, const std::string& labels, const labels_verdict& v) {
  Phase = "converting with hexlink";
  const size_t image = v.end - 0x7c00;
  const size_t lines = static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n')) + 1;
  owned_stream in(listing, listing.size() + 1);
  owned_stream table(labels, labels.size() + 1);
  owned_stream out("", 4 * image + 32 * lines + 64);
  hexlink::buffered_file_block<8> in_file{*in};
  hexlink::buffered_file_block<4096> labels_file{*table};
  hexlink::buffered_file_block<8> out_file{*out};
  hexlink::convert(*in_file, *labels_file, *out_file);
  const hexlink::stream& o = *out;
  const std::string output(reinterpret_cast<const char*>(o.data()), static_cast<int32_t>(o.write));

  Phase = "checking the image";
  const std::vector<std::string> bytes = image_of(output);
  for (const auto& p : v.placed) {
    const size_t at = p.address - 0x7c00;
    const bool lands =
        p.next_byte ? at < bytes.size() && bytes[at] == *p.next_byte : at == bytes.size();
    if (!lands) {
      report("  label %s at 0x%08x: model's next byte %s, image holds %s (of %zu bytes)\n",
             shown(p.name, 80).c_str(), p.address,
             p.next_byte ? ("\"" + shown(*p.next_byte) + "\"").c_str() : "(end)",
             at < bytes.size() ? ("\"" + shown(bytes[at]) + "\"").c_str() : "(nothing)",
             bytes.size());
      finding("a label does not land where its next byte is");
    }
  }
}

}  // namespace

extern "C" [[noreturn]] void __real__exit(int status);
#ifdef HEXLINK_FUZZ_COVERAGE
extern "C" int __llvm_profile_write_file(void);
#endif

// The runtime's exit: never the way a run of the pass or a conversion of
// what it wrote may end.
extern "C" [[noreturn]] void __wrap__exit(int status) {
  report("FINDING: the run ended through the runtime's exit with status %d while %s\n", status,
         Phase);
  report("  standard error: \"%s\"\n", shown(contents(2)).c_str());
  std::abort();
}

int main(int argc, char** argv) {
  hexlink::fuzz::take_reports_aside();
  const std::string data = fuzz_input(argc, argv);

  std::vector<named_file> files;
  std::string listing;
  std::vector<expected_finding> planted, decoded;
  const bool recipe = !data.empty() && data[0] == Recipe_mark;
  if (recipe) {
    if (data.size() > Recipe_cap) return 0;
    auto g = hexlink::fuzz::generate(std::string_view(data).substr(1));
    files = std::move(g.files);
    listing = std::move(g.listing);
    planted = std::move(g.planted);
    decoded = std::move(g.decoded);
  } else {
    const size_t nul = data.find('\0');
    if (nul != std::string::npos && nul > 0) files.push_back({Outside, data.substr(0, nul)});
    listing = nul == std::string::npos ? data : data.substr(nul + 1);
    if ((!files.empty() && files[0].second.size() > Labels_cap) || listing.size() > Input_cap)
      return 0;
  }
  if (std::getenv("HEXLINK_FUZZ_KEEP")) files.push_back({"listing.hex", listing});
  for (const auto& f : files) {
    int fd = open(f.first.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) broken("labels file");
    write_all(fd, f.second);
    close(fd);
  }
  if (std::getenv("HEXLINK_FUZZ_KEEP")) files.pop_back();
  signal(SIGALRM, on_alarm);
  alarm(Run_seconds);

  // 1. The program.
  Phase = "running hexlink-labels";
  memory_file_at(0, "stdin", listing, 0);
  memory_file_at(1, "stdout", "", 0);
  memory_file_at(2, "stderr", "", 0);
  // Every diagnostic, as the model gives every one: no limit of errors.
  std::vector<std::string> arg_strings{"hexlink-labels", "--max-errors=0"};
  // The decoder's warnings on code of any bytes are not the model's to
  // predict; a recipe's code draws only those it planted.
  if (!recipe)
    for (const std::string& w : hexlink::fuzz::Decoder_warnings) arg_strings.push_back("-Wno-" + w);
  for (const auto& f : files) arg_strings.push_back(f.first);
  std::vector<char*> args;
  for (auto& a : arg_strings) args.push_back(a.data());
  args.push_back(nullptr);
  const int status = hexlink::run_labels(static_cast<int>(arg_strings.size()), args.data());
  const std::string out = contents(1);
  const std::string err = contents(2);

  // 2. The pass in this process, and the model.
  Phase = "checking the pass";
  std::vector<hexlink::input_file> inputs;
  for (const auto& f : files) inputs.push_back({f.first, f.second});
  // As the program holds it: no more than one byte past hexlink's limit, the
  // rest only counted.
  const std::string_view held = std::string_view(listing).substr(0, hexlink::Listing_held);
  hexlink::diagnostic_options every;
  every.max_errors = 0;
  if (!recipe)
    for (const std::string& w : hexlink::fuzz::Decoder_warnings)
      hexlink::set_warning_option(w, false, every);
  const hexlink::labels_pass_result direct =
      hexlink::lay_out_labels(inputs, held, listing.size() - held.size(), every);
  std::vector<expected_finding> reported;
  for (const auto& d : direct.diagnostics) {
    // The notes of a name defined nowhere, its advice or the labels it
    // suggests, are what its text was before: the model does not look
    // for the labels near a name.
    if (d.kind == hexlink::finding::undefined_label_advice ||
        d.kind == hexlink::finding::suggested_definition)
      continue;
    reported.push_back({d.file, d.line, d.column, name_of(d.kind)});
  }
  std::sort(reported.begin(), reported.end());
  labels_verdict expected = hexlink::fuzz::expected_labels(files, listing);
  // The operand faults, when no error keeps the code from being decoded.
  if (expected.status != 0) decoded.clear();
  expected.findings.insert(expected.findings.end(), decoded.begin(), decoded.end());
  // Each with its note of advice, at it.
  for (const expected_finding& d : decoded) {
    expected_finding advice = d;
    advice.kind = "advice";
    expected.findings.push_back(advice);
  }
  std::sort(expected.findings.begin(), expected.findings.end());
  planted.insert(planted.end(), decoded.begin(), decoded.end());

  if (hexlink::format_diagnostics(direct.diagnostics, "hexlink-labels") != err ||
      direct.labels != out || status != (direct.failed ? 1 : 0)) {
    report("  status %d, stdout \"%s\"\n  stderr \"%s\"\n", status, shown(out).c_str(),
           shown(err).c_str());
    finding("the program's output is not the pass's");
  }
  if (status != expected.status || out != expected.out || reported != expected.findings) {
    report("  status %d, model %d\n  stdout \"%s\"\n  model  \"%s\"\n", status, expected.status,
           shown(out).c_str(), shown(expected.out).c_str());
    report("  reported:\n%s  model:\n%s", shown(reported).c_str(),
           shown(expected.findings).c_str());
    report("  stderr \"%s\"\n", shown(err, 2000).c_str());
    finding("the pass differs from the model");
  }

  // 3. The planted faults: each once on its line, at its word.
  for (const auto& p : planted) {
    const auto on_line = std::count_if(reported.begin(), reported.end(), [&](const auto& f) {
      return f.file == p.file && f.line == p.line && f.kind == p.kind;
    });
    if (on_line != 1 || !std::binary_search(reported.begin(), reported.end(), p)) {
      report("  %s:%u:%u %s, reported %ld times on its line\n  reported:\n%s", p.file.c_str(),
             p.line, p.column, p.kind.c_str(), static_cast<long>(on_line), shown(reported).c_str());
      finding("a planted fault is not reported once on its line, at its column");
    }
  }

  // 4. The round trip.
  size_t label_count = static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
  if (status == 0 && !expected.huge && listing.size() <= Round_listing &&
      label_count <= Round_labels) {
    hexlink::start_up();
    round_trip(listing, out, expected);
  }

  if (std::getenv("HEXLINK_FUZZ_VERBOSE")) {
    report("agrees: status %d, %zu labels, %zu diagnostics, %zu planted, round trip %s\n", status,
           label_count, reported.size(), planted.size(),
           status == 0 && !expected.huge && listing.size() <= Round_listing &&
                   label_count <= Round_labels
               ? "done"
               : "skipped");
  }
#ifdef HEXLINK_FUZZ_COVERAGE
  __llvm_profile_write_file();
#endif
  __real__exit(0);
}
