#pragma once

#include "ui/design_system/presentation.h"

#include <QString>

class QBoxLayout;
class QPushButton;

namespace carvelo {

// The inventory screen's work area: the register form beside the list when
// both fit, else the list first and the form in a collapsible tile under
// it. The form is one widget that moves between the two places, so what
// the user typed survives a resize across the breakpoint.
class InventoryWorkArea : public PresentationAwareWidget {
  Q_OBJECT

 public:
  static inline const QString kStorageKey = QStringLiteral("inventory-registration");

  InventoryWorkArea(QWidget* form, QWidget* inventory, QWidget* parent = nullptr);

  bool isSideBySide() const { return sideBySide_; }
  // Whether both panels fit side by side at this width.
  bool fitsSideBySide(int width) const;
  QPushButton* tileHeader() const { return tileHeader_; }
  bool isTileExpanded() const;
  void setTileExpanded(bool expanded);
  // The area takes the width it is given: the form and the list narrow
  // (and the list scrolls sideways) instead of widening the page.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void presentationChanged() override;

 private:
  void arrange(bool sideBySide);
  void showTile();

  QWidget* form_;
  QWidget* inventory_;
  QWidget* tile_;
  QPushButton* tileHeader_;
  QWidget* tileBody_;
  QBoxLayout* layout_;
  bool sideBySide_ = false;
  bool arranged_ = false;
};

}  // namespace carvelo
