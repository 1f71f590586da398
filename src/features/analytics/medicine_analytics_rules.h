#pragma once

#include "core/queries/unit_price_range.h"
#include "core/records/calendar.h"
#include "core/records/enums.h"
#include "ui/design_system/colors.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

// Joins the parts of one line of a chart's hint.
inline const QString kBullet = QStringLiteral(" \u2022 ");

// The texts and badges of the medicine view, apart from the widgets.

struct Badge {
  QString text;
  StatusTone tone = StatusTone::neutral;
  friend bool operator==(const Badge&, const Badge&) = default;
};

// "Expired • 3 days ago • excluded from sellable stock", "Near expiry • 12
// days remaining" or "Healthy • 200 days remaining".
Badge lifeBadge(const BatchLifecycle& lifecycle);
// "Out of stock" or "Low stock" while the quantity is at most the batch's
// threshold; none above it.
std::optional<Badge> stockBadge(const MedicineBatch& batch);
// The elapsed share of the shelf life, 0 to 1; a batch without shelf life
// counts as wholly elapsed.
double elapsedShelfLife(const BatchLifecycle& lifecycle);

// "Confirmed", or "Pending • excluded" and "Rejected • excluded".
Badge confirmationBadge(ConfirmationStatus status);
// "Purchase", "Sale", "Adjustment".
QString movementKindText(MovementKind kind);
// "+12" for units in, "-3" for units out.
QString signedUnits(std::int64_t quantity);
// "NPR 10.00 – NPR 12.00 / unit", or "No confirmed history in this period".
QString priceRangeText(const std::optional<UnitPriceRange>& range);

}  // namespace carvelo
