#pragma once

#include "ui/design_system/colors.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace carvelo {

// A short status text in a pill of its tone.
class StatusBadge : public QWidget {
  Q_OBJECT

 public:
  StatusBadge(const QString& text, const QColor& color, QWidget* parent = nullptr);
  StatusBadge(const QString& text, StatusTone tone, QWidget* parent = nullptr);

  QString text() const { return text_; }
  QColor color() const { return color_; }
  QColor fillColor() const { return withOpacity(color_, 0.09); }
  QColor borderColor() const { return withOpacity(color_, 0.25); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
};

}  // namespace carvelo
