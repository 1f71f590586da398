/*
 * Holds one screen's content and swaps the frame around it when the presentation changes. The
 * content widget is carried from frame to frame, so its state survives the swap.
 */
#include "ui/design_system/application_page.h"

#include "ui/design_system/desktop_page.h"
#include "ui/design_system/mobile_content_page.h"

#include <QVBoxLayout>

namespace carvelo {

ApplicationPage::ApplicationPage(const QString& pageId, QWidget* child, QWidget* parent)
    : PresentationAwareWidget(parent), pageId_(pageId), child_(child) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The layout must exist by now, since rebuildFrame adds the new frame to it.
  refreshPresentation();
}

void ApplicationPage::setPageId(const QString& pageId) {
  if (pageId == pageId_) return;
  pageId_ = pageId;
  if (auto* desktop = qobject_cast<DesktopPage*>(frame_)) {
    desktop->setPageId(pageId);
  } else {
    // The mobile frame keeps its offset under the id, so another id gets
    // a frame of its own.
    rebuildFrame();
  }
}

void ApplicationPage::presentationChanged() {
  const bool mobileFrame = qobject_cast<MobileContentPage*>(frame_) != nullptr;
  // A frame that already fits the presentation is kept.
  if (frame_ && mobileFrame == isMobile()) return;
  rebuildFrame();
}

void ApplicationPage::rebuildFrame() {
  // The child leaves the old frame first; deleting a frame that still held it would delete the
  // child too. On the first build frame_ is null, so both casts fail and the delete does nothing.
  if (auto* desktop = qobject_cast<DesktopPage*>(frame_)) desktop->takeChild();
  if (auto* mobile = qobject_cast<MobileContentPage*>(frame_)) mobile->takeChild();
  delete frame_;
  if (isMobile()) {
    frame_ = new MobileContentPage(pageId_, child_);
  } else {
    frame_ = new DesktopPage(pageId_, child_);
  }
  layout()->addWidget(frame_);
}

}  // namespace carvelo
