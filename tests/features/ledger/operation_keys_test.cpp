/*
 * Checks that an operation key stays the same for its prefix until it is renewed, alone or
 * together with the others, which lets a retry go out under the key of the first try.
 */
#include "features/ledger/operation_keys.h"

#include "app/ledger_commands.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace carvelo {
namespace operation_keys_test {

// A version 4 UUID in lowercase without braces; the 4 that opens the third group is the version.
const QString kUuid = QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}");

// The pattern is anchored at both ends, so extra text before or after the key fails the match.
bool matches(const QString& pattern, const QString& text) {
  return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

TEST(OperationKeys, KeptPerPrefixUntilRenewed) {
  OperationKeys keys;
  const QString first = keys.key(QStringLiteral("return"));
  EXPECT_TRUE(matches(QStringLiteral("return-") + kUuid, first)) << first.toStdString();
  EXPECT_EQ(keys.key(QStringLiteral("return")), first) << "a retry sends the same key";
  const QString other = keys.key(QStringLiteral("reverse-3"));
  EXPECT_TRUE(matches(QStringLiteral("reverse-3-") + kUuid, other));

  keys.renew(QStringLiteral("return"));
  const QString renewed = keys.key(QStringLiteral("return"));
  EXPECT_NE(renewed, first);
  EXPECT_EQ(keys.key(QStringLiteral("reverse-3")), other) << "only the renewed prefix changes";

  keys.renewAll();
  EXPECT_NE(keys.key(QStringLiteral("return")), renewed);
  EXPECT_NE(keys.key(QStringLiteral("reverse-3")), other);
}

}  // namespace operation_keys_test
}  // namespace carvelo
