#pragma once

#include <QLayout>
#include <QList>

namespace carvelo {

// A layout whose items stand in one list it owns: added, read and taken
// there, deleted with it. The subclass only measures and places them.
class ItemListLayout : public QLayout {
 public:
  using QLayout::QLayout;
  ~ItemListLayout() override;

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return static_cast<int>(items_.size()); }

 protected:
  QList<QLayoutItem*> items_;
};

}  // namespace carvelo
