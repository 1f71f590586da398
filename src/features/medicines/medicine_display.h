#pragma once

#include "core/queries/medicine_details.h"
#include "core/queries/medicine_inventory.h"
#include "core/records/calendar.h"
#include "core/records/dashboard_snapshot.h"
#include "core/support/date_time.h"
#include "ui/design_system/colors.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace carvelo {

// The status colours of the medicine screens.
namespace medicine_colors {
inline constexpr QRgb red = colors::error;
inline constexpr QRgb amber = colors::warning;
inline constexpr QRgb green = colors::positive;
inline constexpr QRgb grey = colors::muted;
inline constexpr QRgb navy = colors::primary;
}  // namespace medicine_colors

// The colour of a status badge; the details page shows an empty medicine
// or batch in grey, the inventory list in red.
QColor inventoryStatusColor(InventoryStatus status, bool outOfStockGrey = false);

// The texts of the stock and expiry filters, in the order of their values.
const QStringList& stockFilterLabels();
const QStringList& expiryFilterLabels();

// "05 Mar 2027", as the desktop inventory and details pages show dates.
QString displayDate(const DateTime& date);

// "+5" for a gain; a loss or nothing as it is.
QString signedChange(std::int64_t quantity);

// The supplier's name from the snapshot's list, "Unknown supplier (<id>)"
// for an id the list lacks, "Not recorded" without an id.
QString supplierLabel(const DashboardSnapshot& snapshot, const std::optional<QString>& supplierId);

// "Expired 3 days ago", "Expires today • 0 days remaining", "12 days remaining".
QString remainingText(const BatchLifecycle& lifecycle);

// The sellable part of one batch on the day: all of it while it has stock
// and has not expired, else none.
std::int64_t sellableOf(const MedicineBatch& batch, const DateTime& day);

}  // namespace carvelo
