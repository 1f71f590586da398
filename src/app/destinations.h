#pragma once

#include <QList>
#include <QString>

namespace carvelo {

// One entry of the navigation list shown by the sidebar, the mobile drawer
// and the global search.
struct Destination {
  QString path;
  QString label;
  QString icon;     // Material icon name
  QString section;  // empty for the top group
  QString code;     // reference code of the page

  friend bool operator==(const Destination&, const Destination&) = default;
};

// The 18 destinations, in display order, the same in every mode.
const QList<Destination>& navigationDestinations();

}  // namespace carvelo
