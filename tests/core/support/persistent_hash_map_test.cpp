/*
 * Compares PersistentHashMap with simpler models: a std::map changed in step, or the same map
 * filled entry by entry. The main promise under test is that copies are independent, so a change
 * through one leaves the others reading as before. Maps are made by single inserts or in one go by
 * built, which also reports repeated keys. QString keys spread over many hashes, while Clash keys
 * all share one and can only be told apart by equality.
 */
#include "core/support/persistent_hash_map.h"

#include <gtest/gtest.h>

#include <QString>

#include <map>
#include <random>
#include <vector>

namespace carvelo {

// Keys whose hashes all agree force the levels below the last hash bits.
struct Clash {
  int value = 0;
  friend bool operator==(const Clash&, const Clash&) = default;
};
// Declared in the namespace of Clash so that argument-dependent lookup finds it from within the
// map.
size_t qHash(const Clash&, size_t = 0) { return 7; }

namespace persistent_hash_map_test {

template <typename Key, typename Value>
std::map<Key, Value> contents(const PersistentHashMap<Key, Value>& map) {
  std::map<Key, Value> result;
  // Collecting into a sorted map removes any dependence on visiting order.
  map.forEach([&](const Key& key, const Value& value) { result.emplace(key, value); });
  return result;
}

TEST(PersistentHashMapTest, CopiesKeepTheirEntriesWhileAnotherChanges) {
  // Random inserts, updates and removals against a plain map; a copy taken
  // at every step must still read as it was when taken.
  std::mt19937 random(42);
  PersistentHashMap<QString, int> map;
  std::map<QString, int> model;
  std::vector<std::pair<PersistentHashMap<QString, int>, std::map<QString, int>>> copies;
  for (int step = 0; step < 4000; ++step) {
    // Only 1500 different keys over 4000 steps, so removals and updates often meet a key that is
    // present.
    const QString key = QStringLiteral("business-sale:key-%1/line-1").arg(random() % 1500);
    switch (random() % 4) {
      case 0:
        map.remove(key);
        model.erase(key);
        break;
      case 1:
        // Both calls tell whether the key was new, and an existing value stays untouched.
        EXPECT_EQ(map.insertIfAbsent(key, step), model.emplace(key, step).second);
        break;
      default:
        // A missing key gets a value of 0 first, as with operator[] of std::map, and then becomes
        // 1.
        map.slot(key) += 1;
        model[key] += 1;
    }
    ASSERT_EQ(map.size(), static_cast<qsizetype>(model.size()));
    // Saves the map with its model at steps 0, 400 and so on up to 3600, ten pairs in all.
    if (step % 400 == 0) copies.emplace_back(map, model);
  }
  EXPECT_EQ(contents(map), model);
  for (const auto& [copy, expected] : copies) {
    EXPECT_EQ(contents(copy), expected);
    // Stored values are never negative here, so -1 can only mean that the key was not found.
    for (const auto& [key, value] : expected) EXPECT_EQ(copy.value(key, -1), value);
  }
  EXPECT_FALSE(map.contains(QStringLiteral("absent")));
}

TEST(PersistentHashMapTest, KeysWithOneHashAreKeptApart) {
  PersistentHashMap<Clash, int> map;
  for (int i = 0; i < 40; ++i) map.insert(Clash{i}, i * 10);
  const PersistentHashMap<Clash, int> before = map;
  map.remove(Clash{3});
  map.insert(Clash{5}, -1);
  // One of 40 keys was removed, and inserting Clash{5} again replaced its value without adding an
  // entry.
  EXPECT_EQ(map.size(), 39);
  EXPECT_FALSE(map.contains(Clash{3}));
  EXPECT_EQ(map.value(Clash{5}), -1);
  EXPECT_EQ(before.size(), 40);
  EXPECT_EQ(before.value(Clash{3}), 30);
  EXPECT_EQ(before.value(Clash{5}), 50);
}

TEST(PersistentHashMapTest, BuiltAtOnceReadsAsInsertedOneByOneAndKeepsTheFirstOfARepeatedKey) {
  // Many keys (deep levels), a repeated key, and keys that share one hash.
  std::vector<std::pair<QString, int>> entries;
  for (int i = 0; i < 5000; ++i) entries.emplace_back(QStringLiteral("sale-line:%1").arg(i), i);
  entries.emplace_back(QStringLiteral("sale-line:17"), -1);
  for (const auto& [input, repeated] : std::vector<std::pair<std::vector<std::pair<QString, int>>, bool>>{
           {{}, false}, {{{QStringLiteral("a"), 1}}, false}, {entries, true}}) {
    PersistentHashMap<QString, int> oneByOne;
    bool expectedRepeated = false;
    // The insert is the right operand of |=, so it runs for every entry even after a repeat was
    // seen.
    for (const auto& [key, value] : input) expectedRepeated |= !oneByOne.insertIfAbsent(key, value);
    // Starts as the opposite of the expected answer, so built has to write the flag in both cases.
    bool duplicates = !repeated;
    PersistentHashMap<QString, int> built = PersistentHashMap<QString, int>::built(input, &duplicates);
    EXPECT_EQ(duplicates, repeated);
    EXPECT_EQ(expectedRepeated, repeated);
    EXPECT_EQ(built.size(), oneByOne.size());
    EXPECT_EQ(contents(built), contents(oneByOne));
    // The built map changes like any other, and a copy keeps what it had.
    const PersistentHashMap<QString, int> copy = built;
    built.insert(QStringLiteral("new"), 9);
    // For the empty and the single-entry input this key is absent, and removing it must do no
    // harm.
    built.remove(QStringLiteral("sale-line:1"));
    EXPECT_EQ(contents(copy), contents(oneByOne));
    EXPECT_EQ(built.value(QStringLiteral("new")), 9);
    EXPECT_FALSE(built.contains(QStringLiteral("sale-line:1")));
  }

  std::vector<std::pair<Clash, int>> clashing;
  for (int i = 0; i < 40; ++i) clashing.emplace_back(Clash{i}, i * 10);
  clashing.emplace_back(Clash{3}, -1);
  bool duplicates = false;
  const auto built = PersistentHashMap<Clash, int>::built(clashing, &duplicates);
  EXPECT_TRUE(duplicates);
  EXPECT_EQ(built.size(), 40);
  // The first entry's 30 wins over the later -1, even among keys with equal hashes.
  EXPECT_EQ(built.value(Clash{3}), 30);
  EXPECT_EQ(built.value(Clash{39}), 390);
}

}  // namespace persistent_hash_map_test
}  // namespace carvelo
