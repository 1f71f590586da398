#pragma once

#include <QLayout>
#include <QList>

#include <functional>

namespace carvelo {

// Fields row by row in equal columns: two when the width reaches the
// threshold the owner gives (it follows the text scale), else one.
class FormGridLayout : public QLayout {
 public:
  static constexpr int kColumnGap = 16;
  static constexpr int kRowGap = 20;

  // `twoColumnsFrom` answers the least width that holds two columns.
  FormGridLayout(QWidget* parent, std::function<double()> twoColumnsFrom);
  ~FormGridLayout() override;

  void addWidget(QWidget* widget);
  int columnsFor(int width) const;

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void invalidate() override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

 private:
  int place(const QRect& rect, bool apply) const;

  std::function<double()> twoColumnsFrom_;
  QList<QLayoutItem*> items_;
  // The last height asked for, until a field changes.
  mutable int measuredWidth_ = -1;
  mutable int measuredColumns_ = 0;
  mutable int measuredHeight_ = 0;
};

}  // namespace carvelo
