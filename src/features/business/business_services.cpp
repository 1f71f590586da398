/*
 * Gives screens the repository that confirms sales and purchases, and the references their drafts
 * carry. The reservation book hangs on the scope as a child object, made at the first request and
 * shared by later ones. A provisional book answers with UUIDs; the other kind counts upward past
 * the numbers it has handed out and those the snapshot uses.
 */
#include "features/business/business_services.h"

#include "app/app_scope.h"
#include "core/engine/engine_rules.h"
#include "core/support/validation_exceptions.h"

#include <QUuid>

namespace carvelo {
namespace {

// The holder has no Q_OBJECT, so a search by its type matches any QObject child; this name is what
// singles it out.
const char* const kDraftIdsName = "carvelo-business-draft-ids";

// Lives as a child of the scope, so a new repository (a new scope) starts a new book.
class DraftIdsHolder : public QObject {
 public:
  DraftIdsHolder(bool provisional, QObject* parent) : QObject(parent), ids(provisional) {}
  BusinessDraftIds ids;
};

// Pads to at least six digits: 7 gives "000007", while 1234567 stays whole.
QString padded(std::int64_t n) { return QString::number(n).rightJustified(6, QLatin1Char('0')); }

}  // namespace

BusinessRepository& businessRepositoryProvider(AppScope& scope) {
  BusinessRepository* repository = scope.tradeRepository();
  if (!repository) throw BusinessRepositoryUnavailableException();
  return *repository;
}

BusinessDraftIds& businessDraftIdsProvider(AppScope& scope) {
  auto* holder = scope.findChild<DraftIdsHolder*>(QString::fromLatin1(kDraftIdsName), Qt::FindDirectChildrenOnly);
  if (!holder) {
    // Read only when the book is made; later calls keep that choice.
    const bool provisional = scope.workspaceCapabilities().kind == WorkspaceCapabilities::Kind::database;
    holder = new DraftIdsHolder(provisional, &scope);
    holder->setObjectName(QString::fromLatin1(kDraftIdsName));
  }
  return holder->ids;
}

DraftIds BusinessDraftIds::reserve(const DashboardSnapshot& snapshot, const QString& kind) {
  const bool sale = kind == QStringLiteral("sale");
  const QString prefix = sale ? QStringLiteral("SALE") : QStringLiteral("PUR");
  if (provisional_) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return {QStringLiteral("PROVISIONAL-") + prefix + QLatin1Char('-') + uuid, uuid};
  }
  QSet<QString> ids;
  QSet<QString> invoices;
  const auto collect = [&](const auto& records) {
    for (const auto& record : records) {
      ids.insert(record.id);
      // Compared without outer blanks or case, so a typed " sale-000004 " also blocks SALE-000004.
      invoices.insert(record.invoice.trimmed().toLower());
    }
  };
  // Starts one past the record count: three sales start at 4, and if SALE-000004 is taken the loop
  // moves on to 5.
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
    if (reserved_.contains(marker) || ids.contains(engine::commandId(kind, key)) || invoices.contains(reference.toLower())) {
      continue;
    }
    // Nothing releases a number, so a discarded draft leaves a gap.
    reserved_.insert(marker);
    return {reference, key};
  }
}

}  // namespace carvelo
