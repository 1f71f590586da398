/*
 * Turns inventory values into the colours and English texts of the medicine screens. The functions
 * do not depend on one another, and the only state they keep is constant tables and a locale, each
 * built on first use.
 */
#include "features/medicines/medicine_display.h"

#include "core/formatting/counts.h"

#include <QLocale>

namespace carvelo {

QColor inventoryStatusColor(InventoryStatus status, bool outOfStockGrey) {
  switch (status) {
    case InventoryStatus::outOfStock:
      return QColor::fromRgba(outOfStockGrey ? medicine_colors::grey : medicine_colors::red);
    case InventoryStatus::expired:
      return QColor::fromRgba(medicine_colors::red);
    case InventoryStatus::expiringSoon:
    case InventoryStatus::lowStock:
      return QColor::fromRgba(medicine_colors::amber);
    case InventoryStatus::inStock:
      // Leaves the switch for the green return below, which also catches a value outside the
      // listed ones.
      break;
  }
  return QColor::fromRgba(medicine_colors::green);
}

const QStringList& stockFilterLabels() {
  static const QStringList labels{QStringLiteral("All stock"), QStringLiteral("In stock"), QStringLiteral("Low stock"),
                                  QStringLiteral("Out of stock")};
  return labels;
}

const QStringList& expiryFilterLabels() {
  static const QStringList labels{QStringLiteral("All expiry"), QStringLiteral("Healthy"),
                                  QStringLiteral("Expiring soon"), QStringLiteral("Expired")};
  return labels;
}

QString displayDate(const DateTime& date) {
  // A fixed locale keeps month names in English whatever the system language is.
  static const QLocale english(QLocale::English, QLocale::UnitedStates);
  return english.toString(date.date(), QStringLiteral("dd MMM yyyy"));
}

QString signedChange(std::int64_t quantity) {
  // Zero gets no plus sign and a loss already carries its minus: 5 gives "+5", 0 gives "0", -3
  // gives "-3".
  return quantity >= 1 ? QStringLiteral("+") + QString::number(quantity) : QString::number(quantity);
}

QString supplierLabel(const DashboardSnapshot& snapshot, const std::optional<QString>& supplierId) {
  if (!supplierId) return QStringLiteral("Not recorded");
  for (const DemoSupplier& supplier : snapshot.suppliers()) {
    if (supplier.id == *supplierId) return supplier.name;
  }
  return QStringLiteral("Unknown supplier (%1)").arg(*supplierId);
}

QString remainingText(const BatchLifecycle& lifecycle) {
  const std::int64_t days = lifecycle.remainingDays();
  if (days < 0) {
    // Negated so that the text counts upwards: -3 remaining days reads as 3 days ago.
    return QStringLiteral("Expired %1 ago").arg(countText(-days, QStringLiteral("day"), QStringLiteral("days")));
  }
  if (days == 0) return QStringLiteral("Expires today \u2022 0 days remaining");
  return countText(days, QStringLiteral("day remaining"), QStringLiteral("days remaining"));
}

std::int64_t sellableOf(const MedicineBatch& batch, const DateTime& day) {
  return batch.isAvailableAt(day) ? batch.quantity : 0;
}

}  // namespace carvelo
