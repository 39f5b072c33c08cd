// The toolchain's index of label names: every name added is found with its
// label whatever the hash, and names chosen to share a probe chain under the
// hash before it was keyed spread out under the filter's keyed hash.
#include "toolchain/name_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/colliding_names.h"
#include "toolchain/parallel.h"

namespace hexlink::testing {
namespace {

using hash_function = uint32_t (*)(std::string_view);

uint32_t keyed(std::string_view s) {
  return name_index::hash_of(s);
}
uint32_t unkeyed(std::string_view s) {
  return unkeyed_label_hash(reinterpret_cast<const uint8_t*>(s.data()),
                            static_cast<uint32_t>(s.size()));
}

// Adds the names (each twice: the second keeps the first's label), reserved
// for as the toolchain reserves, or grown one by one.
name_index index_of(const std::vector<std::string>& names, hash_function hash, bool reserved) {
  name_index index;
  if (reserved) index.reserve(names.size(), names.size() * 16);
  for (size_t i = 0; i < names.size(); ++i) {
    bool added = false;
    EXPECT_EQ(index.add(names[i], hash(names[i]), added), i);
    EXPECT_TRUE(added);
    EXPECT_EQ(index.add(names[i], hash(names[i]), added), i);
    EXPECT_FALSE(added);
  }
  return index;
}

void expect_all_found(const name_index& index, const std::vector<std::string>& names,
                      hash_function hash) {
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(index.find(names[i], hash(names[i])), i) << names[i];
    const std::string absent = names[i] + "x";
    ASSERT_EQ(index.find(absent, hash(absent)), name_index::None) << absent;
  }
}

// 32,768 names, the most hexlink's table holds, that share their start slots
// under the unkeyed hash: one run of all of them there, while under the keyed
// hash the longest run stays that of random names (see the label table's
// test for the bound); reserved or grown, every name is found.
TEST(NameIndex, NamesChosenToCollideMakeNoLongRun) {
  constexpr size_t Names = 32768;
  const std::vector<std::string> names = colliding_names(Names);
  {
    // A quarter of them: they start within 4,096 slots (of 16,384 reserved),
    // so the rest fill the slots after those.
    const std::vector<std::string> some(names.begin(), names.begin() + 8192);
    const name_index index = index_of(some, unkeyed, true);
    EXPECT_GE(index.longest_run(), 4096u);
    expect_all_found(index, some, unkeyed);
  }
  for (bool reserved : {true, false}) {
    SCOPED_TRACE(reserved ? "reserved" : "grown");
    const name_index index = index_of(names, keyed, reserved);
    EXPECT_LT(index.longest_run(), 256u);
    expect_all_found(index, names, keyed);
  }
}

// The index entered at once from threads, each label at its place: every
// name is found with its label, as when added one by one; a name entered
// twice is refused once, the first that holds its slot kept.
TEST(NameIndex, NamesEnteredAtOnceAreFoundAndATwiceEnteredOneIsRefused) {
  for (const bool colliding : {false, true}) {
    SCOPED_TRACE(colliding ? "colliding names" : "usual names");
    std::vector<std::string> names = colliding ? colliding_names(4096) : std::vector<std::string>{};
    for (size_t i = 0; !colliding && i < 20000; ++i) names.push_back(std::to_string(i).append("n"));
    std::vector<size_t> bytes_before(names.size() + 1);
    for (size_t i = 0; i < names.size(); ++i)
      bytes_before[i + 1] = bytes_before[i] + names[i].size();
    name_index index;
    index.prepare(names.size(), bytes_before.back());
    std::vector<char> entered(names.size());
    in_parallel((names.size() + 63) / 64, [&](size_t k) {
      for (size_t i = k * 64; i < (k + 1) * 64 && i < names.size(); ++i) {
        const auto n = static_cast<uint32_t>(i);
        entered[i] =
            index.enter(n, name_index::entry_of(n, bytes_before[i]), names[i], keyed(names[i]));
      }
    });
    for (size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(entered[i]) << names[i];
    expect_all_found(index, names, keyed);
    EXPECT_LT(index.longest_run(), 256u);
  }
  const std::vector<std::string> names{"start", "loop", "start"};
  name_index index;
  index.prepare(names.size(), 14);
  EXPECT_TRUE(index.enter(0, name_index::entry_of(0, 0), names[0], keyed(names[0])));
  EXPECT_TRUE(index.enter(1, name_index::entry_of(1, 5), names[1], keyed(names[1])));
  EXPECT_FALSE(index.enter(2, name_index::entry_of(2, 9), names[2], keyed(names[2])));
  EXPECT_EQ(index.find("start", keyed("start")), 0u);
  EXPECT_EQ(index.find("loop", keyed("loop")), 1u);
}

}  // namespace
}  // namespace hexlink::testing
