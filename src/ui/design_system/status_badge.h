/*
 * Offers a status pill in two forms that look alike: free functions that measure and paint it with
 * a given painter, and a widget that calls them with its own text, color and font. Fill and
 * outline both derive from the one color.
 */
#pragma once

#include "ui/design_system/colors.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QPainter;

namespace carvelo {

// Used by paintStatusBadge as well as by fillColor and borderColor, so those two report what is
// drawn.
inline constexpr double kBadgeFillOpacity = 0.09;
inline constexpr double kBadgeBorderOpacity = 0.25;

// The badge's pill, for badges painted inside a list's entries.
QFont statusBadgeFont();
QSize statusBadgeSize(const QString& text, const QFont& font);
void paintStatusBadge(QPainter& painter, const QRect& box, const QString& text, const QColor& color, const QFont& font);

// A short status text in a pill of its tone.
class StatusBadge : public QWidget {
  Q_OBJECT

 public:
  StatusBadge(const QString& text, const QColor& color, QWidget* parent = nullptr);
  StatusBadge(const QString& text, StatusTone tone, QWidget* parent = nullptr);

  QString text() const { return text_; }
  QColor color() const { return color_; }
  void setStatus(const QString& text, const QColor& color);
  QColor fillColor() const { return withOpacity(color_, kBadgeFillOpacity); }
  QColor borderColor() const { return withOpacity(color_, kBadgeBorderOpacity); }

  QSize sizeHint() const override;
  // Equal to the hint, so a layout does not squeeze the text.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
};

}  // namespace carvelo
