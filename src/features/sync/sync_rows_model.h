#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>

namespace carvelo {

// One line of a monitoring list: a title, a detail of one or more lines
// and the key an activation names (a conflict's id).
struct SyncRow {
  QString title;
  QString detail;
  QString key;
};

// The rows of one of the sync panel's lists. Display is the title,
// kDetailRole the detail, kKeyRole the key.
class SyncRowsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { kDetailRole = Qt::UserRole + 1, kKeyRole };

  using QAbstractListModel::QAbstractListModel;

  void setRows(QList<SyncRow> rows);
  const QList<SyncRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  QList<SyncRow> rows_;
};

// Paints one row: the title, the detail below it, and a chevron on rows
// that open something.
class SyncRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  SyncRowDelegate(bool chevron, QObject* parent = nullptr) : QStyledItemDelegate(parent), chevron_(chevron) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  bool chevron_;
};

// Every row of a short list at its full height, without a scroll bar of its
// own; the page scrolls. Ctrl+C copies the current row's detail. With
// `activatable`, a click or Enter on a row reports it.
class SyncRowsView : public QListView {
  Q_OBJECT

 public:
  SyncRowsView(SyncRowsModel* model, bool activatable, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void rowActivated(const QString& key);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void copyCurrentDetail() const;

  bool activatable_;
};

}  // namespace carvelo
