#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace carvelo {

class AppScope;
class BusinessRepository;

// Sales and purchases can be confirmed only through a writable business
// session or the workspace database.
class BusinessRepositoryUnavailableException : public std::runtime_error {
 public:
  static inline const QString kText = QStringLiteral(
      "Business confirmations are unavailable: this repository is read-only. Draft retained; use a writable "
      "business session to confirm.");
  BusinessRepositoryUnavailableException() : std::runtime_error(kText.toStdString()) {}
};

// The scope's repository as the one that confirms sales and purchases;
// throws BusinessRepositoryUnavailableException for any other. Screens read
// it when they confirm, inside their error handling.
BusinessRepository& businessRepositoryProvider(AppScope& scope);

// The invoice text and idempotency key of one sale or purchase draft.
struct DraftIds {
  QString reference;
  QString key;
};

// The reservation book of one repository handle: a number once handed out
// is never handed out again while the handle lives, so two open drafts, or a
// draft and a discarded one, never share a reference.
class BusinessDraftIds {
 public:
  explicit BusinessDraftIds(bool provisional) : provisional_(provisional) {}

  bool provisional() const { return provisional_; }
  // `kind` is "sale" or "purchase".
  DraftIds reserve(const DashboardSnapshot& snapshot, const QString& kind);

 private:
  bool provisional_;
  QSet<QString> reserved_;
};

// The scope's one book, provisional (UUID references) over the workspace database.
BusinessDraftIds& businessDraftIdsProvider(AppScope& scope);

inline constexpr std::int64_t kDefaultMaxMoneyMinor = 100000000;
inline constexpr std::int64_t kMaxDiscountBasisPoints = 10000;
inline constexpr std::int64_t kMaxPaidMinor = 9000000000000000;

// Digits with an optional point and one or two decimals, nothing else, up to
// `maxMinor` minor units; nothing otherwise.
std::optional<std::int64_t> parseBusinessMoney(const QString& text, std::int64_t maxMinor = kDefaultMaxMoneyMinor);
// A whole quantity from 1 through 1000000 (blanks around it allowed).
std::optional<std::int64_t> parseBusinessQuantity(const QString& text);
// The edit text of an amount: "1234.56", "0.05", "0.00".
QString businessMoneyInput(std::int64_t minor);
// The text shown for a failed confirmation.
QString businessError(const std::exception_ptr& error);

}  // namespace carvelo
