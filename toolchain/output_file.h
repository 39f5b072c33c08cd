// A file that the toolchain's programs write: replaced whole, or left as it
// was.
//
// A program that writes its result straight into the named file empties the
// old one first, and leaves half a file behind when a write fails part-way (a
// full disk, a file-size limit) or the run is interrupted; the next program
// of the chain then reads the half as if it were whole. So the bytes go to a
// temporary file beside the target instead, in the same directory (so that
// the rename stays on one file system), named ".NAME.XXXXXX" and created
// exclusively. Only when every byte is written does the
// temporary get the target's name, in one rename: a reader sees the old file
// or the new one, never a part. On any failure, and when the run ends on
// SIGINT, SIGTERM or SIGHUP while the temporary exists, the temporary is
// removed and the target stays as it was (a signal then ends the process as
// it would have, its handler having removed the temporary). So it is on
// SIGBUS, which a mapped input (input_file.h) raises when another program
// cuts the file short while it is read.
//
// The new file gets the permission bits of the file it replaces, or, for a
// new file, those a plain creation would give (0666 less the umask). A target
// that exists and is not a regular file (a terminal, /dev/null, a pipe) is
// written in place: there is nothing to replace there.
//
// Up to eight output_files at a time may hold a temporary, all of which the
// signal handlers remove: a program that writes several files commits them
// only once all are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hexlink {

class output_file {
 public:
  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  // Discards what is not committed.
  ~output_file();

  // Starts writing the file `path`: creates its temporary (or opens a target
  // that is written in place). Returns 0, or the negated error number.
  int32_t open(const std::string& path);
  // Appends bytes. Returns 0, or the negated error number of the write that
  // failed.
  int32_t write(std::string_view bytes);
  // Makes what was written the file: syncs and closes the temporary and
  // renames it over the target. Returns 0, or the negated error number, in
  // which case the temporary is gone and the target untouched.
  int32_t commit();
  // Removes the temporary; the target stays as it was.
  void discard();

 private:
  int32_t fd_ = -1;
  bool in_place_ = false;  // a target that is not a regular file
  std::string path_;
  std::string temporary_;
  int slot_ = -1;  // where the signal handlers find the temporary's path
};

}  // namespace hexlink
