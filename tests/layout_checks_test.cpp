// The checks as functions and their texts as templates: findings.def's
// templates fill in as their arguments say, and the cheap pre-check of a
// reference, made of the checks' own conditions, passes exactly the
// references that the full checks find nothing in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolchain/diagnostics.h"
#include "toolchain/reference_checks.h"

namespace hexlink::testing {
namespace {

TEST(Messages, ArgumentsFillTheirPlacesAndThoseInQuotesAreQuoted) {
  EXPECT_EQ(message_text(message::duplicate_label, {{"name", "loop"}}),
            "label 'loop' is defined twice; rename or remove one of the two definitions");
  // A quoted argument is cut as quoted() cuts a word: its first 60 bytes
  // and "...".
  const std::string long_name(70, 'n');
  EXPECT_EQ(message_text(message::first_definition, {{"name", long_name}}),
            "'" + std::string(60, 'n') + "...' is first defined here");
  // An argument outside quotes is as it is; one not given is empty.
  EXPECT_EQ(message_text(message::other_references, {{"name", "x"}, {"where", "on line 3"}}),
            "'x' is also referred to on line 3");
  EXPECT_EQ(message_text(message::other_references, {{"name", "x"}}), "'x' is also referred to ");
  // A quote that closes no argument stays as it is.
  EXPECT_EQ(message_text(message::empty_name),
            "the definition ':' has an empty name; write the label's name before the ':'");
}

// Every template names its arguments in whole braces, so that every text
// filled in with any arguments has none left.
TEST(Messages, EveryTemplateFillsWithoutABraceLeft) {
  constexpr message All[] = {
#define HEXLINK_FINDING(name, level, option)
#define HEXLINK_MESSAGE(name, finding, text) message::name,
#include "toolchain/findings.def"
#undef HEXLINK_MESSAGE
#undef HEXLINK_FINDING
  };
  for (const message m : All) {
    const std::string_view t = template_of(m);
    message_args args;
    for (size_t open = t.find('{'); open != std::string_view::npos; open = t.find('{', open + 1)) {
      const size_t close = t.find('}', open);
      ASSERT_NE(close, std::string_view::npos) << t;
      args.push_back({t.substr(open + 1, close - open - 1), "v"});
    }
    const std::string text = message_text(m, args);
    EXPECT_EQ(text.find_first_of("{}"), std::string::npos) << text;
    EXPECT_FALSE(text.empty());
  }
}

// The pre-check and the full checks over a grid of references: every field
// and width, labels defined or not, with an address or without, near and
// far, narrow and wide. A reference passes the pre-check exactly when the
// full checks find nothing (a name defined nowhere checked as its first
// reference, which is the one reported).
TEST(ReferenceChecks, ThePreCheckPassesExactlyWhatTheChecksFindNothingIn) {
  const uint32_t end_of_line = 0x7c10;
  const uint32_t addresses[] = {0,          0x7c00,     0x7c8f,     0x7c90,    0x7b91,
                                0x7b90,     0xff,       0x100,      0xffff,    0x10000,
                                0xffffff80, 0xffffff7f, 0xffff8000, 0xffff7fff};
  int passing = 0, failing = 0;
  for (int32_t f = -1; f < Field_count; ++f) {
    const field written = f < 0 ? field::none : static_cast<field>(f);
    std::string metadata;
    if (f >= 0) metadata.append("/").append(Field_names[f]);
    for (const uint32_t counted : {1u, 2u, 4u}) {
      for (const int defined : {0, 1, 2}) {  // nowhere, without an address, with one
        for (const uint32_t address : addresses) {
          const std::string line = "eb x" + metadata;
          const auto* begin = reinterpret_cast<const uint8_t*>(line.data());
          reference r{};
          r.field_bits = static_cast<uint32_t>(written);
          r.counted = counted;
          r.end_of_line = end_of_line;
          r.size = static_cast<uint32_t>(line.size() - 3);
          const label target{"x", defined == 2 ? address : 0, defined == 2, 0, 1, 0};
          const label* to = defined == 0 ? nullptr : &target;
          const std::string_view word(line.data() + 3, line.size() - 3);
          const reference_view v{r, 0, word, "x", to, {0, 1, 3, r.size, begin}};
          const name_references first{0};
          const layout_inputs inputs{{"f.hex"}, {line}, 0};
          const bool passes = passes_reference_checks(r, to, to == nullptr ? 0 : target.address);
          const findings found = check_reference(v, to == nullptr ? &first : nullptr, inputs);
          EXPECT_EQ(passes, found.empty())
              << "x" << metadata << " counted " << counted << ", defined " << defined << " at "
              << address << ": " << (found.empty() ? "" : message_text(found[0].text));
          (passes ? passing : failing) += 1;
        }
      }
    }
  }
  EXPECT_GT(passing, 50);
  EXPECT_GT(failing, 50);
}

}  // namespace
}  // namespace hexlink::testing
