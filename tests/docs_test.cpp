// The documentation of the messages: the README's message table and the
// manual page's DIAGNOSTICS list the same messages, and every message a golden
// case of a normal run ends with is one of them; for hexlink-image, every
// message of its own that a golden case shows is in the README's tables, and
// each its manual names is one of those. The manual pages read are the ones
// the build made from docs/*.in and installs. The version: the project's
// (CMakeLists.txt), in the programs' --version and in the manuals. The
// manuals' OPTIONS: the options of the table the programs read their
// command lines with (programs/options.def). And the
// listings of hexlink-listing(5)'s examples, which the programs take as they
// are.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "programs/options.h"
#include "tests/support/child.h"
#include "tests/support/example.h"
#include "tests/support/values.h"

namespace hexlink::testing {
namespace {

namespace fs = std::filesystem;

const fs::path Root = HEXLINK_SOURCE_DIR;
const fs::path Manuals = HEXLINK_MANUAL_DIR;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The first column of the table under "### Messages": the text in backticks.
std::set<std::string> readme_messages() {
  std::set<std::string> out;
  bool in_section = false;
  for (const std::string& line : lines_of(read_file((Root / "README.md").string()))) {
    if (line.starts_with("#")) in_section = line == "### Messages";
    if (!in_section || !line.starts_with("| `")) continue;
    out.insert(line.substr(3, line.find("` |") - 3));
  }
  return out;
}

// One troff font line (.B, .BI, .IB) as the text it prints: its arguments
// joined, each stripped of its quotes, a doubled quote printing one.
std::string troff_text(const std::string& line) {
  std::string args = line.substr(line.find(' ') + 1);
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < args.size(); ++i) {
    char c = args[i];
    if (c == '"' && i + 1 < args.size() && args[i + 1] == '"') {
      out += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted && line.starts_with(".B ")) {
      out += ' ';  // .B prints its arguments with spaces between
    } else if (c != ' ' || quoted) {
      out += c;
    }
  }
  return out;
}

// The tags of the DIAGNOSTICS section: the line after each .TP or .TQ.
std::set<std::string> manual_messages(const std::string& page = "hexlink.1") {
  std::set<std::string> out;
  const auto lines = lines_of(read_file((Manuals / page).string()));
  bool in_section = false;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].starts_with(".SH")) in_section = lines[i] == ".SH DIAGNOSTICS";
    if (in_section && (lines[i] == ".TP" || lines[i] == ".TQ"))
      out.insert(troff_text(lines[i + 1]));
  }
  return out;
}

TEST(Docs, TheReadmeAndTheManualListTheSameMessages) {
  const auto readme = readme_messages();
  const auto manual = manual_messages();
  EXPECT_GE(readme.size(), 17u);
  for (const auto& m : readme) EXPECT_TRUE(manual.count(m)) << "not in the manual: " << m;
  for (const auto& m : manual) EXPECT_TRUE(readme.count(m)) << "not in the README: " << m;
}

// A documented message with its placeholders (NAME, WORD, XXXXXXXX) matches
// the text a run wrote.
bool matches(const std::string& pattern, const std::string& text) {
  for (const std::string placeholder : {"NAME", "WORD", "XXXXXXXX"}) {
    auto at = pattern.find(placeholder);
    if (at == std::string::npos) continue;
    const std::string before = pattern.substr(0, at);
    const std::string after = pattern.substr(at + placeholder.size());
    return text.size() > before.size() + after.size() && text.starts_with(before) &&
           text.ends_with(after);
  }
  return pattern == text;
}

TEST(Docs, EveryGoldenMessageIsDocumented) {
  const auto readme = readme_messages();
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(Root / "tests" / "golden")) {
    const fs::path args = entry.path() / "args";
    if (fs::exists(args) && read_file(args.string()).starts_with("test")) continue;
    std::string err = read_file((entry.path() / "expected_stderr").string());
    if (err.empty()) continue;
    if (err.ends_with("\n")) err.pop_back();
    bool found = false;
    for (const auto& m : readme) found = found || matches(m, err);
    EXPECT_TRUE(found) << entry.path().filename() << " ends with an undocumented message: " << err;
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

// The first column of the message tables of the README's hexlink-image
// section.
std::set<std::string> readme_image_messages() {
  std::set<std::string> out;
  bool in_section = false;
  for (const std::string& line : lines_of(read_file((Root / "README.md").string()))) {
    if (line.starts_with("## ")) in_section = line.ends_with(": hexlink-image");
    if (!in_section || !line.starts_with("| `") || line.find("` | ") == std::string::npos) continue;
    out.insert(line.substr(3, line.find("` | ") - 3));
  }
  return out;
}

// A documented message of hexlink-image matches a text: its placeholders
// (FILE, WORD, N, ...), whole words in capitals, stand for any text of at
// least one byte; everything else must be there as it is.
bool matches_image_message(const std::string& pattern, const std::string& text) {
  static const std::set<std::string> placeholders{
      "FILE",  "LINE",  "WORD",   "WORDS",    "NAME", "ARG", "OPTION", "SIZE", "REASON", "WHAT",
      "FIELD", "BYTES", "OPCODE", "XXXXXXXX", "XXXX", "XX",  "N",      "M",    "K"};
  // The literal pieces between the placeholders.
  std::vector<std::string> pieces{""};
  for (size_t i = 0; i < pattern.size();) {
    size_t j = i;
    while (j < pattern.size() && std::isupper(static_cast<unsigned char>(pattern[j]))) ++j;
    // A placeholder of hex digits may follow "0x".
    const bool word_start = i == 0 || !std::isalnum(static_cast<unsigned char>(pattern[i - 1])) ||
                            (i >= 2 && pattern.compare(i - 2, 2, "0x") == 0);
    const bool word_end =
        j == pattern.size() || !std::isalnum(static_cast<unsigned char>(pattern[j]));
    if (j > i && word_start && word_end && placeholders.count(pattern.substr(i, j - i))) {
      pieces.emplace_back();
      i = j;
    } else {
      pieces.back() += pattern[i++];
    }
  }
  if (pieces.size() == 1) return text == pieces[0];
  if (!text.starts_with(pieces.front()) || !text.ends_with(pieces.back())) return false;
  size_t at = pieces.front().size();
  const size_t last = text.size() - pieces.back().size();
  for (size_t k = 1; k + 1 < pieces.size(); ++k) {
    const size_t found = text.find(pieces[k], at + 1);
    if (found == std::string::npos || found + pieces[k].size() > last) return false;
    at = found + pieces[k].size();
  }
  return last >= at + 1;
}

TEST(Docs, TheImageMessagesOfTheGoldenCasesAreDocumented) {
  const auto readme = readme_image_messages();
  EXPECT_GE(readme.size(), 15u);
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(Root / "tests" / "golden-image")) {
    for (const std::string& line :
         lines_of(read_file((entry.path() / "expected_stderr").string()))) {
      // The program's own messages; the checks it shares with
      // hexlink-labels are documented there.
      const bool own = (line.starts_with("hexlink-image: ") &&
                        !line.starts_with("Try 'hexlink-image --help'")) ||
                       line.find("' is not a byte: ") != std::string::npos;
      if (!own) continue;
      bool found = false;
      for (const auto& m : readme) found = found || matches_image_message(m, line);
      EXPECT_TRUE(found) << entry.path().filename() << " shows an undocumented message: " << line;
      ++checked;
    }
  }
  EXPECT_GT(checked, 10);
}

// The manual's DIAGNOSTICS name the messages by their beginnings.
TEST(Docs, TheImageManualsMessagesAreTheReadmes) {
  const auto readme = readme_image_messages();
  const auto manual = manual_messages("hexlink-image.1");
  EXPECT_GE(manual.size(), 3u);
  for (std::string m : manual) {
    for (auto at = m.find("\\-"); at != std::string::npos; at = m.find("\\-")) m.erase(at, 1);
    if (m.ends_with("...")) m.resize(m.size() - 3);
    bool found = false;
    for (const auto& r : readme) found = found || r.find(m) != std::string::npos;
    EXPECT_TRUE(found) << "not in the README: " << m;
  }
}

// The labels pass's messages in the README: the first column of each table
// of "### Checks" whose heading begins "| message", with the option of a
// warning (its second column in the warnings' table; empty for the others).
std::map<std::string, std::string> readme_labels_messages() {
  std::map<std::string, std::string> out;
  bool in_section = false, in_table = false, with_option = false;
  for (const std::string& line : lines_of(read_file((Root / "README.md").string()))) {
    if (line.starts_with("#")) in_section = line == "### Checks";
    if (!in_section) continue;
    if (line.starts_with("| message")) {
      in_table = true;
      with_option = line.find("| option |") != std::string::npos;
      continue;
    }
    if (!line.starts_with("|")) in_table = false;
    if (!in_table || !line.starts_with("| `")) continue;
    const size_t end = line.find("` | ");
    std::string option;
    if (with_option) {
      const size_t from = line.find("`-W", end);
      option = line.substr(from + 3, line.find('`', from + 1) - from - 3);
    }
    out[line.substr(3, end - 3)] = option;
  }
  return out;
}

// The manual's DIAGNOSTICS tags with the text of their paragraphs, but those
// of "Other messages", the program's own: troff's escapes of a minus gone,
// a tag that ends "..." as the beginning it is.
std::vector<std::pair<std::string, std::string>> manual_diagnostics(const std::string& page) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto lines = lines_of(read_file((Manuals / page).string()));
  auto plain = [](std::string t) {
    for (auto at = t.find("\\-"); at != std::string::npos; at = t.find("\\-")) t.erase(at, 1);
    return t;
  };
  bool in_section = false;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].starts_with(".SH")) in_section = lines[i] == ".SH DIAGNOSTICS";
    if (lines[i] == ".SS Other messages") in_section = false;
    if (!in_section || (lines[i] != ".TP" && lines[i] != ".TQ")) continue;
    std::string tag = plain(troff_text(lines[i + 1]));
    if (tag.ends_with("...")) tag.resize(tag.size() - 3);
    std::string paragraph;
    for (size_t k = i + 2; k < lines.size() && !lines[k].starts_with(".TP") &&
                           !lines[k].starts_with(".S") && !lines[k].starts_with(".TQ");
         ++k)
      paragraph += plain(lines[k]) + "\n";
    out.emplace_back(tag, paragraph);
  }
  return out;
}

// Every message of the labels pass in the README is in its manual, where a
// warning's paragraph names its option; every message the manual lists is
// one of the README's.
TEST(Docs, TheLabelsManualAndTheReadmeListTheSameMessages) {
  const auto readme = readme_labels_messages();
  const auto manual = manual_diagnostics("hexlink-labels.1");
  EXPECT_GE(readme.size(), 35u);
  for (const auto& [message, option] : readme) {
    bool found = false;
    for (const auto& [tag, paragraph] : manual) {
      if (!message.starts_with(tag)) continue;
      found = true;
      if (!option.empty()) {
        EXPECT_NE(paragraph.find("-W" + option), std::string::npos)
            << "the manual does not name -W" << option << " for: " << message;
      }
    }
    EXPECT_TRUE(found) << "not in the manual: " << message;
  }
  for (const auto& [tag, paragraph] : manual) {
    bool found = false;
    for (const auto& entry : readme) found = found || entry.first.starts_with(tag);
    EXPECT_TRUE(found) << "not in the README: " << tag;
  }
}

// A diagnostic's text matches a documented message when the message matches
// the whole text, or the text up to a hint that follows it ("; ...",
// " (...", ", or ..."); a count of one, in the singular in the text, stands
// for the plural of the message ("1 byte" for "N bytes").
bool documents(const std::string& pattern, const std::string& text) {
  std::string plural;
  for (size_t i = 0; i < text.size(); ++i) {
    plural += text[i];
    for (const std::string_view one : {"1 byte", "1 error", "1 warning"}) {
      const size_t start = i + 1 - std::min(i + 1, one.size());
      const bool ends_here = i + 1 >= one.size() && text.compare(start, one.size(), one) == 0;
      const bool alone =
          ends_here && (start == 0 || !std::isalnum(static_cast<unsigned char>(text[start - 1]))) &&
          (i + 1 == text.size() || !std::isalnum(static_cast<unsigned char>(text[i + 1])));
      if (alone) plural += 's';
    }
  }
  for (const std::string& t : {text, plural}) {
    if (matches_image_message(pattern, t)) return true;
    for (size_t at = 0; (at = t.find_first_of(";(,", at + 1)) != std::string::npos;) {
      const size_t end = t[at] == '(' ? at - 1 : at;
      if (end > 0 && matches_image_message(pattern, t.substr(0, end))) return true;
    }
  }
  return false;
}

// Every diagnostic the golden cases of the labels pass show (the first line
// of each, after its place and severity) is documented in the README, a
// warning with the option it names.
TEST(Docs, EveryGoldenLabelsDiagnosticIsDocumented) {
  const auto readme = readme_labels_messages();
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(Root / "tests" / "golden-labels")) {
    for (std::string line : lines_of(read_file((entry.path() / "expected_stderr").string()))) {
      // Colours, when a case asks for them, are not part of the text.
      for (size_t at; (at = line.find("\33[")) != std::string::npos;)
        line.erase(at, line.find('K', at) - at + 1);
      size_t at = std::string::npos;
      for (const char* severity : {": error: ", ": warning: ", ": note: "})
        if (const size_t found = line.find(severity); found < at)
          at = found + std::strlen(severity);
      if (at == std::string::npos || line.starts_with(" ")) continue;
      std::string text = line.substr(at);
      std::string option;
      if (text.ends_with("]")) {
        const size_t open = text.rfind(" [-W");
        ASSERT_NE(open, std::string::npos) << line;
        option = text.substr(open + 4, text.size() - open - 5);
        if (option.starts_with("error=")) option = option.substr(6);
        text.resize(open);
      }
      bool found = false;
      for (const auto& [message, documented_option] : readme) {
        if (!documents(message, text)) continue;
        found = true;
        EXPECT_EQ(documented_option, option) << entry.path().filename() << ": " << line;
      }
      EXPECT_TRUE(found) << entry.path().filename()
                         << " shows an undocumented diagnostic: " << text;
      ++checked;
    }
  }
  EXPECT_GT(checked, 60);
}

// The labels pass's own messages in the README: the first column of the
// table under "### Other messages".
std::set<std::string> readme_labels_own_messages() {
  std::set<std::string> out;
  bool in_section = false;
  for (const std::string& line : lines_of(read_file((Root / "README.md").string()))) {
    if (line.starts_with("#")) in_section = line == "### Other messages";
    if (!in_section || !line.starts_with("| `") || line.find("` | ") == std::string::npos) continue;
    out.insert(line.substr(3, line.find("` | ") - 3));
  }
  return out;
}

// Every message of its own that a golden case of the labels pass shows is in
// the README's table, and the table and the manual's "Other messages" list
// the same messages.
TEST(Docs, TheLabelsPassOwnMessagesAreDocumented) {
  const auto readme = readme_labels_own_messages();
  EXPECT_GE(readme.size(), 13u);
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(Root / "tests" / "golden-labels")) {
    for (const std::string& line :
         lines_of(read_file((entry.path() / "expected_stderr").string()))) {
      // A diagnostic about the run (a note that counts what was not shown)
      // is one of the checks', documented there.
      if (!line.starts_with("hexlink-labels: ") || line.starts_with("hexlink-labels: note: "))
        continue;
      bool found = false;
      for (const auto& m : readme) found = found || matches_image_message(m, line);
      EXPECT_TRUE(found) << entry.path().filename() << " shows an undocumented message: " << line;
      ++checked;
    }
  }
  EXPECT_GE(checked, 8);

  std::set<std::string> manual;
  const auto lines = lines_of(read_file((Manuals / "hexlink-labels.1").string()));
  bool in_section = false;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].starts_with(".S")) in_section = lines[i] == ".SS Other messages";
    if (!in_section || (lines[i] != ".TP" && lines[i] != ".TQ")) continue;
    std::string tag = troff_text(lines[i + 1]);
    for (auto at = tag.find("\\-"); at != std::string::npos; at = tag.find("\\-")) tag.erase(at, 1);
    manual.insert("hexlink-labels: " + tag);
  }
  EXPECT_EQ(manual, readme);
}

// The options a manual's OPTIONS section lists, each tag as its first word
// in lowercase ("-o", "--max-errors=n", "--color[=when]"): troff's escapes
// of a minus and its font changes gone.
std::set<std::string> manual_options(const std::string& page) {
  std::set<std::string> out;
  const auto lines = lines_of(read_file((Manuals / page).string()));
  bool in_section = false;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].starts_with(".SH")) in_section = lines[i] == ".SH OPTIONS";
    if (!in_section || (lines[i] != ".TP" && lines[i] != ".TQ")) continue;
    std::string tag = troff_text(lines[i + 1]);
    for (const std::string escape : {"\\fR", "\\fP", "\\fI", "\\fB"})
      for (auto at = tag.find(escape); at != std::string::npos; at = tag.find(escape))
        tag.erase(at, escape.size());
    for (auto at = tag.find("\\-"); at != std::string::npos; at = tag.find("\\-")) tag.erase(at, 1);
    tag = tag.substr(0, tag.find_first_of(" ,"));
    for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.insert(tag);
  }
  return out;
}

// The options the table (programs/options.def) gives a program, each as the
// first word of its synopsis in --help, in lowercase.
std::set<std::string> table_options(toolchain_program program) {
  std::set<std::string> out;
  for (const option_row& row : Options) {
    if (!row.taken_by(program)) continue;
    std::string word(row.synopsis.substr(0, row.synopsis.find(' ')));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.insert(word);
  }
  return out;
}

// Each manual's OPTIONS are the options the table gives its program, no
// more and no fewer; the table is where parsing and --help come from.
TEST(Docs, TheManualsOptionsAreTheTables) {
  EXPECT_EQ(manual_options("hexlink-labels.1"), table_options(toolchain_program::labels));
  EXPECT_EQ(manual_options("hexlink-image.1"), table_options(toolchain_program::image));
  EXPECT_GE(table_options(toolchain_program::image).size(), 14u);
}

// The texts of toolchain/findings.def: each message's name, the finding it
// belongs to, and its template.
struct template_row {
  std::string_view name;
  std::string_view finding;
  std::string_view text;
  bool piece;  // a part of another text, not a text of its own
};
constexpr template_row Templates[] = {
#define HEXLINK_FINDING(name, level, option)
#define HEXLINK_MESSAGE(name, finding, text) {#name, #finding, text, false},
#define HEXLINK_PIECE(name, finding, text) {#name, #finding, text, true},
#include "toolchain/findings.def"
#undef HEXLINK_PIECE
#undef HEXLINK_MESSAGE
#undef HEXLINK_FINDING
};

// A template's literal pieces: the text between its arguments, in order.
std::vector<std::string> pieces_of(std::string_view t) {
  std::vector<std::string> pieces{""};
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '{') {
      i = t.find('}', i);
      pieces.emplace_back();
    } else {
      pieces.back() += t[i];
    }
  }
  return pieces;
}

// Whether the pieces stand in a text in their order, the first at its start
// when `anchored`.
bool holds_in_order(std::string_view text, const std::vector<std::string>& pieces, bool anchored) {
  size_t at = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (pieces[k].empty()) continue;
    const size_t found = text.find(pieces[k], at);
    if (found == std::string_view::npos || (anchored && k == 0 && found != 0)) return false;
    at = found + pieces[k].size();
  }
  return true;
}

// The rows of the README's tables of the toolchain's checks, message and
// cause: where every text of a finding, and every piece a check puts into
// one, is told.
std::vector<std::string> readme_check_rows() {
  std::vector<std::string> out;
  bool in_section = false;
  for (const std::string& line : lines_of(read_file((Root / "README.md").string()))) {
    if (line.starts_with("#"))
      in_section = line == "### Checks" || line == "### Checks of the image";
    if (in_section && line.starts_with("| `")) out.push_back(line);
  }
  return out;
}

// Every text of findings.def is told in the README: its literal pieces, in
// order, in one row of the tables of the checks. (The pieces a check puts
// into a text are told in the rows' causes in words of their own.)
TEST(Docs, EveryTemplateOfTheFindingsIsInTheReadme) {
  const auto rows = readme_check_rows();
  EXPECT_GE(rows.size(), 40u);
  for (const template_row& t : Templates) {
    if (t.piece) continue;
    const auto pieces = pieces_of(t.text);
    bool found = false;
    for (const std::string& row : rows) found = found || holds_in_order(row, pieces, false);
    EXPECT_TRUE(found) << "findings.def's " << t.name << " is not in the README: " << t.text;
  }
}

// Every message of the README's tables of the checks is a template of
// findings.def: a finding's own text, or a variant of it, begins the
// message, and its pieces follow in order. (The manuals' DIAGNOSTICS are
// held against these tables above.)
TEST(Docs, EveryDocumentedCheckIsATemplateOfTheFindings) {
  std::vector<std::string> messages;
  for (const auto& [message, option] : readme_labels_messages()) messages.push_back(message);
  for (const std::string& m : readme_image_messages()) {
    // The image's own checks, after their place and severity.
    for (const std::string_view severity : {"error: ", "warning: "}) {
      const size_t at = m.find(severity);
      if (at == std::string::npos) continue;
      const size_t from = at + severity.size();
      messages.push_back(m.substr(from, m.find(" [-W", from) - from));
    }
  }
  EXPECT_GE(messages.size(), 35u);
  for (const std::string& m : messages) {
    // The report's own last line, which counts the rest.
    if (m.find("not shown, after the first") != std::string::npos) continue;
    bool found = false;
    for (const template_row& t : Templates) {
      const auto pieces = pieces_of(t.text);
      found = found || (!t.piece && holds_in_order(m, pieces, true));
    }
    EXPECT_TRUE(found) << "no template of findings.def says: " << m;
  }
}

// The version is set once, in CMakeLists.txt: the programs print it and the
// manuals' title lines carry it, filled in from their templates.
TEST(Version, IsTheProjectsInTheProgramsAndTheManuals) {
  for (const auto& [binary, name] : {std::pair{HEXLINK_LABELS_BINARY, "hexlink-labels"},
                                     std::pair{HEXLINK_IMAGE_BINARY, "hexlink-image"},
                                     std::pair{HEXLINK_LSP_BINARY, "hexlink-lsp"}}) {
    run_options o;
    o.binary = binary;
    o.args = {"--version"};
    expect_outcome(run_hexlink(o), std::string(name) + " " HEXLINK_PROJECT_VERSION "\n", "", 0);
  }
  for (const std::string page :
       {"hexlink.1", "hexlink-labels.1", "hexlink-image.1", "hexlink-lsp.1", "hexlink-listing.5"}) {
    SCOPED_TRACE(page);
    const auto made = lines_of(read_file((Manuals / page).string()));
    const auto from = lines_of(read_file((Root / "docs" / (page + ".in")).string()));
    ASSERT_FALSE(made.empty());
    ASSERT_FALSE(from.empty());
    EXPECT_TRUE(made[0].starts_with(".TH ")) << made[0];
    EXPECT_NE(made[0].find(" \"hexlink " HEXLINK_PROJECT_VERSION "\" "), std::string::npos)
        << made[0];
    EXPECT_NE(from[0].find(" \"hexlink @PROJECT_VERSION@\" "), std::string::npos) << from[0];
  }
}

// The text a line of a display prints: the escapes a listing needs (\- for
// a minus, \e for a backslash, \& for nothing) replaced; any other escape
// fails the test, so that no listing reads differently from what it prints.
std::string display_text(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (next == '-')
      out += '-';
    else if (next == 'e')
      out += '\\';
    else if (next != '&')
      ADD_FAILURE() << "an escape the test does not read: " << line;
    ++i;
  }
  return out;
}

// The displays (.EX to .EE) of a page's EXAMPLE or EXAMPLES sections, each
// as the text it prints.
std::vector<std::string> example_displays(const std::string& page) {
  std::vector<std::string> out;
  bool in_section = false;
  bool in_display = false;
  for (const std::string& line : lines_of(read_file((Manuals / page).string()))) {
    if (line.starts_with(".SH")) {
      in_section = line == ".SH EXAMPLE" || line == ".SH EXAMPLES";
    } else if (in_section && line == ".EX") {
      in_display = true;
      out.emplace_back();
    } else if (in_display && line == ".EE") {
      in_display = false;
    } else if (in_display && !line.starts_with(".\\\"")) {
      EXPECT_FALSE(line.starts_with(".") || line.starts_with("'"))
          << "a request in a listing: " << line;
      out.back() += display_text(line) + "\n";
    }
  }
  EXPECT_FALSE(in_display) << page << ": an .EX without its .EE";
  return out;
}

// Every listing of the listing format's examples is a whole boot sector that
// the three programs take as it is: the labels pass and hexlink-image say
// nothing, hexlink converts it to the same image, and the labels are where
// examples/boot/layout.py, apart from the toolchain's code, puts them.
TEST(Docs, TheListingManualsExamplesMakeBootSectorsWithoutADiagnostic) {
  const auto listings = example_displays("hexlink-listing.5");
  EXPECT_GE(listings.size(), 1u);
  for (size_t i = 0; i < listings.size(); ++i) {
    SCOPED_TRACE("the example's listing " + std::to_string(i + 1));
    const std::string& listing = listings[i];
    const outcome labels = run_labels_pass(listing);
    EXPECT_EQ(labels.status, 0);
    EXPECT_EQ(labels.err, "");
    const outcome layout = run_layout(listing);
    EXPECT_EQ(layout.status, 0) << layout.err;
    EXPECT_EQ(layout.out, labels.out);
    const outcome made = run_image_command(listing);
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.err, "");
    const std::vector<uint8_t> image(made.out.begin(), made.out.end());
    ASSERT_EQ(image.size(), 512u);
    EXPECT_EQ(image[510], 0x55);
    EXPECT_EQ(image[511], 0xaa);
    EXPECT_EQ(image, two_pass_image(listing));
  }
}

// The README's `sh` blocks, each the text between its fences.
std::vector<std::string> readme_commands() {
  std::vector<std::string> out;
  bool in_block = false;
  for (const std::string& line : lines_of(read_file((Root / "README.md").string()))) {
    if (!in_block && line == "```sh") {
      in_block = true;
      out.emplace_back();
    } else if (in_block && line == "```") {
      in_block = false;
    } else if (in_block) {
      out.back() += line + "\n";
    }
  }
  EXPECT_FALSE(in_block) << "a ```sh block without its end";
  return out;
}

// Whether a program is on the PATH.
bool installed(const std::string& program) {
  run_options o;
  o.binary = "/bin/sh";
  o.args = {"-c", "command -v " + program};
  return run_hexlink(o).status == 0;
}

// The README's commands as they are written, in order, in one scratch
// directory that holds a copy of examples/ and, in build/, the programs
// under test and their manuals, where the default preset's build puts
// them. The builds themselves (a block's `cmake ...` before its `&&`) are
// what the suite is part of, and are not run again; what a block runs after
// its build is. Each block must end with status 0, but qemu's, which ends
// with the boot sector's own status 33; it runs where qemu is installed.
// Then every build/docs/ path the README names is a manual the build made.
TEST(Docs, TheReadmesCommandsRunAsTheyAreWritten) {
  const scratch_dir dir;
  fs::create_directory(dir / "build");
  for (const auto& [name, binary] :
       {std::pair{"hexlink", HEXLINK_BINARY}, std::pair{"hexlink-labels", HEXLINK_LABELS_BINARY},
        std::pair{"hexlink-image", HEXLINK_IMAGE_BINARY}})
    fs::create_symlink(binary, dir / "build/" + name);
  fs::create_directory_symlink(Manuals, dir / "build/docs");
  fs::copy(Root / "examples", dir / "examples", fs::copy_options::recursive);
  const bool qemu = installed("qemu-system-i386");
  size_t ran = 0;
  for (const std::string& block : readme_commands()) {
    SCOPED_TRACE(block);
    // A build is the suite's own; what a block runs after it, it runs.
    std::string commands = block;
    if (commands.starts_with("cmake ")) {
      const size_t then = commands.find(" && ");
      if (then == std::string::npos) continue;
      commands.erase(0, then + 4);
    }
    const bool boots = block.find("qemu-system-i386") != std::string::npos;
    if (boots && !qemu) continue;
    run_options o;
    o.binary = "/bin/bash";
    o.args = {"-c", "cd '" + dir.path() + "' && " + commands};
    const outcome r = run_hexlink(o);
    EXPECT_EQ(r.status, boots ? 33 : 0) << ::testing::PrintToString(r);
    if (boots) {
      EXPECT_NE(r.out.find("Hello"), std::string::npos) << r.out;
    }
    ++ran;
  }
  EXPECT_GE(ran, qemu ? 4u : 3u);
  // Nothing was written among the project's files.
  EXPECT_EQ(entries_in(dir / "examples"), entries_in((Root / "examples").string()));
  const std::string readme = read_file((Root / "README.md").string());
  size_t manuals = 0;
  for (size_t at = 0; (at = readme.find("build/docs/", at)) != std::string::npos; ++manuals) {
    const size_t end = readme.find_first_of("` )", at);
    const std::string path = readme.substr(at, end - at);
    at = end;
    EXPECT_TRUE(fs::exists(fs::path(dir / path))) << "the README names " << path;
  }
  EXPECT_GE(manuals, 4u);
}

}  // namespace
}  // namespace hexlink::testing
