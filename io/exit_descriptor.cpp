#include "io/exit_descriptor.h"

#include "io/failure.h"
#include "platform/system.h"

namespace hexlink {

namespace {
constexpr uint32_t Armed = 1;

// The guarded calls running now, innermost last. A stop through an armed
// descriptor unwinds only when one of them belongs to it; otherwise nothing
// could resume, and it ends the process like an unarmed one.
constexpr int Max_guards = 16;
exit_descriptor* Guards[Max_guards];
int Guard_depth = 0;

bool guarded(const exit_descriptor* ed) {
  for (int i = 0; i < Guard_depth; ++i)
    if (Guards[i] == ed) return true;
  return false;
}
}  // namespace

namespace detail {
void enter_guard(exit_descriptor& ed) {
  if (Guard_depth == Max_guards) fatal("guard: too many nested guarded calls\n"_s);
  Guards[Guard_depth++] = &ed;
}
void leave_guard(exit_descriptor& ed) {
  while (Guard_depth > 0 && Guards[Guard_depth - 1] != &ed) --Guard_depth;
  if (Guard_depth > 0) --Guard_depth;
}
}  // namespace detail

void arm_exit_descriptor(exit_descriptor& ed) {
  ed.value = 0;
  ed.target = Armed;
}

void stop(exit_descriptor* ed, int32_t status) {
  if (ed == nullptr || ed->target == 0 || !guarded(ed)) sys::exit(status);
  ed->value = static_cast<int32_t>(static_cast<uint32_t>(status) + 1);
  throw detail::stopped{ed};
}

void error(exit_descriptor* ed, target out, const string& msg) {
  stop_after(ed, to(out, "Error: "_s), to(out, msg), to(out, Newline));
}

void error_with_byte(exit_descriptor* ed, buffered_file& f, const string& msg, uint32_t n) {
  stop_after(ed, via(f, "Error: "_s), via(f, msg), via(f, ": "_s), via_hex8(f, n), via(f, Newline),
             flushed(f));
}

}  // namespace hexlink
