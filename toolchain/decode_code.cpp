#include "toolchain/decode_code.h"

#include <Zydis/Zydis.h>
#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "resolve/line_measurement.h"
#include "toolchain/code_marks.h"
#include "toolchain/finding_sink.h"
#include "toolchain/instruction_checks.h"
#include "toolchain/instruction_decoder.h"
#include "toolchain/line_reader.h"
#include "toolchain/objdump_syntax.h"
#include "toolchain/parallel.h"
#include "toolchain/phase_marks.h"

namespace hexlink {

namespace {

constexpr size_t Longest = ZYDIS_MAX_INSTRUCTION_LENGTH;  // 15 bytes
constexpr size_t Not_held = SIZE_MAX;

// The image by address: its held bytes in runs, one between two fills, each
// with the offset of its first byte from the image's start (0x7c00).
class image_view {
 public:
  explicit image_view(const boot_image& image) : bytes_(image.held_bytes()), held_(image.held()) {
    uint64_t offset = 0;
    size_t at = 0;
    for (const boot_image::fill& f : image.fills()) {
      if (f.at > at) runs_.push_back({offset, at, f.at - at});
      offset += f.at - at + f.length;
      at = f.at;
    }
    if (held_ > at) runs_.push_back({offset, at, held_ - at});
  }
  size_t held() const { return held_; }
  const uint8_t* bytes() const { return bytes_; }

  // The held byte at `address`, or Not_held (fill, or outside the image).
  size_t held_of(uint32_t address) const {
    size_t left = 0;
    return held_of(address, left);
  }
  // The same, and in `left` how many held bytes follow it without a fill.
  size_t held_of(uint32_t address, size_t& left) const {
    const uint64_t offset = static_cast<uint32_t>(address - Image_start);
    auto r = std::upper_bound(runs_.begin(), runs_.end(), offset,
                              [](uint64_t o, const run& x) { return o < x.offset; });
    if (r == runs_.begin()) return Not_held;
    --r;
    if (offset - r->offset >= r->length) return Not_held;
    left = r->length - static_cast<size_t>(offset - r->offset);
    return r->at + static_cast<size_t>(offset - r->offset);
  }
  // The address of held byte `at`.
  uint32_t address_of(size_t at) const {
    size_t hint = runs_.size();
    return address_of(at, hint);
  }
  // The same, where `hint` is the run of a held byte near it (or any
  // number past the runs), and becomes its own: the checks go through the
  // references in order, nearly all of them in the run of the one before.
  uint32_t address_of(size_t at, size_t& hint) const {
    if (hint >= runs_.size() || at < runs_[hint].at ||
        (hint + 1 < runs_.size() && at >= runs_[hint + 1].at)) {
      auto r = std::upper_bound(runs_.begin(), runs_.end(), at,
                                [](size_t a, const run& x) { return a < x.at; });
      hint = static_cast<size_t>(r - runs_.begin()) - 1;
    }
    const run& r = runs_[hint];
    return static_cast<uint32_t>(Image_start + r.offset + (at - r.at));
  }
  // Up to `n` of the image's bytes from held byte `at` on, fill included, into
  // `out`: how many there are.
  size_t copy(size_t at, uint8_t* out, size_t n) const {
    auto r = std::upper_bound(runs_.begin(), runs_.end(), at,
                              [](size_t a, const run& x) { return a < x.at; });
    --r;
    size_t got = 0;
    uint64_t offset = r->offset + (at - r->at);
    for (; r != runs_.end() && got < n; ++r) {
      while (got < n && offset < r->offset) out[got++] = 0, ++offset;  // fill
      if (got == n) break;
      const size_t from = static_cast<size_t>(offset - r->offset);
      const size_t take = std::min(n - got, r->length - from);
      std::memcpy(out + got, bytes_ + r->at + from, take);
      got += take;
      offset += take;
    }
    return got;
  }
  // `n` bytes at `address`, into `out`, if the image holds them all.
  bool read(uint32_t address, uint8_t* out, size_t n) const {
    const size_t at = held_of(address);
    return at != Not_held && copy(at, out, n) == n;
  }

 private:
  struct run {
    uint64_t offset;  // from the image's start
    size_t at;        // among the held bytes
    size_t length;
  };
  const uint8_t* bytes_;
  size_t held_;
  std::vector<run> runs_;
};

// Bytes that read as zero until written, one for each held byte: from
// calloc, which takes a large block straight from the system as pages not
// yet touched, so that only the pages written to cost a fault, each on the
// thread that writes it (a vector's zeros are written on one thread); or,
// `populated`, mapped with every page made in one call, for bytes that are
// written all over.
class zeroed_bytes {
 public:
  zeroed_bytes() = default;
  explicit zeroed_bytes(size_t n, bool populated = false) {
    if (n == 0) n = 1;
    if (!populated) {
      bytes_ = decltype(bytes_)(static_cast<uint8_t*>(std::calloc(n, 1)), release{0});
      if (bytes_ == nullptr) throw std::bad_alloc();
      return;
    }
    void* m = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                     -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    bytes_ = decltype(bytes_)(static_cast<uint8_t*>(m), release{n});
  }
  bool empty() const { return bytes_ == nullptr; }
  uint8_t& operator[](size_t at) { return bytes_.get()[at]; }
  const uint8_t& operator[](size_t at) const { return bytes_.get()[at]; }

 private:
  struct release {
    size_t mapped;  // 0: from calloc
    void operator()(uint8_t* p) const {
      if (mapped == 0) {
        std::free(p);
      } else {
        ::munmap(p, mapped);
      }
    }
  };
  std::unique_ptr<uint8_t[], release> bytes_{nullptr, release{0}};
};

// The bytes the decoder reads for the instruction at held byte `at` (up to
// Longest, how many in `n`): the held bytes in place, or near the end a copy
// in `copied`.
const uint8_t* instruction_bytes(const image_view& image, size_t at, uint8_t (&copied)[Longest],
                                 size_t& n) {
  n = image.held() - at;
  if (n >= Longest) {
    n = Longest;
    return image.bytes() + at;
  }
  n = image.copy(at, copied, Longest);
  return copied;
}

// The shape of the instruction at held byte `at` in mode `bits`; false when
// its bytes decode as none.
bool shape_at(instruction_decoder& d, const image_view& image, size_t at, uint8_t bits,
              instruction_shape& in) {
  uint8_t copied[Longest];
  size_t n = 0;
  const uint8_t* p = instruction_bytes(image, at, copied, n);
  return d.shape(p, n, bits, in);
}
// The same from the shapes `d` remembered, adding none: on threads at once.
bool shape_remembered_at(const instruction_decoder& d, const image_view& image, size_t at,
                         uint8_t bits, instruction_shape& in) {
  uint8_t copied[Longest];
  size_t n = 0;
  const uint8_t* p = instruction_bytes(image, at, copied, n);
  return d.shape_remembered(p, n, bits, in);
}

// Whether the flow stops after an instruction that is no relative or far
// branch: a return, an indirect jump or an undefined opcode.
bool ends_flow(ZydisMnemonic m) {
  return m == ZYDIS_MNEMONIC_JMP || m == ZYDIS_MNEMONIC_RET || m == ZYDIS_MNEMONIC_IRET ||
         m == ZYDIS_MNEMONIC_IRETD || m == ZYDIS_MNEMONIC_IRETQ || m == ZYDIS_MNEMONIC_UD0 ||
         m == ZYDIS_MNEMONIC_UD1 || m == ZYDIS_MNEMONIC_UD2;
}

bool is_far_pointer(const instruction_shape& in) {
  return (in.mnemonic_of() == ZYDIS_MNEMONIC_JMP || in.mnemonic_of() == ZYDIS_MNEMONIC_CALL) &&
         in.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT && (in.opcode == 0xea || in.opcode == 0x9a) &&
         in.imm[1].size == 16;
}

// The fields of `in`, into `f`: returned by value, its bytes written one by
// one were read back as words before the stores had landed, a stall that
// cost the checks of c 4.9 against 4.6 ms on one core.
void fields_of(const instruction_shape& in, uint8_t bits, instruction_fields& f) {
  f = {};
  f.length = in.length;
  f.bits = bits;
  auto add = [&](uint8_t offset, uint8_t size_bits, operand_field::holds what) {
    if (size_bits == 0 || f.count == 3) return;
    f.fields[f.count++] = {offset, static_cast<uint8_t>(size_bits / 8), what};
  };
  add(in.disp.offset, in.disp.size, operand_field::holds::displacement);
  if (is_far_pointer(in)) {
    add(in.imm[0].offset, in.imm[0].size, operand_field::holds::far_offset);
    add(in.imm[1].offset, in.imm[1].size, operand_field::holds::far_selector);
  } else {
    for (const auto& imm : in.imm)
      add(imm.offset, imm.size,
          imm.is_relative ? operand_field::holds::relative : operand_field::holds::immediate);
  }
  // In the order of their bytes: at most three, sorted by insertion.
  for (uint8_t i = 1; i < f.count; ++i)
    for (uint8_t j = i; j > 0 && f.fields[j].offset < f.fields[j - 1].offset; --j)
      std::swap(f.fields[j], f.fields[j - 1]);
}

// The marks of the listings by address: what each says from its address up
// to the next.
class mark_regions {
 public:
  explicit mark_regions(const std::vector<code_mark>& marks) : marks_(marks) {
    std::stable_sort(marks_.begin(), marks_.end(),
                     [](const code_mark& a, const code_mark& b) { return a.address < b.address; });
  }
  bool empty() const { return marks_.empty(); }
  const std::vector<code_mark>& marks() const { return marks_; }
  // The mark in force at `address`, or null.
  const code_mark* at(uint32_t address) const {
    uint32_t from = 0, to = 0;
    return at(address, from, to);
  }
  // The same, and the addresses from `from` up to `to` (0: the top) that
  // it holds for as well.
  const code_mark* at(uint32_t address, uint32_t& from, uint32_t& to) const {
    auto m = std::upper_bound(marks_.begin(), marks_.end(), address,
                              [](uint32_t a, const code_mark& x) { return a < x.address; });
    to = m == marks_.end() ? 0 : m->address;
    from = m == marks_.begin() ? 0 : std::prev(m)->address;
    return m == marks_.begin() ? nullptr : &*std::prev(m);
  }

 private:
  std::vector<code_mark> marks_;
};

// A far jump or call met on the way, whose target is known only once the
// descriptor tables loaded on the way are.
struct far_branch {
  uint32_t offset;
  uint16_t selector;
  uint8_t bits;
};

// The table an lgdt loads: the address of its operand, the GDTR.
struct gdt_load {
  uint32_t gdtr;
  bool base_24;  // a 16-bit operand size loads 24 bits of the base
};

// The code found by following the flow: for each held byte, the length of
// the instruction that starts there in 16-bit and in 32-bit code (0 for
// none), and whether a mark states its mode.
//
// The flow is followed on one thread, from place to place, with one decoder
// whose shapes the checks read afterwards on threads: a boot program's code
// takes a few milliseconds at most, which rounds of threads did not shorten
// (bench/README.md has the figures). Far jumps wait until the flow is done,
// as their targets depend on the tables the lgdts load.
class code_walk {
 public:
  code_walk(const image_view& image, const mark_regions& regions, instruction_decoder& decoder)
      : image_(image), regions_(regions), decoder_(decoder) {
    // The 16-bit lengths are mostly never written; the 32-bit ones are
    // written as the flow goes, whose faults on pages not yet touched cost
    // more than making them all here, in one call (which cost less than
    // clearing them: the walk of c 1.74 against 1.85 ms on one core).
    length_[0] = zeroed_bytes(image.held());
    length_[1] = zeroed_bytes(image.held(), true);
  }

  void run() {
    std::vector<place> roots{{Image_start, 16}};
    for (const code_mark& m : regions_.marks())
      if (m.kind != code_kind::data)
        roots.push_back({m.address, static_cast<uint8_t>(m.kind == code_kind::code32 ? 32 : 16)});
    std::vector<far_branch> fars;
    std::vector<gdt_load> loads;
    size_t fars_done = 0;
    while (!roots.empty()) {
      found_on_way found;
      found.work = std::move(roots);
      while (!found.work.empty()) {
        const place p = found.work.back();
        found.work.pop_back();
        follow(p.address, p.bits, found);
      }
      fars.insert(fars.end(), found.fars.begin(), found.fars.end());
      loads.insert(loads.end(), found.loads.begin(), found.loads.end());
      roots.clear();
      // The tables in a fixed order, whatever order their lgdts were met in.
      std::sort(loads.begin(), loads.end(), [](const gdt_load& x, const gdt_load& y) {
        return std::pair(x.gdtr, x.base_24) < std::pair(y.gdtr, y.base_24);
      });
      for (; fars_done < fars.size(); ++fars_done) enter(fars[fars_done], loads, roots);
    }
  }

  // The length of the instruction at held byte `at` in mode `bits`, 0 for none.
  uint8_t length(size_t at, uint8_t bits) const { return length_[bits == 32][at]; }
  // The same for every held byte, from the first.
  const uint8_t* lengths(uint8_t bits) const { return &length_[bits == 32][0]; }
  // Whether an instruction of mode `bits` may hold held byte `at`: it lies
  // between the first byte and the end of all the mode found. Past them the
  // lengths are never read: a page of them the flow never wrote is mapped
  // on its first read, a fault for each (on c, whose 16-bit code is a few
  // bytes, 256 of them in the checks).
  bool may_hold(size_t at, uint8_t bits) const {
    const span& s = found_[bits == 32];
    return at >= s.first && at < s.end;
  }
  bool stated(uint32_t address) const {
    const code_mark* m = regions_.at(address);
    return m != nullptr && m->kind != code_kind::data;
  }

 private:
  struct place {
    uint32_t address;
    uint8_t bits;
  };
  // What the flow found besides the lengths.
  struct found_on_way {
    std::vector<place> work;
    std::vector<far_branch> fars;
    std::vector<gdt_load> loads;
  };

  // The flow from `address` on, up to a stop or an instruction the flow
  // met before; the places it leads to go to `mine`.
  void follow(uint32_t address, uint8_t bits, found_on_way& mine) {
    // The held byte of `address` and those after it in its run, and the
    // addresses the mark in force holds for, found again only past them.
    size_t at = 0, left = 0;
    uint32_t marked_from = 1, marked_to = 1;  // none yet
    while (true) {
      if (!regions_.empty() && (address - marked_from >= marked_to - marked_from)) {
        if (const code_mark* m = regions_.at(address, marked_from, marked_to)) {
          if (m->kind == code_kind::data) return;
          bits = m->kind == code_kind::code32 ? 32 : 16;
        }
      }
      if (left == 0) at = image_.held_of(address, left);
      if (at == Not_held || length_[bits == 32][at] != 0) return;
      // The shape alone: of the values of its fields, the flow reads only
      // a branch's target and an lgdt's operand.
      uint8_t copied[Longest];
      size_t n = 0;
      const uint8_t* bytes = instruction_bytes(image_, at, copied, n);
      // A remembered shape read in its place, not copied out: the next
      // instruction's place waits for its length, which through a copy
      // waits for the copy's stores as well (the walk of l1000 3.26 against
      // 3.11 ms on one core, b 1.71 against 1.67).
      instruction_shape decoded;
      const instruction_shape* shape = decoder_.remembered_shape(bytes, n, bits);
      if (shape == nullptr) {
        if (!decoder_.shape(bytes, n, bits, decoded)) return;
        shape = &decoded;
      }
      const instruction_shape& in = *shape;
      length_[bits == 32][at] = in.length;
      span& found = found_[bits == 32];
      found.first = std::min(found.first, at);
      found.end = std::max(found.end, at + in.length);
      const uint32_t end = address + in.length;
      if (left > in.length) {
        left -= in.length;
        at += in.length;
      } else {
        left = 0;
      }
      const ZydisMnemonic m = in.mnemonic_of();
      if (in.imm[0].is_relative) {
        const auto value = static_cast<int64_t>(instruction_shape::value_of(bytes, in.imm[0]));
        uint32_t target = end + static_cast<uint32_t>(value);
        if (in.operand_width == 16) target = (end & 0xffff0000) | (target & 0xffff);
        mine.work.push_back({target, bits});
        if (m == ZYDIS_MNEMONIC_JMP) return;
      } else if (is_far_pointer(in)) {
        mine.fars.push_back({static_cast<uint32_t>(instruction_shape::value_of(bytes, in.imm[0])),
                             static_cast<uint16_t>(instruction_shape::value_of(bytes, in.imm[1])),
                             bits});
        if (m == ZYDIS_MNEMONIC_JMP) return;
      } else if (ends_flow(m)) {
        return;
      } else if (m == ZYDIS_MNEMONIC_LGDT && in.modrm_mod == 0 && in.disp.size != 0 &&
                 in.sib_offset == 0 && in.modrm_rm == (in.address_width == 16 ? 6 : 5)) {
        const auto gdtr = static_cast<int64_t>(instruction_shape::value_of(bytes, in.disp));
        mine.loads.push_back({static_cast<uint32_t>(gdtr), in.operand_width == 16});
      }
      address = end;
    }
  }

  // A far jump's or call's target: through a code segment of a table an
  // lgdt loads, in its mode; or, where no table names one, a real-mode
  // segment's, in 16-bit code.
  void enter(const far_branch& f, const std::vector<gdt_load>& loads, std::vector<place>& roots) {
    const uint32_t index = f.selector & 0xfff8u;
    for (const gdt_load& g : loads) {
      uint8_t gdtr[6], d[8];
      if ((f.selector & 4) != 0 || !image_.read(g.gdtr, gdtr, 6)) continue;
      const uint32_t limit = gdtr[0] | uint32_t{gdtr[1]} << 8;
      uint32_t base =
          gdtr[2] | uint32_t{gdtr[3]} << 8 | uint32_t{gdtr[4]} << 16 | uint32_t{gdtr[5]} << 24;
      if (g.base_24) base &= 0xffffff;
      if (index == 0 || index + 7 > limit || !image_.read(base + index, d, 8)) continue;
      const bool code = (d[5] & 0x80) != 0 && (d[5] & 0x18) == 0x18;  // present, code
      if (!code) continue;
      const uint32_t segment =
          d[2] | uint32_t{d[3]} << 8 | uint32_t{d[4]} << 16 | uint32_t{d[7]} << 24;
      roots.push_back({segment + f.offset, static_cast<uint8_t>((d[6] & 0x40) != 0 ? 32 : 16)});
      return;
    }
    if (f.bits == 16) roots.push_back({uint32_t{f.selector} * 16 + (f.offset & 0xffff), 16});
  }

  const image_view& image_;
  const mark_regions& regions_;
  instruction_decoder& decoder_;
  zeroed_bytes length_[2];
  // The held bytes of each mode's instructions, from the first's to past
  // the last's.
  struct span {
    size_t first = SIZE_MAX, end = 0;
  };
  span found_[2];
};

// The instruction of mode `bits` that holds held byte `at`: the nearest start
// before it whose instruction reaches it.
bool holding_in(const code_walk& walk, size_t at, uint8_t bits, size_t& start) {
  if (!walk.may_hold(at, bits)) return false;
  // Most references lie in the code of one mode only: the lengths of the
  // other's before them, all 0, are told by two words, not fifteen bytes
  // (with the run of an address kept, image_view::address_of, the checks of
  // c 4.9 against 5.5 ms on one core).
  static_assert(Longest == 15, "two words of lengths, overlapping by a byte");
  if (at + 1 >= Longest) {
    const uint8_t* lengths = walk.lengths(bits) + (at + 1 - Longest);
    uint64_t low = 0, high = 0;
    std::memcpy(&low, lengths, sizeof low);
    std::memcpy(&high, lengths + Longest - sizeof high, sizeof high);
    if ((low | high) == 0) return false;
  }
  for (size_t back = 0; back < Longest && back <= at; ++back) {
    if (walk.length(at - back, bits) > back) {
      start = at - back;
      return true;
    }
  }
  return false;
}

// From the instruction at held byte `start`, the instructions that follow
// it in mode `bits` up to the one that holds held byte `at`: false when the
// flow did not go that way.
bool step_to(const code_walk& walk, size_t& start, uint8_t bits, size_t at) {
  while (true) {
    const uint8_t n = walk.length(start, bits);
    if (n == 0) return false;
    if (at < start + n) return true;
    start += n;
  }
}

// A reference in code that fails a check, noted on a thread and reported in
// order.
struct failing {
  const listing_references* in;
  size_t index;
  size_t start;  // its instruction's first held byte
  uint8_t bits;
  operand_fault fault;  // none: the line's last instruction is cut
  uint32_t before;      // the line's bytes before the reference
};

// The line that a word of a listing stands on: its first byte, and the bytes
// it emits before the word.
struct line_before {
  const uint8_t* begin;
  uint32_t bytes;
};
line_before line_before_word(const uint8_t* listing, const uint8_t* word) {
  const uint8_t* begin = word;
  while (begin > listing && begin[-1] != '\n') --begin;
  uint32_t bytes = 0;
  const uint8_t* past = begin;
  measure_line(begin, word, past, [&](const slice&, word_kind kind, uint32_t carried) {
    if (kind == word_kind::byte || kind == word_kind::reference)
      bytes += static_cast<uint32_t>(counted_width(carried));
  });
  return {begin, bytes};
}

// The bytes an instruction may begin with: operand and address size, lock,
// repeats and segment overrides.
bool is_prefix(uint8_t b) {
  switch (b) {
    case 0x66:
    case 0x67:
    case 0xf0:
    case 0xf2:
    case 0xf3:
    case 0x26:
    case 0x2e:
    case 0x36:
    case 0x3e:
    case 0x64:
    case 0x65:
      return true;
    default:
      return false;
  }
}

// Whether an instruction that starts at held byte `start` belongs to the
// line that begins at held byte `line`: it starts there or later, or only
// its prefixes stand on the lines before (a '66' on a line of its own). An
// instruction that takes other bytes of an earlier line is that line's, and
// the flow that reached it out of step is that line's fault: it is reported
// there, not again on every line it runs through.
bool belongs_to_line(const uint8_t* bytes, size_t start, size_t line) {
  for (size_t k = start; k < line; ++k)
    if (!is_prefix(bytes[k])) return false;
  return true;
}

// The words of a line from byte `skip` of what it emits on, up to its end
// or its comment.
std::string words_from(const uint8_t* line_begin, uint32_t skip) {
  const uint8_t* end = line_begin;
  while (*end != '\n' && *end != 0) ++end;
  const uint8_t* from = nullptr;
  const uint8_t* to = line_begin;
  uint32_t counted = 0;
  const uint8_t* past = line_begin;
  measure_line(line_begin, end, past, [&](const slice& word, word_kind kind, uint32_t carried) {
    if (kind != word_kind::byte && kind != word_kind::reference) return;
    if (from == nullptr && counted >= skip) from = word.start;
    counted += static_cast<uint32_t>(counted_width(carried));
    to = word.end;
  });
  return from == nullptr ? std::string() : std::string(text_of(from, to));
}

}  // namespace

void decode_code(const layout_inputs& inputs, const placed_listings& placed,
                 const boot_image& image, diagnostic_report& report,
                 std::vector<instruction_span>* instructions) {
  const image_view view(image);
  const mark_regions regions(placed.code_marks);
  instruction_decoder& decoder = instruction_decoder::of_this_thread();
  code_walk walk(view, regions, decoder);

  walk.run();
  mark_phase("walk");
  // Every instruction of the code found; from here on nothing is decoded
  // that the flow did not reach.

  if (instructions != nullptr) {
    instructions->clear();
    for (size_t at = 0; at < view.held(); ++at) {
      for (const uint8_t b : {uint8_t{16}, uint8_t{32}}) {
        if (const uint8_t n = walk.length(at, b); n != 0)
          instructions->push_back({view.address_of(at), n, b});
      }
    }
  }

  // The references checked on the pool's threads, in pieces of a listing's
  // references, each piece a job: the threads free take the next.
  constexpr size_t Per_piece = 8192;
  struct piece {
    const listing_references* in;
    size_t lo, hi;
    std::vector<failing> failed;
  };
  std::vector<piece> pieces;
  for (const listing_references& in : placed.references) {
    const size_t n = in.references.size();
    const size_t cut = std::max<size_t>(n / Per_piece, 1);
    for (size_t p = 0; p < cut; ++p) pieces.push_back({&in, n * p / cut, n * (p + 1) / cut, {}});
  }
  const objdump_syntax syntax;  // the instruction as the texts quote it
  auto check = [&](piece& p) {
    const std::vector<reference>& refs = p.in->references;
    size_t run = SIZE_MAX;  // the run of the last reference's first byte
    // What the reference before found of its line in each mode, for the
    // next on the same line: the instruction the line's first byte lies in,
    // whether that belongs to the line, and the instruction in step that
    // held the reference, with its fields. Most of c's lines hold two
    // references of one instruction (a move of an immediate to memory),
    // whose second then costs no decoding (the checks of c 3.9 against 4.5
    // ms on one core).
    struct line_in_mode {
      size_t line = SIZE_MAX;  // the line's first held byte; none yet
      bool in_step = false;
      size_t first = 0, start = 0;
      bool decoded = false;  // whether `fields` are start's
      instruction_fields fields;
      // The remembered shape `fields` were made of (null: one that is not
      // remembered), for the next line's instruction: most of c's lines
      // are of one shape, whose fields are then neither copied nor made
      // again (the checks of c 3.63 against 3.32 ms on one core).
      const instruction_shape* shape = nullptr;
    };
    line_in_mode seen_in[2];
    for (size_t i = p.lo; i < p.hi; ++i) {
      const reference& r = refs[i];
      if (r.after_mistake || r.written_as() == field::none) continue;
      // The reference's line, found from the image: the instruction that
      // holds the reference is found in step from the line's first byte
      // (below), and a reference that none holds fails that step in every
      // mode, so the lengths before it are not searched first for one that
      // holds it (a search for each reference, a line's second too: the
      // checks of c 4.12 against 3.60 ms on one core). Only where the
      // line's bytes before the reference must be counted again from the
      // text is a reference that no instruction holds passed over first.
      bool held_in[2] = {true, true};
      uint32_t before = r.before;
      if (before >= reference::Before_saturated) {
        size_t ignored = 0;
        held_in[0] = holding_in(walk, r.at, 16, ignored);
        held_in[1] = holding_in(walk, r.at, 32, ignored);
        if (!held_in[0] && !held_in[1]) continue;
        before = line_before_word(p.in->begin, p.in->begin + r.offset).bytes;
      }
      if (before > r.at) continue;
      const size_t line = r.at - before;
      // Checked in each mode the flow reaches the line in, in step with it:
      // its first byte an instruction's. A line reached in both (a fault
      // elsewhere may send the flow there in the other) is reported only
      // when the reference fits neither.
      const uint32_t address = view.address_of(r.at, run);
      bool reached = false, fits = false;
      failing first_fault{};
      for (const uint8_t bits : {uint8_t{16}, uint8_t{32}}) {
        // A line outside all of a mode's code is in step with none of it,
        // which is told before what the line before found is looked at:
        // most programs' lines lie in the code of one mode only, so this
        // branch goes one way, where asking whether the line is the one
        // before goes either way (the checks of c 3.36 against 3.21 ms on
        // one core, l1000 0.72 against 0.67).
        if (!held_in[bits == 32] || !walk.may_hold(line, bits)) continue;
        line_in_mode& seen = seen_in[bits == 32];
        if (seen.line != line) {
          // Member by member: a whole record made and copied was read back
          // before its stores had landed, which cost more than it saved.
          size_t first = 0;
          seen.line = line;
          seen.in_step =
              holding_in(walk, line, bits, first) && belongs_to_line(view.bytes(), first, line);
          seen.first = seen.start = first;
          seen.decoded = false;
        }
        if (!seen.in_step) continue;
        // The instruction that holds the reference, in step from the line's
        // first: from the one that held the reference before on the line,
        // which that step passed on its way.
        size_t start = r.at >= seen.start ? seen.start : seen.first;
        if (!step_to(walk, start, bits, r.at)) continue;
        if (start != seen.start) {
          seen.start = start;
          seen.decoded = false;
        }
        if (!seen.decoded) {
          uint8_t copied[Longest];
          size_t n = 0;
          const uint8_t* bytes = instruction_bytes(view, start, copied, n);
          const instruction_shape* s = decoder.remembered_shape(bytes, n, bits);
          if (s == nullptr || s != seen.shape) {
            instruction_shape in;
            if (s != nullptr) {
              fields_of(*s, bits, seen.fields);
            } else if (decoder.shape_remembered(bytes, n, bits, in)) {
              fields_of(in, bits, seen.fields);
            } else {
              continue;
            }
            seen.shape = s;
          }
          seen.decoded = true;
        }
        const instruction_fields& here = seen.fields;
        const auto offset = static_cast<uint32_t>(r.at - start);
        const uint32_t line_end = r.end_of_line - address + offset;
        instruction_shape other;
        // The other mode's fields, only for a reference that misses this
        // mode's (most do not).
        instruction_fields there;
        operand_fault fault = operand_fault_of(here, there, r, offset, line_end);
        if (fault == operand_fault::misplaced || fault == operand_fault::width) {
          const uint8_t other_bits = bits == 32 ? 16 : 32;
          if (shape_remembered_at(decoder, view, start, other_bits, other)) {
            fields_of(other, other_bits, there);
            fault = operand_fault_of(here, there, r, offset, line_end);
          }
        }
        const bool was_reached = reached;
        reached = true;
        if (fault != operand_fault::none) {
          if (!was_reached) first_fault = {p.in, i, start, bits, fault, before};
          continue;
        }
        // The line's last instruction, once a line: at its last reference.
        const size_t last = r.at + (r.end_of_line - address) - 1;
        size_t last_start = start;
        const bool last_of_line = i + 1 == refs.size() ||
                                  refs[i + 1].end_of_line != r.end_of_line ||
                                  refs[i + 1].after_mistake;
        if (last_of_line && last < view.held() && step_to(walk, last_start, bits, last) &&
            last_start + walk.length(last_start, bits) > last + 1) {
          if (!was_reached) first_fault = {p.in, i, last_start, bits, operand_fault::none, before};
          continue;
        }
        fits = true;
      }
      if (reached && !fits) p.failed.push_back(first_fault);
    }
  };
  size_t total = 0;
  for (const listing_references& in : placed.references) total += in.references.size();
  if (total < 2 * Per_piece) {
    for (piece& p : pieces) check(p);  // less than a wake-up's worth
  } else {
    in_parallel(pieces.size(), [&](size_t k) { check(pieces[k]); });
  }
  mark_phase("checks");

  // The findings, in the order of the references.
  finding_sink sink(inputs, report);
  const uint8_t* places_of = nullptr;
  locus_finder places(0, nullptr);
  std::pair<const uint8_t*, uint32_t> last_line{nullptr, 0};
  for (const piece& p : pieces) {
    if (p.in->begin != places_of) {
      places_of = p.in->begin;
      places = locus_finder(p.in->file, p.in->begin);
    }
    for (const failing& f : p.failed) {
      const reference& r = p.in->references[f.index];
      // Once a line: past its first fault the rest of the line is out of
      // step with its instructions.
      if (last_line.first == p.in->begin && last_line.second == r.end_of_line) continue;
      last_line = {p.in->begin, r.end_of_line};
      const uint8_t* word_start = p.in->begin + r.offset;
      const std::string_view word(reinterpret_cast<const char*>(word_start), r.size);
      locus at = places.at(word_start);
      at.width = r.size;
      instruction_shape in, other;
      shape_at(decoder, view, f.start, f.bits, in);
      instruction_fields here;
      fields_of(in, f.bits, here);
      instruction_fields there;
      const uint8_t other_bits = f.bits == 32 ? 16 : 32;
      if (shape_at(decoder, view, f.start, other_bits, other)) fields_of(other, other_bits, there);
      uint8_t bytes[Longest];
      const size_t n = view.copy(f.start, bytes, Longest);
      const uint32_t start_address = view.address_of(f.start);
      const uint32_t address = view.address_of(r.at);
      decoded_at d;
      d.instruction =
          syntax(bytes, std::min<size_t>(n, in.length), f.bits, start_address).value_or("");
      d.name = std::string(text_of(datum_of(slice{word_start, word_start + r.size})));
      d.line_end = r.end_of_line - start_address;
      d.stated = walk.stated(start_address);
      // The instruction begins on the line, or its prefixes before it.
      const uint32_t line_start = address - f.before;
      d.line = start_address - line_start < 0x80000000u
                   ? words_from(at.line_begin, start_address - line_start)
                   : words_from(at.line_begin, 0);
      if (f.fault == operand_fault::none) {
        sink.add(cut_instruction_finding(here, word, d, at));
      } else {
        sink.add(operand_finding(f.fault, here, there, r, word,
                                 static_cast<uint32_t>(r.at - f.start), d, at));
      }
    }
  }
}

}  // namespace hexlink
