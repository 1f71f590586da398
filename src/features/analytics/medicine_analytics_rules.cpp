/*
 * Turns batch lifecycles, stock levels, record statuses and prices into the short texts, tones and
 * shares that the medicine view and its history tables show. Each function works from its argument
 * alone and keeps no state here, so callers may use them in any order.
 */
#include "features/analytics/medicine_analytics_rules.h"

#include "core/formatting/counts.h"
#include "core/formatting/money.h"
#include "features/shared/dashboard_rules.h"

#include <algorithm>

namespace carvelo {

namespace {}  // namespace

Badge lifeBadge(const BatchLifecycle& lifecycle) {
  const std::int64_t days = lifecycle.remainingDays();
  // Zero days left still counts as remaining; a count of -3 is negated to read "3 days ago".
  // Testing this first keeps an expired batch from being worded as near expiry.
  if (days < 0) {
    return {QStringLiteral("Expired") + kBullet + countText(-days, QStringLiteral("day"), QStringLiteral("days")) +
                QStringLiteral(" ago \u2022 excluded from sellable stock"),
            StatusTone::critical};
  }
  const QString remaining = countText(days, QStringLiteral("day remaining"), QStringLiteral("days remaining"));
  if (lifecycle.nearExpiry()) return {QStringLiteral("Near expiry") + kBullet + remaining, StatusTone::warning};
  return {QStringLiteral("Healthy") + kBullet + remaining, StatusTone::positive};
}

std::optional<Badge> stockBadge(const MedicineBatch& batch) {
  if (batch.quantity > batch.lowStockThreshold) return std::nullopt;
  return Badge{batch.quantity == 0 ? QStringLiteral("Out of stock") : QStringLiteral("Low stock"), StatusTone::warning};
}

double elapsedShelfLife(const BatchLifecycle& lifecycle) {
  const std::int64_t total = lifecycle.totalShelfLifeDays();
  if (total <= 0) return 1;
  // The casts keep the fraction: 50 of 200 days left is 0.25, so 0.75 has elapsed. The clamp holds
  // the result at 1 for an expired batch, where -10 days are left, and at 0 if more days are left
  // than the total.
  const double left = static_cast<double>(lifecycle.remainingDays()) / static_cast<double>(total);
  return 1 - std::clamp(left, 0.0, 1.0);
}

Badge confirmationBadge(ConfirmationStatus status) {
  switch (status) {
    case ConfirmationStatus::confirmed:
      return {QStringLiteral("Confirmed"), StatusTone::positive};
    case ConfirmationStatus::pending:
      return {capitalizedName(toName(status)) + kBullet + QStringLiteral("excluded"), StatusTone::warning};
    case ConfirmationStatus::rejected:
      return {capitalizedName(toName(status)) + kBullet + QStringLiteral("excluded"), StatusTone::critical};
  }
  // Reached only by a value outside the three enumerators; the badge is then empty and neutral.
  return {};
}

QString movementKindText(MovementKind kind) { return capitalizedName(toName(kind)); }

QString signedUnits(std::int64_t quantity) {
  // Zero gets no sign, and a negative number brings its own.
  return quantity > 0 ? QLatin1Char('+') + QString::number(quantity) : QString::number(quantity);
}

QString priceRangeText(const std::optional<UnitPriceRange>& range) {
  if (!range) return QStringLiteral("No confirmed history in this period");
  return formatMoney(range->lowMinor) + QStringLiteral(" \u2013 ") + formatMoney(range->highMinor) +
         QStringLiteral(" / unit");
}

}  // namespace carvelo
