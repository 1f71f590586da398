#pragma once

#include <QScrollArea>

namespace carvelo {

// A scroll area that fits its scroll bars to its widget only while it is
// shown. A page moved into the window is restyled widget by widget, and a
// plain scroll area measures its whole widget on each restyle even while
// hidden; this one measures once when it is shown, and on every change after.
class PageScrollArea : public QScrollArea {
 public:
  explicit PageScrollArea(QWidget* parent = nullptr) : QScrollArea(parent) {}

 protected:
  bool event(QEvent* event) override;

 private:
  bool unfitted_ = false;
};

}  // namespace carvelo
