// Which documents form one image: a project file, `hexlink.project`, in
// the folder of the documents or one above it. Each image is laid out as
// hexlink-image lays out its labels files and listings; a document that no
// project names is laid out alone.
//
//   # the boot sector and its second stage, with the BIOS's addresses
//   image boot
//   labels bios.labels
//   listing boot.hex
//   listing stage2.hex
//   option -Wno-truncation
//
// One directive a line, its value the rest of the line (spaces and all);
// a line that begins with '#' and a blank line are passed over:
//   image NAME      begins an image (before the first, the lines describe
//                   one image named for the project's folder)
//   labels FILE     a labels file of the image, as -L gives one, in order
//   listing FILE    a listing of the image, in order
//   option OPTION   an option of the report: -Wno-NAME, -WNAME, -Werror,
//                   --max-errors=N
// A FILE is relative to the project file's folder. A document named by more
// than one image belongs to the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolchain/diagnostics.h"

namespace hexlink::lsp {

// The project file's name.
inline constexpr std::string_view Project_file_name = "hexlink.project";

struct project_input {
  std::string path;   // absolute, without "." and ".." parts
  std::string shown;  // as the project writes it: the input's name in diagnostics
  uint32_t line;      // of the project file, from 0
};

struct project_image {
  std::string name;
  uint32_t line = 0;  // of its `image` line, from 0
  std::vector<project_input> labels_files;
  std::vector<project_input> listings;
  diagnostic_options options;
};

// A line of the project file that cannot be taken, and why.
struct project_problem {
  uint32_t line;  // from 0
  std::string text;
};

struct project {
  std::string path;    // of the project file
  std::string folder;  // its folder
  std::vector<project_image> images;
  std::vector<project_problem> problems;
};

// The project that the file at `path`, holding `text`, describes.
project read_project(const std::string& path, std::string_view text);

// The nearest project file in `folder` or a folder above it, no higher
// than `top` when `top` holds `folder` (the workspace's root); none when
// there is none.
std::optional<std::string> find_project(const std::string& folder, const std::string& top);

// An absolute path without "." and ".." parts, from one relative to `folder`.
std::string joined_path(const std::string& folder, std::string_view path);
// The folder of an absolute path ("/" for a file at the root).
std::string folder_of(const std::string& path);

}  // namespace hexlink::lsp
