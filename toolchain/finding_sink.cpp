#include "toolchain/finding_sink.h"

#include <cstring>

namespace hexlink {

diagnostic diagnostic_of(const layout_inputs& inputs, const found& f) {
  const locus& at = f.at;
  const finding kind = finding_of(f.text);
  diagnostic d{inputs.names[at.file], at.line, kind,
               f.text_of_word != nullptr ? std::string() : message_text(f.text, f.args)};
  d.text_of_word = f.text_of_word;
  // A place with no source line has no column: the line as a whole.
  d.column = at.line_begin != nullptr ? at.column + 1 : 0;
  d.width = at.width;
  if (at.line_begin != nullptr) {
    const std::string_view held = inputs.texts[at.file];
    const auto* const end = reinterpret_cast<const uint8_t*>(held.data() + held.size());
    const void* nl = std::memchr(at.line_begin, '\n', static_cast<size_t>(end - at.line_begin));
    const uint8_t* line_end = nl ? static_cast<const uint8_t*>(nl) : end;
    // A carriage return before the newline shows nothing.
    if (line_end > at.line_begin && line_end[-1] == '\r') --line_end;
    d.source = {reinterpret_cast<const char*>(at.line_begin),
                static_cast<size_t>(line_end - at.line_begin)};
  }
  return d;
}

void finding_sink::add(const found& f) {
  const finding kind = finding_of(f.text);
  if (severity_of(kind) == severity::note) {
    if (!report_.drops_notes()) report_.note(diagnostic_of(inputs_, f));
  } else {
    // Made only where the report keeps it.
    const report_order at{f.at.file, f.at.line, f.at.column};
    if (report_.counted_only(at, kind)) return;
    report_.add(at, diagnostic_of(inputs_, f));
    // Its advice, in a note at the same place, from the same arguments.
    const message advice = advice_of(f.text);
    if (advice != f.text && f.text_of_word == nullptr) {
      const found note{f.at, advice, f.args};
      diagnostic d = diagnostic_of(inputs_, note);
      if (!d.text.empty()) report_.note(d);
    }
  }
}

}  // namespace hexlink
