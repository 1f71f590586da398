#pragma once

#include <QLayout>
#include <QList>

namespace carvelo {

// Items side by side at their preferred widths, going on in a new row when
// the width runs out, so a row of controls never forces the page wider.
class WrapRowLayout : public QLayout {
 public:
  explicit WrapRowLayout(QWidget* parent = nullptr, int horizontalGap = 12, int verticalGap = 8);
  ~WrapRowLayout() override;

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return {}; }

 private:
  int place(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int horizontalGap_;
  int verticalGap_;
};

}  // namespace carvelo
