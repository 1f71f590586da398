#pragma once

#include "ui/design_system/presentation.h"

#include <QString>

namespace carvelo {

// The frame every screen is placed in: the mobile content page in the
// mobile presentation, else the desktop page.
class ApplicationPage : public PresentationAwareWidget {
  Q_OBJECT

 public:
  ApplicationPage(const QString& pageId, QWidget* child, QWidget* parent = nullptr);

  QString pageId() const { return pageId_; }
  QWidget* child() const { return child_; }
  // The frame in use: a `DesktopPage` or a `MobileContentPage`.
  QWidget* frame() const { return frame_; }
  void setPageId(const QString& pageId);

 protected:
  void presentationChanged() override;

 private:
  void rebuildFrame();

  QString pageId_;
  QWidget* child_;
  QWidget* frame_ = nullptr;
};

}  // namespace carvelo
