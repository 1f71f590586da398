/*
 * Builds a static screen with one centred, selectable message inside a scroll area, using plain Qt
 * widgets and no app scope or theme.
 */
#include "ui/app/startup_failure_screen.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace carvelo {

StartupFailureScreen::StartupFailureScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("startup-failure"));
  setWindowTitle(QString());

  auto* text = new QLabel(kMessage);
  text->setObjectName(QStringLiteral("startup-failure-message"));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  auto* content = new QWidget;
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(24, 24, 24, 24);
  // The equal stretches above and below centre the message while there is height to spare.
  contentLayout->addStretch();
  contentLayout->addWidget(text);
  contentLayout->addStretch();

  auto* scroll = new QScrollArea;
  // Lets the content follow the viewport's width, so the label wraps; a message taller than the
  // window scrolls vertically.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The content's layout must be set before this call, which also hands the content to the scroll
  // area.
  scroll->setWidget(content);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
}

}  // namespace carvelo
