/*
 * Builds the navigation column once, in the constructor, either as a narrow icon rail or with full
 * labels; the collapsed state is fixed from then on, so switching takes a new sidebar. A click
 * only announces the chosen path, and the checked entry changes when the owner calls setLocation.
 * The scroll offset lives in a page storage bucket outside the widget, which lets a later sidebar
 * pick it up: it is read at the first show and written on each scroll after that.
 */
#include "ui/shell/desktop_sidebar.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/elided_label.h"
#include "ui/design_system/focus_ring.h"

#include "ui/design_system/brand_logo.h"
#include "ui/design_system/divider_line.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/page_scroll_area.h"
#include "ui/design_system/page_storage.h"
#include "ui/design_system/style_roles.h"
#include "ui/design_system/typography.h"
#include "ui/shell/desktop_shell_layout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvelo {
namespace {

QLabel* lightText(const QString& text, double size, int weight, QRgb color, double spacing = 0) {
  auto* label = new ElidedLabel(text);
  // fromRgba keeps the alpha of the colour, which the plain QColor constructor for a QRgb would
  // drop.
  applyTextStyle(label, TextStyle{size, weight, spacing, 0, false, QColor::fromRgba(color)});
  return label;
}

}  // namespace

DesktopSidebar::DesktopSidebar(const QList<Destination>& destinations, const ApplicationEnvironment& environment,
                               const QString& location, bool collapsed, bool inDrawer, QWidget* parent)
    : QWidget(parent), collapsed_(collapsed), inDrawer_(inDrawer) {
  setObjectName(inDrawer ? QStringLiteral("desktop-drawer-navigation") : QStringLiteral("desktop-navigation-sidebar"));
  // Without this attribute a QWidget subclass does not paint a background set by a style sheet.
  setAttribute(Qt::WA_StyledBackground);
  setStyleRole(this, StyleRole::navigationPanel);
  setProperty(kLightFocusRingProperty, true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(brandBlock());
  column->addWidget(dividerLine(colors::navigationDivider));

  auto* surface = new QWidget;
  surface->setObjectName(QStringLiteral("navigation-surface"));
  auto* rows = new QVBoxLayout(surface);
  const int horizontal = collapsed ? 10 : 12;
  rows->setContentsMargins(horizontal, 12, horizontal, 12);
  rows->setSpacing(0);
  // These are indexes into the same destination list, so the loop below has to walk it unfiltered
  // and in order.
  const QList<int> headings = sectionHeadingPositions(destinations);
  for (int i = 0; i < destinations.size(); ++i) {
    const Destination& destination = destinations.at(i);
    if (headings.contains(i)) {
      // The rail has no room for a section name, so a divider marks the boundary instead.
      if (collapsed) {
        rows->addSpacing(8);
        rows->addWidget(dividerLine(colors::navigationSectionDivider));
        rows->addSpacing(8);
      } else {
        QLabel* heading = lightText(destination.section, 11, 600, colors::navigationSectionText, 0.5);
        heading->setObjectName(QStringLiteral("nav-section-") + destination.section);
        heading->setContentsMargins(10, 20, 0, 8);
        rows->addWidget(heading);
      }
    }
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("nav-") + destination.path);
    // Checkable lets setLocation show the selection, but it also makes Qt toggle the button on a
    // click, which the click handler has to undo.
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // The rail's buttons have no text and the full ones carry doubled ampersands, so assistive
    // tools get the plain label here.
    button->setAccessibleName(destination.label);
    if (collapsed) {
      button->setIcon(lineIcon(destination.icon, 21, Qt::white));
      button->setIconSize(QSize(21, 21));
      button->setToolTip(destination.label);
      button->setMinimumSize(48, 44);
      setStyleRole(button, StyleRole::navigationIcon);
    } else {
      button->setIcon(lineIcon(destination.icon, 19, QColor::fromRgba(colors::navigationText)));
      button->setIconSize(QSize(19, 19));
      // "&" would be read as a mnemonic marker.
      button->setText(QString(destination.label).replace(QLatin1Char('&'), QLatin1String("&&")));
      button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      button->setMinimumHeight(44);
      button->setFont(carveloFont(12, 500));
      setStyleRole(button, StyleRole::navigationEntry);
    }
    // The handler captures a copy because the destination belongs to the caller's list, which need
    // not live as long as the button.
    const QString path = destination.path;
    connect(button, &QToolButton::clicked, this, [this, path] {
      // The selection follows the location, which changes only if the
      // navigation goes through.
      setLocation(location_);
      // Comes last because the receiver may close the drawer that holds this sidebar; the flag
      // tells it whether there is one.
      emit destinationChosen(path, inDrawer_);
    });
    entries_.append({path, button});
    // An empty alignment lets the button fill the row; on the rail it keeps its own size and is
    // centred.
    rows->addWidget(button, 0, collapsed ? Qt::AlignHCenter : Qt::Alignment());
    rows->addSpacing(4);
  }
  rows->addStretch();

  list_ = new PageScrollArea;
  list_->setObjectName(QStringLiteral("navigation-list"));
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::NoFrame);
  // Its destinations take the focus; the list itself only scrolls.
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With labels the bar is always there, so the rows keep their width whether or not the list
  // overflows.
  list_->setVerticalScrollBarPolicy(collapsed ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn);
  for (QWidget* clear : {static_cast<QWidget*>(list_), surface}) setStyleRole(clear, StyleRole::transparent);
  // A thin light thumb on the dark surface, without arrow buttons.
  setStyleRole(list_->verticalScrollBar(), StyleRole::lightScrollBar);
  // The surface already has its layout at this point, which QScrollArea needs to size it; the
  // scroll area owns it from here on.
  list_->setWidget(surface);
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // The bar can move while the list is first laid out. Storing that value would overwrite the
    // saved offset before showEvent has read it.
    if (!restored_) return;
    if (PageStorageBucket* bucket = PageStorageBucket::of(this)) bucket->write(storageKey(), value);
  });
  column->addWidget(list_, 1);
  column->addWidget(footer(environment));
  // Needs the filled entries_, so it follows the loop that creates the buttons.
  setLocation(location);
}

QWidget* DesktopSidebar::brandBlock() const {
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("navigation-brand"));
  auto* row = new QHBoxLayout(block);
  row->setContentsMargins(collapsed_ ? 16 : 12, 16, collapsed_ ? 16 : 12, 16);
  row->setSpacing(10);
  row->addWidget(brandLogo(38));
  if (!collapsed_) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* name = lightText(QStringLiteral("CARVELO"), 18, 700, 0xFFFFFFFF, 0.4);
    QLabel* subtitle = lightText(QStringLiteral("Medicine Management"), 10, 300, colors::navigationText);
    for (QLabel* label : {name, subtitle}) label->setMinimumWidth(0);
    texts->addWidget(name);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
  }
  return block;
}

// The provenance stays reachable in both forms: as text beside the icon, or as the icon's tooltip
// on the rail.
QWidget* DesktopSidebar::footer(const ApplicationEnvironment& environment) const {
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("navigation-provenance"));
  auto* row = new QHBoxLayout(block);
  const QString provenance = environment.provenanceLabel();
  auto* icon = new QLabel;
  const int size = collapsed_ ? 18 : 16;
  icon->setPixmap(
      lineIcon(QStringLiteral("science_outlined"), size, QColor::fromRgba(colors::navigationText)).pixmap(size, size));
  if (collapsed_) {
    row->setContentsMargins(12, 12, 12, 12);
    icon->setToolTip(provenance);
    row->addWidget(icon, 0, Qt::AlignHCenter);
  } else {
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    row->addWidget(icon);
    QLabel* text = lightText(provenance, 10, 300, colors::navigationText);
    text->setObjectName(QStringLiteral("navigation-provenance-text"));
    row->addWidget(text, 1);
  }
  return block;
}

// The rail and the full list have different heights, so one offset would not fit both: they use
// "navigation-true" and "navigation-false". Being in a drawer makes no difference to the key.
QString DesktopSidebar::storageKey() const {
  return QStringLiteral("navigation-") + (collapsed_ ? QStringLiteral("true") : QStringLiteral("false"));
}

void DesktopSidebar::setLocation(const QString& location) {
  location_ = location;
  // Every button is set, not just the matching one, so the old selection is cleared, and so is the
  // toggle of a click. A location under no destination leaves all of them unchecked.
  for (const auto& [path, button] : entries_) button->setChecked(isDestinationSelected(location, path));
}

// Wants the exact destination path, unlike the selection, which also accepts locations below it;
// the result is null for an unknown path.
QAbstractButton* DesktopSidebar::entry(const QString& path) const {
  for (const auto& [entryPath, button] : entries_) {
    if (entryPath == path) return button;
  }
  return nullptr;
}

void DesktopSidebar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget gets this event each time it is shown again; the offset is restored only the first
  // time, so later scrolling is kept.
  if (restored_) return;
  if (PageStorageBucket* bucket = PageStorageBucket::of(this)) {
    const QVariant offset = bucket->read(storageKey());
    if (offset.isValid()) list_->verticalScrollBar()->setValue(offset.toInt());
  }
  // Set after the restore, so that moving the bar above is not written back, and set without a
  // stored offset too, since otherwise scrolling would never be saved.
  restored_ = true;
}

}  // namespace carvelo
