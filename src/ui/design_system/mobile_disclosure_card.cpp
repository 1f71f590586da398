/*
 * Shows a titled card whose body opens and closes with a click on its header. The expanded state
 * lives in the card's storage bucket, not in a field: setExpanded writes it there, and showState
 * copies it to the header and the body. The constructor ends with showState, so a state already
 * stored is visible from the start.
 */
#include "ui/design_system/mobile_disclosure_card.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/page_storage.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {
namespace {

const QString kExpandedKey = QStringLiteral("mobile-disclosure");

}  // namespace

MobileDisclosureCard::MobileDisclosureCard(const QString& title, QWidget* child, QWidget* parent)
    : QWidget(parent),
      // Each card keeps its expanded state in a bucket of its own, so two
      // cards never share it.
      bucket_(PageStorageBucket::ensureOn(this)),
      header_(new QPushButton(title)),
      body_(new QWidget),
      child_(child) {
  const TextStyle titleStyle = textStyle(TextRole::titleMedium);
  header_->setFont(titleStyle.font());
  header_->setCheckable(true);
  header_->setCursor(Qt::PointingHandCursor);
  header_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; background: transparent; "
                                        "color: %1; padding: 12px 0; min-height: 24px; }")
                             .arg(QColor::fromRgba(titleStyle.color.rgba()).name()));
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(4, 8, 4, 12);
  if (child_) bodyLayout->addWidget(child_);

  auto* card = new VelCard(stackOf({header_, body_}, 0), QMargins(12, 4, 12, 4));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(card);
  // The button has flipped its own check mark by now, but setExpanded compares with the stored
  // state and still sees a change. setChecked does not emit clicked, so showState cannot start a
  // loop.
  connect(header_, &QPushButton::clicked, this, [this](bool checked) { setExpanded(checked); });
  showState();
}

bool MobileDisclosureCard::isExpanded() const { return bucket_->read(kExpandedKey).toBool(); }

void MobileDisclosureCard::setExpanded(bool expanded) {
  // An unchanged state is neither written nor announced, but the header is still brought back in
  // line with it.
  if (expanded == isExpanded()) return showState();
  bucket_->write(kExpandedKey, expanded);
  showState();
  // Emitted last, so that a listener calling isExpanded gets the new state.
  emit expandedChanged(expanded);
}

void MobileDisclosureCard::showState() {
  const bool expanded = isExpanded();
  header_->setChecked(expanded);
  body_->setVisible(expanded);
}

}  // namespace carvelo
