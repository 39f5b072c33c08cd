/*
 * Ends through _exit with run_lsp's status, so static destructors do not run.
 */
#include "platform/system.h"
#include "programs/lsp_entry.h"

int main(int argc, char** argv) {
  hexlink::sys::exit(hexlink::run_lsp(argc, argv));
}
