/*
 * Runs each registered fuzz target as a parameterised gtest, first over its stored corpus and then
 * over seeded mutations of it. A target's registered name selects its corpus folder and also
 * becomes the test's suffix. A target fails by returning non-zero, letting an exception out or
 * aborting the process.
 */
#include "fuzz_target.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <random>

namespace carvelo::fuzz {
namespace {

constexpr int kMutationsPerTarget = 3000;

// A file that cannot be opened yields the same empty array as an empty file, so it still counts as
// an input.
QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sorting by name fixes each input's index, which the mutation run needs to repeat itself. A
// missing folder gives an empty list, and the size assertions in the tests then fail.
QList<QByteArray> corpusOf(const std::string& target) {
  QList<QByteArray> inputs;
  const QDir folder(QStringLiteral(CARVELO_FUZZ_CORPUS_DIR "/") + QString::fromStdString(target));
  for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) inputs.append(contentOf(folder.filePath(name)));
  return inputs;
}

int run(Target target, const QByteArray& input) {
  return target(reinterpret_cast<const std::uint8_t*>(input.constData()), static_cast<std::size_t>(input.size()));
}

// libFuzzer's simplest moves: change, insert, erase or repeat bytes, and
// splice two inputs.
class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : random_(seed) {}

  QByteArray mutate(QByteArray input, const QList<QByteArray>& corpus) {
    const int steps = 1 + below(4);
    for (int i = 0; i < steps; ++i) {
      // An empty input gets position 0, which is valid for inserting; the overwrite and remove
      // cases check for emptiness themselves.
      const qsizetype at = input.isEmpty() ? 0 : below(static_cast<int>(input.size()));
      switch (below(6)) {
        case 0:
          if (!input.isEmpty()) input[at] = static_cast<char>(below(256));
          break;
        case 1:
          input.insert(at, static_cast<char>(below(256)));
          break;
        case 2:
          if (!input.isEmpty()) input.remove(at, 1 + below(8));
          break;
        case 3:
          input.insert(at, input.mid(at, 1 + below(16)));
          break;
        case 4:
          input.insert(at, "{}[]\":,\\%"[below(9)]);
          break;
        default: {
          // The corpus must not be empty: below(0) returns 0, and index 0 would then be out of
          // range.
          const QByteArray& other = corpus[below(static_cast<int>(corpus.size()))];
          // Joins the head of one input to the tail of another: "abcd" cut at 2 with "wxyz" taken
          // from 3 gives "abz".
          input = input.left(at) + other.mid(other.isEmpty() ? 0 : below(static_cast<int>(other.size())));
        }
      }
    }
    return input;
  }

 private:
  // Draws from 0 to bound - 1, so 1 + below(4) is 1 to 4; a bound of 0 counts as 1 and gives 0.
  int below(int bound) { return std::uniform_int_distribution<int>(0, std::max(bound, 1) - 1)(random_); }
  std::mt19937 random_;
};

std::vector<std::string> targetNames() {
  std::vector<std::string> names;
  for (const NamedTarget& target : targets()) names.push_back(target.name);
  return names;
}

Target targetNamed(const std::string& name) {
  for (const NamedTarget& target : targets()) {
    if (target.name == name) return target.run;
  }
  return nullptr;
}

class FuzzTarget : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzTarget, ReadsEveryCorpusInput) {
  const Target target = targetNamed(GetParam());
  const QList<QByteArray> corpus = corpusOf(GetParam());
  ASSERT_GE(corpus.size(), 3) << "corpus of " << GetParam();
  for (const QByteArray& input : corpus) EXPECT_EQ(run(target, input), 0);
}

// A short, repeatable mutation run: the same inputs on every run.
TEST_P(FuzzTarget, ReadsMutationsOfItsCorpus) {
  const Target target = targetNamed(GetParam());
  QList<QByteArray> corpus = corpusOf(GetParam());
  // Deep-nesting seeds are read whole above; mutating them only costs time.
  corpus.removeIf([](const QByteArray& input) { return input.size() > 65536; });
  ASSERT_FALSE(corpus.isEmpty());
  Mutator mutator(0xC0FFEE);
  for (int i = 0; i < kMutationsPerTarget; ++i) {
    const QByteArray input = mutator.mutate(corpus[i % corpus.size()], corpus);
    ASSERT_EQ(run(target, input), 0) << "mutation " << i << ": " << input.toHex().left(400).constData();
  }
}

// gtest evaluates the generator while it is being initialised, after static initialisation, so
// targets registered from other source files are already listed.
INSTANTIATE_TEST_SUITE_P(Readers, FuzzTarget, ::testing::ValuesIn(targetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace carvelo::fuzz
