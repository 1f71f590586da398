/*
 * Shows a title, a subtitle and an optional action in one of two forms. A change of title or
 * presentation discards the whole form and builds another from the stored texts, while the action
 * widget is kept and moved across.
 */
#include "ui/design_system/application_page_header.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/desktop_page_header.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/wrapping_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace carvelo {

ApplicationPageHeader::ApplicationPageHeader(const QString& title, const QString& subtitle, QWidget* action,
                                             QWidget* parent)
    : PresentationAwareWidget(parent), title_(title), subtitle_(subtitle), action_(action) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  refreshPresentation();
}

// Builds the narrow form from top to bottom. The layout makes the action a child of the column, so
// rebuildForm must detach it before the column is deleted.
QWidget* ApplicationPageHeader::buildMobile() {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* title = new WrappingLabel(title_);
  applyTextStyle(title, textStyle(TextRole::titleLarge), textScale());
  auto* subtitle = new WrappingLabel(subtitle_);
  applyTextStyle(subtitle, {.size = 12, .color = QColor::fromRgba(colors::muted)}, textScale());
  layout->addWidget(title);
  layout->addSpacing(6);
  layout->addWidget(subtitle);
  if (action_) {
    layout->addSpacing(12);
    layout->addWidget(action_);
  }
  return column;
}

void ApplicationPageHeader::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  // Before the first form exists, storing the title is enough.
  if (form_) rebuildForm();
}

void ApplicationPageHeader::presentationChanged() {
  // The form_ test matters on the first call: formIsMobile_ starts false and would already match
  // the desktop presentation.
  if (form_ && formIsMobile_ == isMobile()) return;
  rebuildForm();
}

void ApplicationPageHeader::rebuildForm() {
  if (form_) {
    // The action moves to the new form; the old one goes with its labels.
    if (auto* desktop = qobject_cast<DesktopPageHeader*>(form_)) {
      desktop->takeAction();
    } else if (action_) {
      action_->setParent(nullptr);
    }
    delete form_;
  }
  // Recorded together with the new form, for presentationChanged to compare against later.
  formIsMobile_ = isMobile();
  form_ = formIsMobile_ ? buildMobile() : new DesktopPageHeader(title_, subtitle_, action_);
  layout()->addWidget(form_);
}

}  // namespace carvelo
