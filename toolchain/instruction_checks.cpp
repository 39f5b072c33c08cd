#include "toolchain/instruction_checks.h"

#include "toolchain/code_marks.h"
#include "toolchain/diagnostics.h"

namespace hexlink {

namespace {

// "byte 4", "bytes 1-2": a field's bytes, from the instruction's first.
std::string bytes_of(uint32_t offset, uint32_t size) {
  if (size == 1) return "byte " + std::to_string(offset);
  return "bytes " + std::to_string(offset) + "-" + std::to_string(offset + size - 1);
}

const char* name_of(operand_field::holds what) {
  switch (what) {
    case operand_field::holds::displacement:
    case operand_field::holds::relative:
      return "displacement";
    case operand_field::holds::immediate:
      return "immediate";
    case operand_field::holds::far_offset:
      return "offset";
    case operand_field::holds::far_selector:
      return "selector";
  }
  return "";
}

// "whose displacement is bytes 2-3 and immediate byte 4".
std::string fields_text(const instruction_fields& in) {
  if (in.count == 0) return message_text(message::operand_no_fields);
  std::string text = "whose ";
  for (uint8_t i = 0; i < in.count; ++i) {
    const operand_field& f = in.fields[i];
    if (i > 0) text += " and ";
    text += name_of(f.what);
    text += i == 0 ? " is " : " ";
    text += bytes_of(f.offset, f.size);
  }
  return text;
}

// The reference that fills field `f`: its name with the metadata of the
// field's width and measure.
std::string fix_for(const operand_field& f, std::string_view name) {
  const bool relative = f.what == operand_field::holds::relative;
  return std::string(name) + (relative ? "/disp" : "/imm") + std::to_string(8 * f.size);
}

message_args common_args(const instruction_fields& in, std::string_view word, uint32_t offset,
                         uint32_t width, const decoded_at& d) {
  return {{"line", d.line},
          {"instruction", d.instruction},
          {"word", std::string(word)},
          {"at", bytes_of(offset, width)},
          {"bits", std::to_string(in.bits)},
          {"fields", fields_text(in)}};
}

}  // namespace

operand_fault operand_fault_of(const instruction_fields& in, const instruction_fields& other,
                               const reference& r, uint32_t offset, uint32_t line_end) {
  const uint32_t width = r.counted;
  if (in.far()) {
    const operand_field& pointer = in.fields[0];
    if (offset != pointer.offset || width != pointer.size) return operand_fault::far_pointer;
    if (r.relative) return operand_fault::kind;
    if (in.length > line_end) return operand_fault::far_cut;
    return operand_fault::none;
  }
  const operand_field* f = in.at(offset);
  if (f == nullptr || f->size != width) {
    const operand_field* g = other.length == 0 || other.far() ? nullptr : other.at(offset);
    if (g != nullptr && g->size == width) return operand_fault::mode;
    return f == nullptr ? operand_fault::misplaced : operand_fault::width;
  }
  const bool relative = f->what == operand_field::holds::relative;
  if ((r.relative != 0) != relative) return operand_fault::kind;
  if (relative && in.length < line_end) return operand_fault::relative_position;
  return operand_fault::none;
}

found operand_finding(operand_fault fault, const instruction_fields& in,
                      const instruction_fields& other, const reference& r, std::string_view word,
                      uint32_t offset, const decoded_at& d, const locus& at) {
  const uint32_t width = r.counted;
  message_args args = common_args(in, word, offset, width, d);
  const operand_field* f = in.at(offset);
  switch (fault) {
    case operand_fault::far_pointer: {
      const operand_field& pointer = in.fields[0];
      const operand_field& selector = in.fields[1];
      args.push_back({"offset_size", std::to_string(pointer.size)});
      args.push_back({"offset_bytes", bytes_of(pointer.offset, pointer.size)});
      args.push_back({"selector_bytes", bytes_of(selector.offset, selector.size)});
      args.push_back({"fix", fix_for(pointer, d.name)});
      return {at, message::far_pointer, std::move(args)};
    }
    case operand_fault::far_cut: {
      const operand_field& selector = in.fields[1];
      args.push_back({"selector_bytes", bytes_of(selector.offset, selector.size)});
      args.push_back({"past", bytes_count(in.length - d.line_end)});
      return {at, message::far_selector_cut, std::move(args)};
    }
    case operand_fault::mode: {
      const operand_field* g = other.at(offset);
      args.push_back({"other", std::to_string(other.bits)});
      args.push_back({"width", bytes_count(width)});
      args.push_back({"other_field", name_of(g->what)});
      const std::string mark =
          code_mark_word(other.bits == 32 ? code_kind::code32 : code_kind::code16);
      const std::string fix =
          f != nullptr ? message_text(message::code_mode_fix, {{"fix", fix_for(*f, d.name)}}) : "";
      args.push_back(
          {"advice", message_text(d.stated ? message::code_mode_stated : message::code_mode_flow,
                                  {{"bits", std::to_string(in.bits)},
                                   {"other", std::to_string(other.bits)},
                                   {"mark", mark},
                                   {"here", code_mark_word(in.bits == 32 ? code_kind::code32
                                                                         : code_kind::code16)},
                                   {"fix", fix}})});
      return {at, message::code_mode, std::move(args)};
    }
    case operand_fault::misplaced:
      return {at, message::operand_field, std::move(args)};
    case operand_fault::width: {
      args.push_back({"field", name_of(f->what)});
      args.push_back({"field_bytes", bytes_of(f->offset, f->size)});
      args.push_back({"field_size", bytes_count(f->size)});
      args.push_back({"width", bytes_count(width)});
      args.push_back(
          {"effect",
           width < f->size
               ? message_text(message::operand_width_short, {{"n", bytes_count(f->size - width)}})
               : message_text(message::operand_width_long, {{"n", bytes_count(width - f->size)}})});
      args.push_back({"fix", fix_for(*f, d.name)});
      return {at, message::operand_width, std::move(args)};
    }
    case operand_fault::kind: {
      const operand_field& g = *f;
      args.push_back({"field", name_of(g.what)});
      args.push_back({"field_bytes", bytes_of(g.offset, g.size)});
      args.push_back({"name", d.name});
      if (r.relative) {
        operand_field as_address = g;
        as_address.what = operand_field::holds::immediate;
        args.push_back({"fix", fix_for(as_address, d.name)});
        return {at, message::relative_on_address, std::move(args)};
      }
      const std::string fix = fix_for(g, d.name);
      // A disp32 already says what it should; its note says why it is not
      // measured so.
      args.push_back({"meant", r.written_as() == field::disp32
                                   ? std::string()
                                   : message_text(message::operand_kind_meant, {{"fix", fix}})});
      args.push_back({"fix", fix});
      args.push_back({"disp32", r.written_as() == field::disp32
                                    ? message_text(message::absolute_disp32_rule)
                                    : std::string()});
      return {at, message::address_on_relative, std::move(args)};
    }
    case operand_fault::relative_position:
      args.push_back({"n", bytes_count(d.line_end - in.length)});
      args.push_back({"length", bytes_count(in.length)});
      args.push_back({"name", d.name});
      return {at, message::relative_not_last, std::move(args)};
    case operand_fault::none:
      break;
  }
  return {at, message::operand_field, std::move(args)};
}

found cut_instruction_finding(const instruction_fields& in, std::string_view word,
                              const decoded_at& d, const locus& at) {
  return {at,
          message::cut_instruction,
          {{"line", d.line},
           {"instruction", d.instruction},
           {"word", std::string(word)},
           {"bits", std::to_string(in.bits)},
           {"length", bytes_count(in.length)},
           {"past", bytes_count(in.length - d.line_end)}}};
}

}  // namespace hexlink
