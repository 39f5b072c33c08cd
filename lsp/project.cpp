/*
 * Turns a project file's text into images with their inputs and options, and finds the project
 * file nearest to a folder. A bad line does not stop read_project: it records a problem with the
 * line's number and goes on, so the rest of the project still counts. Input paths go through
 * joined_path, so that "a.hex" and "./a.hex" compare equal. Paths are handled as text, without
 * asking the disk, except in find_project.
 */
#include "lsp/project.h"

#include <sys/stat.h>

#include <filesystem>

namespace hexlink::lsp {

namespace {

std::string_view trimmed(std::string_view s) {
  // The '\r' is stripped too, so lines that end in "\r\n" read the same.
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// An option of the report, as the toolchain's programs take it; the problem
// with it, or "".
std::string take_option(std::string_view option, diagnostic_options& options) {
  if (option == "-Werror") {
    options.warnings_are_errors = true;
    return {};
  }
  if (option == "-Wno-error") {
    options.warnings_are_errors = false;
    return {};
  }
  constexpr std::string_view Max_errors = "--max-errors=";
  if (option.starts_with(Max_errors)) {
    const std::string_view value = option.substr(Max_errors.size());
    uint32_t n = 0;
    // Nine digits at most: 999999999 fits in uint32_t, so n cannot overflow.
    bool good = !value.empty() && value.size() <= 9;
    for (char c : value) {
      good = good && c >= '0' && c <= '9';
      if (good) n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!good) return "the value of --max-errors is not a count of errors; write it like 20";
    options.max_errors = n;
    return {};
  }
  // An unknown name after "-Wno-" falls through to the message at the end; the test below keeps it
  // from being tried as a warning called "no-NAME".
  if (option.starts_with("-Wno-") && set_warning_option(option.substr(5), false, options))
    return {};
  if (option.starts_with("-W") && !option.starts_with("-Wno-") &&
      set_warning_option(option.substr(2), true, options)) {
    return {};
  }
  return "unknown option '" + std::string(option) +
         "'; a project takes -Wno-NAME, -WNAME, -Werror and --max-errors=N";
}

}  // namespace

std::string joined_path(const std::string& folder, std::string_view path) {
  std::filesystem::path p(path);
  if (p.is_relative()) p = std::filesystem::path(folder) / p;
  // Normalised as text, so symbolic links are not followed: "../q/a.hex" from "/p" gives
  // "/q/a.hex".
  return p.lexically_normal().string();
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

project read_project(const std::string& path, std::string_view text) {
  project p;
  p.path = path;
  p.folder = folder_of(path);
  // The image that a line belongs to, made on the spot when no image line came before. The
  // reference holds until images grows again, so it is asked for anew on each line.
  const auto current = [&](uint32_t line) -> project_image& {
    if (p.images.empty()) {
      const std::string folder = std::filesystem::path(p.folder).filename().string();
      p.images.push_back({folder.empty() ? "image" : folder, line, {}, {}, {}});
    }
    return p.images.back();
  };
  uint32_t number = 0;
  // The <= lets an empty text, or one that ends in a newline, give a last empty line, which is
  // passed over; begin then stands past size and the loop ends.
  for (size_t begin = 0; begin <= text.size(); ++number) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmed(text.substr(begin, end - begin));
    begin = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const size_t space = line.find_first_of(" \t");
    const std::string_view directive = line.substr(0, space);
    const std::string_view value =
        space == std::string_view::npos ? std::string_view{} : trimmed(line.substr(space));
    if (directive != "image" && directive != "labels" && directive != "listing" &&
        directive != "option") {
      p.problems.push_back({number, "unknown directive '" + std::string(directive) +
                                        "'; a project's lines are image, labels, listing "
                                        "and option"});
      continue;
    }
    if (value.empty()) {
      std::string text(directive);
      p.problems.push_back({number, "'" + text + "' needs a value"});
      continue;
    }
    if (directive == "image") {
      p.images.push_back({std::string(value), number, {}, {}, {}});
      continue;
    }
    project_image& image = current(number);
    if (directive == "option") {
      if (std::string problem = take_option(value, image.options); !problem.empty())
        p.problems.push_back({number, std::move(problem)});
      continue;
    }
    project_input input{joined_path(p.folder, value), std::string(value), number};
    bool twice = false;
    // Both lists are searched, so a file cannot be a labels file and a listing of the same image.
    for (const auto* list : {&image.labels_files, &image.listings}) {
      for (const project_input& other : *list) twice = twice || other.path == input.path;
    }
    if (twice) {
      std::string text = "'";
      text += input.shown;
      text += "' is named twice in image '" + image.name + "'";
      p.problems.push_back({number, std::move(text)});
      continue;
    }
    (directive == "labels" ? image.labels_files : image.listings).push_back(std::move(input));
  }
  // Known only once the whole text is read, so these problems come after the others, whatever
  // their line.
  for (const project_image& image : p.images) {
    if (image.listings.empty() && image.labels_files.empty())
      p.problems.push_back({image.line, "image '" + image.name + "' names no file"});
  }
  return p;
}

std::optional<std::string> find_project(const std::string& folder, const std::string& top) {
  // The added "/" keeps "/work2" from counting as inside "/work". When top does not hold folder,
  // the search goes up to the root.
  const bool bounded =
      !top.empty() && (folder == top || folder.starts_with(top + "/") || top == "/");
  std::string at = folder;
  for (;;) {
    const std::string candidate =
        (at == "/" ? std::string() : at) + "/" + std::string(Project_file_name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    // Tested after the look at this folder, so top itself is searched as well.
    if (at == "/" || (bounded && at == top)) return std::nullopt;
    at = folder_of(at);
  }
}

}  // namespace hexlink::lsp
