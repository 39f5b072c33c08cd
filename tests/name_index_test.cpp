// The toolchain's index of label names: every name added is found with its
// label whatever the hash, and names chosen to share a probe chain under the
// hash before it was keyed spread out under the filter's keyed hash.
#include "toolchain/name_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/label_table.h"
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

// Names compared byte for byte, whatever their length: every name on one
// probe chain (one hash for all), so that each look-up compares its name
// with every entry of its size. For every length around the words the
// comparison reads (4, 8, 16 bytes), a name that differs from an entered
// one in a single byte, at any place, is not found; each entered name is
// found with its label and value.
TEST(NameIndex, NamesEqualButForOneByteAreToldApartAtEveryLength) {
  constexpr uint32_t One_hash = 0x5a5a5a5a;
  std::vector<std::string> names;
  for (size_t length = 1; length <= 40; ++length) {
    std::string name;
    for (size_t i = 0; i < length; ++i) name += static_cast<char>('a' + (i * 7 + length) % 26);
    names.push_back(name);
  }
  for (const bool entered_at_once : {false, true}) {
    SCOPED_TRACE(entered_at_once ? "entered at once" : "added");
    name_index index;
    if (entered_at_once) {
      size_t bytes = 0;
      for (const std::string& n : names) bytes += n.size();
      index.prepare(names.size(), bytes);
      bytes = 0;
      for (size_t i = 0; i < names.size(); ++i) {
        const auto label = static_cast<uint32_t>(i);
        ASSERT_TRUE(index.enter(label, name_index::entry_of(label, bytes), names[i], One_hash,
                                static_cast<uint32_t>(1000 + i)));
        bytes += names[i].size();
      }
    } else {
      for (size_t i = 0; i < names.size(); ++i) {
        bool added = false;
        ASSERT_EQ(index.add(names[i], One_hash, added, static_cast<uint32_t>(1000 + i)), i);
      }
    }
    for (size_t i = 0; i < names.size(); ++i) {
      const name_index::hit found = index.look_up(names[i], One_hash);
      EXPECT_EQ(found.label, i) << names[i];
      EXPECT_EQ(found.value, 1000 + i) << names[i];
      for (size_t at = 0; at < names[i].size(); ++at) {
        for (const char flip : {'\x01', '\x80'}) {
          std::string other = names[i];
          other[at] = static_cast<char>(other[at] ^ flip);
          EXPECT_EQ(index.find(other, One_hash), name_index::None) << other << " at " << at;
        }
      }
      // One byte longer or shorter: no name entered (each starts with its
      // own letter).
      EXPECT_EQ(index.find(names[i] + names[i].back(), One_hash), name_index::None);
      EXPECT_EQ(index.find(std::string_view(names[i]).substr(1), One_hash), name_index::None);
    }
  }
}

// A name added again keeps its first label and its first value, as a label
// defined twice keeps its first definition's address.
TEST(NameIndex, ANameAddedAgainKeepsItsFirstValue) {
  name_index index;
  bool added = false;
  EXPECT_EQ(index.add("start", keyed("start"), added, 0x7c00), 0u);
  EXPECT_EQ(index.add("loop", keyed("loop"), added, 0x7c10), 1u);
  EXPECT_EQ(index.add("start", keyed("start"), added, 0x9000), 0u);
  EXPECT_FALSE(added);
  EXPECT_EQ(index.look_up("start", keyed("start")).value, 0x7c00u);
  EXPECT_EQ(index.look_up("loop", keyed("loop")).value, 0x7c10u);
  const name_index::hit none = index.look_up("stop", keyed("stop"));
  EXPECT_EQ(none.label, name_index::None);
  EXPECT_EQ(none.value, 0u);
}

// The index's hash is the filter's keyed hash of label names, taken inline:
// the same for every name as hash_label_name, so that what the filter's
// tests show of that hash holds for the index.
TEST(NameIndex, HashIsTheFiltersLabelHash) {
  std::string name;
  for (size_t length = 0; length <= 40; ++length, name += static_cast<char>('!' + length)) {
    EXPECT_EQ(name_index::hash_of(name),
              hash_label_name(reinterpret_cast<const uint8_t*>(name.data()),
                              static_cast<uint32_t>(name.size())))
        << length;
  }
}

}  // namespace
}  // namespace hexlink::testing
