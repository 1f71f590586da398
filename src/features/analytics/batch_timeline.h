#pragma once

#include "core/records/records.h"
#include "core/support/date_time.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QStyledItemDelegate>

namespace carvelo {

// The manufacture and expiry line of each batch of a medicine, as of the
// reference day: its title, life badge, stock badge, elapsed shelf life and
// dates. A medicine collects batches with every delivery, so the lines are
// rows of a model, painted, never widgets of their own.
class BatchTimelineModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    kLifeBadgeRole = Qt::UserRole + 1,  // text
    kLifeToneRole,                      // StatusTone as int
    kStockBadgeRole,                    // text, or null without a stock badge
    kStockToneRole,
    kElapsedRole,  // the elapsed shelf life, 0 to 1
    kBarColorRole,
    kManufacturedRole,  // "Manufactured 2025-01-02"
    kExpiresRole,       // "Expires 2027-01-02"
    kBatchIdRole,
  };

  using QAbstractListModel::QAbstractListModel;

  void setBatches(QList<MedicineBatch> batches, const DateTime& referenceDate);

  // Display: "B-1 • 40 physical units"; accessible text: every part of the line.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  QList<MedicineBatch> batches_;
  DateTime day_;
};

// Paints one line of the timeline.
class BatchTimelineDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The timeline's lines; a few at a time, scrolled for more.
class BatchTimelineView : public QListView {
  Q_OBJECT

 public:
  static constexpr int kShownLines = 4;

  explicit BatchTimelineView(BatchTimelineModel* model, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace carvelo
