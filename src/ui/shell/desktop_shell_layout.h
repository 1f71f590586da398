#pragma once

#include "app/application_environment.h"
#include "app/async_value.h"
#include "app/destinations.h"
#include "core/records/dashboard_snapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace carvelo {

// How the desktop frame is laid out at a window width.
struct DesktopFrameLayout {
  static constexpr int kCompactBelow = 1200;  // not scaled with the text
  static constexpr int kRailWidth = 72;
  static constexpr int kSidebarWidth = 240;
  static constexpr int kMinimumPageWidth = 320;

  bool compact = false;
  bool collapsed = false;
  int sidebarWidth = kSidebarWidth;
  int frameWidth = 0;    // never leaves the page narrower than 320
  bool scrolls = false;  // the frame is wider than the window
  int drawerWidth = 0;   // 0: no drawer (not compact)
};

// `collapsePreference` unset counts as expanded.
DesktopFrameLayout desktopFrameLayout(int width, std::optional<bool> collapsePreference);

// Which parts of the header fit its width at a text scale.
struct DesktopHeaderLayout {
  bool showsClinic = false;        // 850 x scale
  bool showsShortcutHint = false;  // 1100 x scale
  bool syncAsText = false;         // 760 x scale, else an icon button
};

DesktopHeaderLayout desktopHeaderLayout(double width, double textScale);

// The clinic name of the frames: the snapshot's "clinic" setting (an empty
// text included) while the dashboard holds data, else the mode's default
// business name, else "Business workspace".
QString clinicNameOf(const AsyncValue<SnapshotPtr>& dashboard, const ApplicationEnvironment& environment);

// "Demo workspace", "Local workspace", "Business workspace", "Empty workspace test".
QString workspaceNameOf(ApplicationMode mode);
QString aboutParagraphOf(ApplicationMode mode);
// "0.1.0 • " and the workspace name.
QString aboutVersionOf(ApplicationMode mode);
// The first letters of the first two words of the built-in demo clinic.
QString profileInitials();

// A destination is selected at its own path and anywhere below it.
bool isDestinationSelected(const QString& location, const QString& destinationPath);

// The positions of the destinations that get a section heading before them.
QList<int> sectionHeadingPositions(const QList<Destination>& destinations);

}  // namespace carvelo
