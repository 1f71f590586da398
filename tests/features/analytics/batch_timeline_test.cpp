/*
 * Checks how a list of medicine batches becomes the lines of a timeline, and how the view sizes
 * and paints them. The batch helper builds the input, setBatches gives it to the model with the
 * day that ages are counted from, and the results are read back through item roles. The fixed day
 * keeps the expected day counts independent of the clock.
 */
#include "features/analytics/batch_timeline.h"

#include "ui/app/widget_test_support.h"
#include "ui/design_system/colors.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace carvelo {
namespace batch_timeline_test {

const DateTime kDay = DateTime::utc(2026, 11, 10);

MedicineBatch batch(const char* id, DateTime expires, std::int64_t quantity, std::int64_t threshold) {
  MedicineBatch b;
  b.id = QString::fromLatin1(id);
  b.batchNumber = QStringLiteral("N-") + b.id;
  b.manufacturedAt = DateTime::utc(2026, 1, 1);
  b.expiresAt = expires;
  b.quantity = quantity;
  b.lowStockThreshold = threshold;
  return b;
}

TEST(BatchTimelineModel, OneLineABatchWithItsBadgesBarAndDates) {
  BatchTimelineModel model;
  // Rows keep the order given, which is not the order of expiry here: the 2027 batch stands
  // between the two that expire in November 2026.
  model.setBatches({batch("old", DateTime::utc(2026, 11, 7), 4, 1), batch("low", DateTime::utc(2027, 11, 10), 5, 5),
                    batch("none", kDay, 0, 0)},
                   kDay);
  ASSERT_EQ(model.rowCount(), 3);
  struct Case {
    int row;
    const char* title;
    const char* life;
    StatusTone tone;
    QVariant stock;
    QColor bar;
  };
  const QColor blue = QColor::fromRgba(colors::secondary);
  for (const Case& c :
       {Case{0, "N-old \u2022 4 physical units", "Expired \u2022 3 days ago \u2022 excluded from sellable stock",
             StatusTone::critical, QVariant(), statusToneColor(StatusTone::critical)},
        Case{1, "N-low \u2022 5 physical units", "Healthy \u2022 365 days remaining", StatusTone::positive,
             QStringLiteral("Low stock"), blue},
        Case{2, "N-none \u2022 0 physical units", "Near expiry \u2022 0 days remaining", StatusTone::warning,
             QStringLiteral("Out of stock"), blue}}) {
    const QModelIndex line = model.index(c.row);
    EXPECT_EQ(line.data().toString(), QString::fromUtf8(c.title));
    EXPECT_EQ(line.data(BatchTimelineModel::kLifeBadgeRole).toString(), QString::fromUtf8(c.life));
    EXPECT_EQ(line.data(BatchTimelineModel::kLifeToneRole).toInt(), static_cast<int>(c.tone));
    // With 4 units over a threshold of 1 the first batch has no stock badge, and the role then
    // gives an invalid QVariant rather than an empty string.
    EXPECT_EQ(line.data(BatchTimelineModel::kStockBadgeRole), c.stock) << c.row;
    EXPECT_EQ(line.data(BatchTimelineModel::kBarColorRole).value<QColor>(), c.bar) << c.row;
  }
  const QModelIndex low = model.index(1);
  // 1 January 2026 to 10 November 2027 is 678 days, of which 365 remain, so 313 / 678 = 0.4617 has
  // elapsed; the spoken text rounds it to 46%.
  EXPECT_DOUBLE_EQ(low.data(BatchTimelineModel::kElapsedRole).toDouble(), 1 - 365.0 / 678);
  EXPECT_EQ(low.data(BatchTimelineModel::kManufacturedRole).toString(), QStringLiteral("Manufactured 2026-01-01"));
  EXPECT_EQ(low.data(BatchTimelineModel::kExpiresRole).toString(), QStringLiteral("Expires 2027-11-10"));
  // Screen readers hear the whole line.
  EXPECT_EQ(low.data(Qt::AccessibleTextRole).toString(),
            QStringLiteral("N-low \u2022 5 physical units, Healthy \u2022 365 days remaining, Low stock, "
                           "N-low elapsed shelf life 46%, Manufactured 2026-01-01, Expires 2027-11-10"));
}

TEST(BatchTimelineView, ShowsAFewLinesAndScrollsForMore) {
  testing::ensureWidgetApplication();
  BatchTimelineModel model;
  BatchTimelineView view(&model);
  EXPECT_EQ(view.sizeHint().height(), 0);
  model.setBatches({batch("a", kDay, 1, 0)}, kDay);
  const int one = view.sizeHint().height();
  EXPECT_GT(one, 0);
  QList<MedicineBatch> many;
  for (int i = 0; i < 40; ++i) many.append(batch("b", kDay, i, 0));
  model.setBatches(many, kDay);
  EXPECT_EQ(view.sizeHint().height(), BatchTimelineView::kShownLines * one);

  // Every line paints within its own rectangle.
  view.resize(500, view.sizeHint().height());
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so the colour check needs this known background.
  image.fill(Qt::white);
  view.render(&image);
  // x = 250 is halfway across the view. The batches expire on kDay, so their elapsed share is 1
  // and the filled bar reaches past that point.
  EXPECT_NE(image.pixelColor(250, 60), QColor(Qt::white)) << "the bar of the first line";
}

}  // namespace batch_timeline_test
}  // namespace carvelo
