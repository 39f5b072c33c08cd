#include "programs/entry.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  hexlink::sys::exit(hexlink::run(argc, argv));
}
