/*
 * Converts record views and amount keys to their text names and back, and lists the views in a
 * fixed order. Both directions read the same two arrays, so a name produced by toName() is found
 * again by the matching lookup, while toString() adds a prefix that the lookup does not accept.
 */
#include "core/queries/desktop_records.h"

#include <array>

namespace carvelo {
namespace {

// An enumerator's numeric value is its position here, so the order must follow the enum's
// declaration: value 2 gives "transactions", and that name casts back to 2. toName() does no range
// check.
constexpr std::array<const char*, 10> kViewNames{"stock",
                                                 "alerts",
                                                 "transactions",
                                                 "sales",
                                                 "purchases",
                                                 "expenses",
                                                 "customerBalances",
                                                 "supplierPayables",
                                                 "supplierPayments",
                                                 "returns"};
constexpr std::array<const char*, 6> kAmountNames{"money", "refund", "change", "physical", "sellable", "expired"};

}  // namespace

QString toName(RecordView view) { return QLatin1String(kViewNames[static_cast<std::size_t>(view)]); }

QString toString(RecordView view) { return QStringLiteral("RecordView.") + toName(view); }

// The comparison is exact and case-sensitive, so "Stock" or an empty name gives no view.
std::optional<RecordView> recordViewFromName(QStringView name) {
  for (std::size_t i = 0; i < kViewNames.size(); ++i) {
    if (name == QLatin1String(kViewNames[i])) return static_cast<RecordView>(i);
  }
  return std::nullopt;
}

const QList<RecordView>& allRecordViews() {
  // Built on the first call and then shared, so the returned reference stays usable after the
  // call.
  static const QList<RecordView> views{RecordView::stock,
                                       RecordView::alerts,
                                       RecordView::transactions,
                                       RecordView::sales,
                                       RecordView::purchases,
                                       RecordView::expenses,
                                       RecordView::customerBalances,
                                       RecordView::supplierPayables,
                                       RecordView::supplierPayments,
                                       RecordView::returns};
  return views;
}

QString toName(AmountKey key) { return QLatin1String(kAmountNames[static_cast<std::size_t>(key)]); }

std::optional<AmountKey> amountKeyFromName(QStringView name) {
  for (std::size_t i = 0; i < kAmountNames.size(); ++i) {
    if (name == QLatin1String(kAmountNames[i])) return static_cast<AmountKey>(i);
  }
  return std::nullopt;
}

}  // namespace carvelo
