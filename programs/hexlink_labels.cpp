/*
 * Hands the command line to run_labels and exits with its status.
 */
#include "platform/system.h"
#include "programs/labels_entry.h"

int main(int argc, char** argv) {
  hexlink::sys::exit(hexlink::run_labels(argc, argv));
}
