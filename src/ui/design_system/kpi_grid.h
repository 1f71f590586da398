#pragma once

#include "ui/design_system/width_following_widget.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>

#include <functional>

namespace carvelo {

// One figure of a KPI grid; the value is already formatted by the screen.
struct VelKpiItem {
  QString label;
  QString value;
  QString caption;
  QIcon icon;  // null: no icon
  QColor accent;
  QColor valueColor;
};

// The laid-out height of `text` in `font` wrapped at `maxWidth`.
using TextMeasure = std::function<double(const QString& text, const QFont& font, double maxWidth)>;
TextMeasure paragraphMeasure();

inline constexpr int kKpiGap = 16;

// The first of (widest, 2, 1) columns whose cells are wide enough.
int kpiColumnCount(double width, int widestColumns, bool mobile, double textScale);
// The one card height of a whole grid, rounded up to a whole pixel.
int kpiCardHeight(const QList<VelKpiItem>& items, double width, int columns, bool mobile, double textScale,
                  const TextMeasure& measure);

// The fonts of a card's texts, with the text scale applied.
QFont kpiLabelFont(double textScale);
QFont kpiValueFont(bool mobile, double textScale);
QFont kpiCaptionFont(double textScale);

// Figure cards in rows of equal columns, all as high as the tallest.
class ResponsiveKpiGrid : public WidthFollowingWidget {
  Q_OBJECT

 public:
  ResponsiveKpiGrid(QList<VelKpiItem> items, int widestColumns, QWidget* parent = nullptr);

  const QList<VelKpiItem>& items() const { return items_; }
  int columnCount() const;
  int cardHeight() const;
  QList<QWidget*> cards() const { return cards_; }

  int heightForWidth(int width) const override;

 protected:
  void presentationChanged() override;

 private:
  int preferredWidth() const override;
  // Places the cards.
  void fitToSize() override;
  int cardHeightFor(int width) const;

  QList<VelKpiItem> items_;
  mutable QHash<int, int> cardHeights_;
  int widestColumns_;
  QList<QWidget*> cards_;
};

// One figure card of the grid.
class KpiCard : public QWidget {
  Q_OBJECT

 public:
  KpiCard(const VelKpiItem& item, bool mobile, double textScale, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace carvelo
