/*
 * Picks the reference and key for a new draft: a provisional book uses a fresh UUID, otherwise a
 * number climbs until neither the snapshot nor reserved_ has it.
 */
#include "app/business_draft_ids.h"

#include "core/engine/engine_rules.h"

#include <QUuid>

#include <cstdint>

namespace carvelo {
namespace {

// Pads to at least six digits: 42 gives 000042, while 1234567 stays whole.
QString padded(std::int64_t n) { return QString::number(n).rightJustified(6, QLatin1Char('0')); }

const QString kProvisionalPrefix = QStringLiteral("PROVISIONAL-");

}  // namespace

bool isProvisionalReference(const QString& reference) { return reference.startsWith(kProvisionalPrefix); }

DraftIds BusinessDraftIds::reserve(const DashboardSnapshot& snapshot, const QString& kind) {
  const bool sale = kind == QStringLiteral("sale");
  const QString prefix = sale ? QStringLiteral("SALE") : QStringLiteral("PUR");
  if (provisional_) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return {kProvisionalPrefix + prefix + QLatin1Char('-') + uuid, uuid};
  }
  QSet<QString> ids;
  QSet<QString> invoices;
  const auto collect = [&](const auto& records) {
    for (const auto& record : records) {
      ids.insert(record.id);
      invoices.insert(record.invoice.trimmed().toLower());
    }
  };
  // The record count is only a starting guess: with 3 sales, the first try is SALE-000004.
  std::int64_t n = 0;
  if (sale) {
    collect(snapshot.sales());
    n = snapshot.sales().size() + 1;
  } else {
    collect(snapshot.purchases());
    n = snapshot.purchases().size() + 1;
  }
  for (;; ++n) {
    const QString reference = prefix + QLatin1Char('-') + padded(n);
    const QString key = QStringLiteral("frontend-") + kind + QLatin1Char('-') + QString::number(n);
    const QString marker = kind + QLatin1Char(':') + QString::number(n);
    // A number must be free in three ways: not handed out by this book, no record with the id
    // derived from its key, and no invoice equal to it. Invoices were lowercased above, so the
    // reference is too.
    if (reserved_.contains(marker) || ids.contains(engine::commandId(kind, key)) ||
        invoices.contains(reference.toLower())) {
      continue;
    }
    reserved_.insert(marker);
    return {reference, key};
  }
}

}  // namespace carvelo
