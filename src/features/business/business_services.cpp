#include "features/business/business_services.h"

#include "app/app_scope.h"
#include "core/support/validation_exceptions.h"
#include "core/engine/engine_rules.h"
#include "features/shared/failure_sentences.h"

#include <QRegularExpression>
#include <QUuid>

namespace carvelo {
namespace {

const char* const kDraftIdsName = "carvelo-business-draft-ids";

// Lives as a child of the scope, so a new repository (a new scope) starts a new book.
class DraftIdsHolder : public QObject {
 public:
  DraftIdsHolder(bool provisional, QObject* parent) : QObject(parent), ids(provisional) {}
  BusinessDraftIds ids;
};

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
      invoices.insert(record.invoice.trimmed().toLower());
    }
  };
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
    reserved_.insert(marker);
    return {reference, key};
  }
}

std::optional<std::int64_t> parseBusinessMoney(const QString& text, std::int64_t maxMinor) {
  // The whole text: `$` would also let a final line break through.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("([0-9]+)(?:\\.([0-9]{1,2}))?")));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const qlonglong whole = match.captured(1).toLongLong(&ok);
  if (!ok || whole > maxMinor / 100) return std::nullopt;
  const std::int64_t fraction = match.captured(2).leftJustified(2, QLatin1Char('0')).toLongLong();
  const std::int64_t minor = whole * 100 + fraction;
  if (minor > maxMinor) return std::nullopt;
  return minor;
}

std::optional<std::int64_t> parseBusinessQuantity(const QString& text) {
  static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
  const QString trimmed = text.trimmed();
  if (!digits.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const qlonglong quantity = trimmed.toLongLong(&ok);
  if (!ok || quantity < 1 || quantity > 1000000) return std::nullopt;
  return quantity;
}

QString businessMoneyInput(std::int64_t minor) {
  return QString::number(minor / 100) + QLatin1Char('.') + QString::number(minor % 100).rightJustified(2, QLatin1Char('0'));
}

QString businessError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ServerConfirmationException& e) {
    return e.state() == ConfirmationState::rejected
               ? QStringLiteral("Rejected by the server. Review the saved transaction before trying again.")
               : QStringLiteral("Pending Confirmation. The transaction is saved on this device.");
  } catch (const BusinessRepositoryUnavailableException&) {
    return BusinessRepositoryUnavailableException::kText;
  } catch (const BusinessValidationException& e) {
    return joinedMessages(e.errors());
  } catch (...) {
    return QStringLiteral("Confirmation could not be verified. Draft retained; retry the same transaction. ") +
           failureText(std::current_exception());
  }
}

}  // namespace carvelo
