/*
 * Hands the command line to run and exits with its status.
 */
#include "platform/system.h"
#include "programs/entry.h"

int main(int argc, char** argv) {
  hexlink::sys::exit(hexlink::run(argc, argv));
}
