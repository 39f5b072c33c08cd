// The bundled example boots: boot.hex made into its 512-byte image in one
// command by hexlink-image, the same bytes as the labels pass and hexlink
// give with the hex read back, and the image booted in
// qemu-system-i386 with the first serial port written to a file and the
// isa-debug-exit device on port 0xf4. The boot sector writes its greeting to
// that port, then ends qemu through the device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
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
constexpr auto Qemu_limit = std::chrono::seconds(30);

struct boot_outcome {
  int status = 0;          // qemu's exit status, or -signal
  bool timed_out = false;  // the test ended qemu at Qemu_limit
  std::string serial;      // what the guest wrote to its first serial port
  std::string log;         // qemu's standard output and error
};

// Boots a raw disk image in qemu, headless, with no reboot: a guest that
// resets ends qemu with status 0.
boot_outcome boot(const std::string& qemu, const std::vector<uint8_t>& image) {
  char tmpl[] = "/tmp/hexlink-boot-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string dir = tmpl;
  const std::string image_path = dir + "/boot.img";
  const std::string serial_path = dir + "/serial.txt";
  const std::string log_path = dir + "/qemu.log";
  {
    std::ofstream f(image_path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  }
  std::vector<std::string> args = {qemu,
                                   "-display",
                                   "none",
                                   "-drive",
                                   "format=raw,file=" + image_path,
                                   "-serial",
                                   "file:" + serial_path,
                                   "-device",
                                   "isa-debug-exit,iobase=0xf4,iosize=0x04",
                                   "-no-reboot"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || log < 0) _exit(120);
    dup2(in, 0);
    dup2(log, 1);
    dup2(log, 2);
    close(in);
    close(log);
    execv(argv[0], argv.data());
    _exit(122);
  }

  boot_outcome b;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + Qemu_limit;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= deadline) {
      b.timed_out = true;
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  b.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  try {
    b.serial = read_file(serial_path);
  } catch (const std::exception&) {
  }
  try {
    b.log = read_file(log_path);
  } catch (const std::exception&) {
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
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
  ASSERT_FALSE(b.timed_out) << "qemu still ran after " << Qemu_limit.count()
                            << " s and was ended; serial port: \"" << escaped(b.serial)
                            << "\"; qemu: " << b.log;
  EXPECT_EQ(b.status, Debug_exit_status) << "qemu: " << b.log;
  // The greeting is the last the guest writes; whatever the BIOS may have
  // written comes before it.
  EXPECT_TRUE(b.serial.ends_with(Greeting)) << "serial port: \"" << escaped(b.serial) << "\"";
}

}  // namespace
}  // namespace hexlink::testing
