/*
 * Hands the command line to run_image and exits with its status.
 */
#include "platform/system.h"
#include "programs/image_entry.h"

int main(int argc, char** argv) {
  hexlink::sys::exit(hexlink::run_image(argc, argv));
}
