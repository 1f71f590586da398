/*
 * Checks that a widget uses the storage bucket of its nearest ancestor that has one, and that
 * buckets do not share values.
 */
#include "ui/design_system/page_storage.h"

#include "design_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace page_storage_test {

TEST(PageStorageTest, WidgetsFindTheNearestBucketAbove) {
  testing::ensureApplication();
  QWidget page;
  auto* section = new QWidget(&page);
  auto* leaf = new QWidget(section);
  EXPECT_EQ(PageStorageBucket::of(leaf), nullptr);
  PageStorageBucket* outer = PageStorageBucket::ensureOn(&page);
  // Asking again returns the existing bucket, so values already stored there survive.
  EXPECT_EQ(PageStorageBucket::ensureOn(&page), outer);
  EXPECT_EQ(PageStorageBucket::of(leaf), outer);
  PageStorageBucket* inner = PageStorageBucket::ensureOn(section);
  EXPECT_EQ(PageStorageBucket::of(leaf), inner);
  inner->write(QStringLiteral("k"), 7);
  EXPECT_EQ(inner->read(QStringLiteral("k")).toInt(), 7);
  // A value written to the inner bucket is not passed up, and a missing key reads as an invalid
  // value.
  EXPECT_FALSE(outer->read(QStringLiteral("k")).isValid());
}

}  // namespace page_storage_test
}  // namespace carvelo
