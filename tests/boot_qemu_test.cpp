// The bundled example boots: boot.hex made into its 512-byte image in one
// command by hexlink-image, the same bytes as the labels pass and hexlink
// give with the hex read back, and the image booted in
// qemu-system-i386 with the first serial port written to a file and the
// isa-debug-exit device on port 0xf4. The boot sector writes its greeting to
// that port, then ends qemu through the device.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/example.h"

namespace hexlink::testing {
namespace {

constexpr char Greeting[] = "Hello from the boot sector!\r\n";

// The boot sector writes 0x10 to the debug-exit port; qemu then exits with
// (0x10 << 1) | 1.
constexpr int Debug_exit_status = (0x10 << 1) | 1;

// How long qemu may run before the test ends it; the example ends it within
// a second or so.
constexpr int Qemu_limit_seconds = 30;

struct boot_outcome {
  int status = 0;          // qemu's exit status, or -signal
  bool timed_out = false;  // the test ended qemu at Qemu_limit_seconds
  std::string serial;      // what the guest wrote to its first serial port
  std::string log;         // qemu's standard output and error
};

// Boots a raw disk image in qemu, headless, with no reboot: a guest that
// resets ends qemu with status 0.
boot_outcome boot(const std::string& qemu, const std::vector<uint8_t>& image) {
  const scratch_dir dir;
  write_file(dir / "boot.img", std::string(image.begin(), image.end()));
  const bounded_outcome run = run_bounded(
      {qemu, "-display", "none", "-drive", "format=raw,file=boot.img", "-serial", "file:serial.txt",
       "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", "-no-reboot"},
      dir.path(), Qemu_limit_seconds);
  boot_outcome b{run.status, run.timed_out, {}, run.output};
  try {
    b.serial = read_file(dir / "serial.txt");
  } catch (const std::exception&) {
  }
  return b;
}

TEST(BootQemu, TheExampleGreetsOnTheSerialPortAndEndsThroughDebugExit) {
  const std::optional<std::string> qemu = find_on_path("qemu-system-i386");
  if (!qemu)
    GTEST_SKIP() << "qemu-system-i386 is not installed (Debian package qemu-system-x86), so the "
                    "example is not booted";

  const std::string listing = read_file(example_path("boot.hex"));
  const outcome made = run_image_command(listing);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  const std::vector<uint8_t> image(made.out.begin(), made.out.end());
  ASSERT_EQ(image.size(), 512u);
  ASSERT_EQ(image, two_pass_image(listing));

  const boot_outcome b = boot(*qemu, image);
  ASSERT_FALSE(b.timed_out) << "qemu still ran after " << Qemu_limit_seconds
                            << " s and was ended; serial port: \"" << escaped(b.serial)
                            << "\"; qemu: " << b.log;
  EXPECT_EQ(b.status, Debug_exit_status) << "qemu: " << b.log;
  // The greeting is the last the guest writes; whatever the BIOS may have
  // written comes before it.
  EXPECT_TRUE(b.serial.ends_with(Greeting)) << "serial port: \"" << escaped(b.serial) << "\"";
}

}  // namespace
}  // namespace hexlink::testing
