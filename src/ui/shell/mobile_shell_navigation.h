#pragma once

#include <QString>

#include <optional>

namespace carvelo {

// A page below another one (medicine details, a party's account, invoices,
// anything opened with a return target) gets a back button. Without a full
// location only the path tests apply.
bool isSecondaryPage(const QString& path, const std::optional<QString>& location);

// Where the mobile back button goes: a safe in-app `returnTo`, else one
// level up the medicine pages, a party's list, the sales page from the
// invoices, a medicine from its analytics, else the dashboard.
QString mobileBackLocation(const QString& path, const std::optional<QString>& location);

// The bottom bar's position for a path: Home 0, Medicines 1, Sales 2,
// Alerts 3, More 4 (every other page).
int mobileNavigationIndex(const QString& path);

// All bar labels show unless the text scale makes 14 points larger than 18.
bool showsAllNavigationLabels(double textScale);

// A `returnTo` value that is an absolute path on this application (no
// scheme, no host), written out again; none for anything else.
std::optional<QString> safeReturnTarget(const QString& value);

}  // namespace carvelo
