#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>

namespace carvelo {

// A 40 x 40 rounded square tinted with the accent, holding an icon: the
// mark of figure cards and tiles.
class IconTile : public QLabel {
 public:
  static constexpr int kSize = 40;

  IconTile(const QIcon& icon, const QColor& accent, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor accent_;
};

}  // namespace carvelo
