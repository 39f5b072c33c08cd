/*
 * Hands the command line to run and exits with its result.
 */
#include "resolve/entry.h"
#include "resolve/system.h"

int main(int argc, char** argv) {
  hexlink::sys::exit(hexlink::run(argc, argv));
}
