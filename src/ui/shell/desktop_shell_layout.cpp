/*
 * Works out what the desktop frame shows from plain arguments: its widths, its texts and the
 * selected destination. Nothing here touches a widget or keeps state, so a caller simply asks
 * again after a resize, a navigation or a change of the dashboard.
 */
#include "ui/shell/desktop_shell_layout.h"

#include <algorithm>

namespace carvelo {

DesktopFrameLayout desktopFrameLayout(int width, std::optional<bool> collapsePreference) {
  DesktopFrameLayout layout;
  layout.compact = width < DesktopFrameLayout::kCompactBelow;
  // Compact wins over the preference: below 1200 the sidebar is a rail even if the user chose
  // expanded, while exactly 1200 follows the preference.
  layout.collapsed = layout.compact || collapsePreference.value_or(false);
  layout.sidebarWidth = layout.collapsed ? DesktopFrameLayout::kRailWidth : DesktopFrameLayout::kSidebarWidth;
  // At width 360 the rail takes 72, so the frame becomes max(360, 392) = 392 and scrolls; the
  // drawer is 240 wide.
  layout.frameWidth = std::max(width, layout.sidebarWidth + DesktopFrameLayout::kMinimumPageWidth);
  layout.scrolls = width < layout.frameWidth;
  layout.drawerWidth = layout.compact ? std::min(width, DesktopFrameLayout::kSidebarWidth) : 0;
  return layout;
}

DesktopHeaderLayout desktopHeaderLayout(double width, double textScale) {
  // The values follow the field order of the struct. At text scale 1.5 the limits are 1275, 1650
  // and 1140, so a width of 1200 keeps only the sync text.
  return {width >= 850 * textScale, width >= 1100 * textScale, width >= 760 * textScale};
}

QString clinicNameOf(const AsyncValue<SnapshotPtr>& dashboard, const ApplicationEnvironment& environment) {
  // The value may be absent and the pointer inside it null, so both are checked before the ledger
  // is read.
  if (dashboard.hasData() && dashboard.value && *dashboard.value) {
    if (std::optional<QString> clinic = (*dashboard.value)->ledger().settings().value(QStringLiteral("clinic"))) {
      return *clinic;
    }
  }
  const QString fallback = environment.defaultBusinessName();
  return fallback.isEmpty() ? QStringLiteral("Business workspace") : fallback;
}

QString workspaceNameOf(ApplicationMode mode) {
  switch (mode) {
    case ApplicationMode::demo:
      return QStringLiteral("Demo workspace");
    case ApplicationMode::local:
      return QStringLiteral("Local workspace");
    case ApplicationMode::sync:
      return QStringLiteral("Business workspace");
    case ApplicationMode::emptyTest:
      return QStringLiteral("Empty workspace test");
  }
  return QString();
}

QString aboutParagraphOf(ApplicationMode mode) {
  switch (mode) {
    case ApplicationMode::demo:
      return QStringLiteral("Demonstration data only; not production transactions.");
    case ApplicationMode::local:
      return QStringLiteral("Local workspace data on this device. No cloud acceptance is implied.");
    case ApplicationMode::sync:
      return QStringLiteral(
          "Your business records on this device. Sales and purchases are final once CARVELO confirms them.");
    case ApplicationMode::emptyTest:
      return QStringLiteral("Isolated test workspace. Cloud synchronization is disabled.");
  }
  return QString();
}

QString aboutVersionOf(ApplicationMode mode) { return QStringLiteral("0.1.0 \u2022 ") + workspaceNameOf(mode); }

QString profileInitials() {
  const QStringList words = ApplicationEnvironment(ApplicationMode::demo, QString(), QString())
                                .defaultBusinessName()
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QString initials;
  // Skipping empty parts guarantees that each word has a first letter; a one-word name gives one
  // initial.
  for (int i = 0; i < std::min<qsizetype>(2, words.size()); ++i) initials += words.at(i).front();
  return initials;
}

bool isDestinationSelected(const QString& location, const QString& destinationPath) {
  // The slash keeps neighbours apart: "/sales" covers "/sales/12" but not "/sales-report".
  return location == destinationPath || location.startsWith(destinationPath + QLatin1Char('/'));
}

QList<int> sectionHeadingPositions(const QList<Destination>& destinations) {
  QList<int> positions;
  for (int i = 0; i < destinations.size(); ++i) {
    const QString& section = destinations.at(i).section;
    if (section.isEmpty()) continue;
    // Only the direct predecessor counts, so sections A, A, none, A give headings at 0 and 3.
    if (i == 0 || destinations.at(i - 1).section != section) positions.append(i);
  }
  return positions;
}

}  // namespace carvelo
