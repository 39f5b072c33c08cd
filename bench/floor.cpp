// hexlink_floor: the least that any run of hexlink on the same input costs.
//
//   hexlink_floor OUTPUT_BYTES [CHUNK] < listing > output   (with "labels"
//                                                            in the working
//                                                            directory)
//
// It makes the system calls of a normal run and nothing else: the address
// space reservation and the two segment mappings of start-up, the open of
// "labels" and its reads of 4096 bytes until the end, the reads of standard
// input 8 bytes at a time until the end, and OUTPUT_BYTES bytes written to
// standard output 8 bytes per write (a last shorter write for the rest; one
// empty write when there is nothing to write, as the final flush makes). It
// keeps no data: the time hexlink spends beyond this floor is its own work.
//
// CHUNK (8 unless given, at most 4096) changes the size of the reads of
// standard input and of the writes, to show what the 8-byte buffers cost.
//
// With --memory last, the same calls read standard input into successive
// places of a 6 MiB buffer and write from successive places of a 4 KiB one,
// as a conversion holds the listing and gathers its output: the floor with
// the memory that any conversion touches.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t Reservation_size = 0x10000000;
constexpr size_t Heap_size = 0x800000;
constexpr size_t Trace_size = 0x200000;

uint8_t Labels_buffer[4096];
constexpr size_t Max_chunk = 4096;
uint8_t Stdin_buffer[Max_chunk];
uint8_t Output_bytes[Max_chunk];
// For --memory: the listing's room, as large as hexlink's input stream.
uint8_t Listing[0x600000];

[[noreturn]] void fail(const char* message) {
  ssize_t ignored = ::write(2, message, std::strlen(message));
  (void)ignored;
  ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const bool memory = argc > 2 && std::strcmp(argv[argc - 1], "--memory") == 0;
  if (memory) --argc;
  if (argc != 2 && argc != 3) fail("usage: hexlink_floor OUTPUT_BYTES [CHUNK] [--memory]\n");
  char* end = nullptr;
  unsigned long long total = std::strtoull(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0') fail("hexlink_floor: OUTPUT_BYTES must be a number\n");
  size_t chunk_size = 8;
  if (argc == 3) {
    chunk_size = std::strtoull(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || chunk_size < 1 || chunk_size > Max_chunk)
      fail("hexlink_floor: CHUNK must be a number from 1 to 4096\n");
  }

  void* reservation = ::mmap(nullptr, Reservation_size, PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reservation == MAP_FAILED) fail("hexlink_floor: cannot reserve address space\n");
  auto* base = static_cast<uint8_t*>(reservation);
  if (::mmap(base, Heap_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
             0) == MAP_FAILED ||
      ::mmap(base + Heap_size, Trace_size, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
    fail("hexlink_floor: mapping refused\n");

  int fd = ::open("labels", O_RDONLY, 0x180);
  if (fd < 0) fail("hexlink_floor: cannot open labels\n");
  while (true) {
    ssize_t n = ::read(fd, Labels_buffer, sizeof Labels_buffer);
    if (n < 0) fail("hexlink_floor: cannot read labels\n");
    if (n == 0) break;
  }

  size_t held = 0;
  while (true) {
    uint8_t* to = Stdin_buffer;
    if (memory) {
      if (held + chunk_size > sizeof Listing) fail("hexlink_floor: listing too large\n");
      to = Listing + held;
    }
    ssize_t n = ::read(0, to, chunk_size);
    if (n < 0) fail("hexlink_floor: cannot read standard input\n");
    if (n == 0) break;
    held += static_cast<size_t>(n);
  }

  if (total == 0) {
    if (::write(1, Output_bytes, 0) < 0) fail("hexlink_floor: cannot write\n");
  }
  size_t sent = 0;
  while (total > 0) {
    size_t chunk = total < chunk_size ? static_cast<size_t>(total) : chunk_size;
    // Successive places, every write inside the buffer.
    const uint8_t* from =
        memory ? Output_bytes + sent % (sizeof Output_bytes - chunk_size + 1) : Output_bytes;
    if (::write(1, from, chunk) < 0) fail("hexlink_floor: cannot write\n");
    total -= chunk;
    sent += chunk;
  }
  ::_exit(0);
}
