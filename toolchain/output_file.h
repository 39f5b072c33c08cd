// A file that the toolchain's programs write: replaced whole, or left as it
// was, and a set of them replaced together.
//
// A program that writes its result straight into the named file empties the
// old one first, and leaves half a file behind when a write fails part-way (a
// full disk, a file-size limit) or the run is interrupted; the next program
// of the chain then reads the half as if it were whole. So the bytes go to a
// temporary file instead, in the target's directory (so that the rename
// stays on one file system), and only once every byte is written does the
// temporary take the target's name, in one rename: a reader sees the old
// file or the new one, never a part.
//
// The temporary has no name while it is written (O_TMPFILE), so that no end
// of the run, not even SIGKILL or a crash of the machine, can leave it
// behind: at the commit it is linked in under a fresh hidden name beside the
// target and renamed over it. Where the file system makes no unnamed files
// (or /proc, through which one is linked, is missing), the temporary is
// named from the start; every signal whose default action ends the process
// and that a handler can catch (the list is Ending_signals, in the source)
// then removes it and ends the process as the signal would have. A signal
// that the process was started to ignore stays ignored. SIGKILL, and the
// faults of the program's own code (SIGSEGV, SIGILL, SIGFPE), leave a named
// temporary behind. The hidden name is ".NAME.XXXXXX", with NAME cut short
// (at a character) where the whole would not fit a directory entry.
//
// The target is where its symbolic links lead: each link's text is read
// against the link's own directory, through chains of links, and a link
// that leads nowhere yet creates the file it names. The link stays a link;
// the temporary lies beside the file at the end and replaces it. A target
// that is not a regular file (a terminal, /dev/null, a pipe; /dev/stdout
// when it is one of those) is written directly, as it is opened: there is
// nothing to replace there.
//
// The new file gets the permission bits of the file it replaces except
// set-user-ID and set-group-ID, which are never carried over, and its owner
// and group where the process may give them (otherwise it is the writer's);
// a new file gets those a plain creation would give (0666 less the umask).
//
// A file with more than one name (a hard link), or a regular file that no
// name leads to (/proc/self/fd/N of a deleted file), stays one file: it is
// replaced in place. Its new bytes are still written whole to a temporary
// first, so that a failed or interrupted run leaves it as it was; at the
// commit the space for them is reserved in the file where the file system
// can (so that a full disk or a quota is found before an old byte is
// touched), its set-ID bits are cleared, the bytes are copied over the old
// ones and the file is cut to their size. Every name then reads the new
// bytes, and the file keeps its owner, group and other permission bits. Such
// a replacement is not one step: a reader during the copy may see old and
// new bytes mixed, and a write that fails during it (an I/O error), SIGKILL
// or a crash of the machine then, leave them mixed.
//
// commit_all() replaces a set of files as one step, as far as the programs
// that share it can tell: every ending signal is held back while it runs, so
// that an interrupted run commits all of its files or none; every temporary
// is first given its hidden name, and a failure then leaves every target as
// it was; the copies in place come next, and the renames last. Runs that
// commit into the same directories at once are serialised (flock on each
// directory, taken in one order, held only for the commit and leaving
// nothing on disk), so that two runs into the same files leave all of one
// run's files, never a mix; where a directory cannot be opened for reading
// or its file system has no such locks, the commit goes on without. Only a
// rename that fails after the first (a target that has become a directory
// meanwhile) can leave a set half replaced. A file written directly is
// written as the run goes, not at the commit.
//
// Not synced: the rename guards against a failed or interrupted run, which
// is what the programs promise, not against a crash of the machine, and
// waiting for the disk would cost hexlink-image about half its time
// (bench/README.md has the figure). (A file system that orders a replacing rename after the
// data, as ext4 does by default, still keeps old or new.)
//
// Up to eight output_files at a time may hold a named temporary.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hexlink {

class output_file;

// What a commit did: error 0, or the negated error number of the first
// failure and the position in the set of the file it belongs to.
struct commit_result {
  int32_t error = 0;
  size_t index = 0;
};

// Replaces every open file of the set by what was written to it, as one
// step (see above); files that were never opened are passed over. Every
// file is closed afterwards, committed or, on a failure, discarded.
commit_result commit_all(std::span<output_file* const> files);

// Writes the pieces to the descriptor in order, as few writev(2) calls as
// they take (up to IOV_MAX pieces each): an image of many runs between its
// fills is one call, not two for every run. A short write goes on where it
// stopped. Returns 0, or the negated error number of the call that failed.
int32_t write_pieces(int fd, std::span<const std::string_view> pieces);

class output_file {
 public:
  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  // Discards what is not committed.
  ~output_file();

  // Starts writing the file `path`: finds the target, creates its temporary
  // (or opens a target that is written directly). Returns 0, or the negated
  // error number.
  int32_t open(const std::string& path);
  // Appends bytes, or pieces of bytes in order (write_pieces). Returns 0, or
  // the negated error number of the write that failed.
  int32_t write(std::string_view bytes);
  int32_t write(std::span<const std::string_view> pieces);
  // Commits this file alone: commit_all of a set of one. Returns 0, or the
  // negated error number, in which case the target is as it was.
  int32_t commit();
  // Removes the temporary; the target stays as it was.
  void discard();

 private:
  friend commit_result commit_all(std::span<output_file* const> files);
  enum class way : uint8_t { closed, direct, renamed, copied };

  int32_t create_temporary(mode_t mode, bool readable);

  way way_ = way::closed;
  int fd_ = -1;         // what write() writes: the temporary, or a direct target
  int dir_fd_ = -1;     // the target's directory: the temporary's, the hidden name's
  int target_fd_ = -1;  // copied: the target, open for writing
  dev_t dir_device_ = 0;
  ino_t dir_inode_ = 0;
  uint64_t size_ = 0;      // the bytes written
  std::string name_;       // the target's name in its directory
  std::string temporary_;  // the temporary's name, when it has one
  int slot_ = -1;          // where the signal handlers find a named temporary
};

}  // namespace hexlink
