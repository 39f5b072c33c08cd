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

}  // namespace
}  // namespace hexlink::testing
