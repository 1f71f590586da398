#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QListView>
#include <QString>

namespace carvelo {

// One legend entry that hides and shows a part of a chart.
struct LegendToggle {
  QString label;
  QColor color;
  bool shown = true;

  friend bool operator==(const LegendToggle&, const LegendToggle&) = default;
};

// The entries of a chart's legend. Each is checked while its part is
// shown; the tool tip tells what a click does ("Hide Sales").
class LegendToggleModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kColorRole = Qt::UserRole + 1;

  using QAbstractListModel::QAbstractListModel;

  void setEntries(QList<LegendToggle> entries);
  const QList<LegendToggle>& entries() const { return entries_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QList<LegendToggle> entries_;
};

// A wrapping row of toggle chips: a swatch of the entry's colour and its
// label, tinted while shown. A click, Space or Enter asks to flip an entry.
// Long legends (a ring of every medicine) scroll inside a capped height;
// only the visible chips are painted.
class LegendToggles : public QListView {
  Q_OBJECT

 public:
  static constexpr int kMaximumHeight = 220;

  explicit LegendToggles(QWidget* parent = nullptr);

  LegendToggleModel* entries() const { return model_; }
  void setEntries(QList<LegendToggle> entries);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void toggled(int index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void updateGeometries() override;

 private:
  void fitHeight();

  LegendToggleModel* model_;
};

}  // namespace carvelo
