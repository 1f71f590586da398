#pragma once

#include "core/support/date_time.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace carvelo {

class PagedRowsModel;
class OperationsController;

inline const QStringList kExpenseCategories{QStringLiteral("Rent"),      QStringLiteral("Utilities"),
                                            QStringLiteral("Transport"), QStringLiteral("Salaries"),
                                            QStringLiteral("Supplies"),  QStringLiteral("Other")};
inline const QString kExpenseDateText = QStringLiteral("Enter a valid YYYY-MM-DD date.");
inline const QString kExpenseHint = QStringLiteral(
    "Purchases and supplier payments are not operating expenses. Entries are immutable; reverse and re-enter to "
    "correct them.");
inline constexpr int kExpenseDescriptionLimit = 1000;
inline constexpr int kCorrectionReasonLimit = 500;

// The expenses mode: an operating expense, its reversal with a reason, and
// the expense history. The amount and the description are the screen's two
// inputs; the date is its date input, refilled with the business day
// whenever it is empty.
class ExpenseForm : public QObject {
  Q_OBJECT

 public:
  // The reversal dialog: the reason as typed, or nothing when cancelled.
  using AskReason = std::function<QFuture<std::optional<QString>>()>;

  explicit ExpenseForm(OperationsController& screen, QObject* parent = nullptr);

  void setAskReason(AskReason ask) { askReason_ = std::move(ask); }

  const QString& category() const { return category_; }
  void setCategory(const QString& category);

  // "Record expense": checks, asks, then records.
  void record();
  // "Reverse with reason" of the expense at that position.
  void reverse(int position);
  // The key the next expense is sent with.
  QString operationKey();
  QString reversalKey(int position);

  // From the last position to the first.
  PagedRowsModel* history() const { return history_; }
  int positionAt(int row) const;
  // The reason of the expense's first reversal; nothing while it stands.
  std::optional<QString> reversal(int position) const;

 signals:
  void changed();

 private:
  void showSnapshot();
  void fillDate();

  OperationsController& screen_;
  QString category_ = kExpenseCategories.first();
  QHash<qsizetype, QString> reversals_;
  PagedRowsModel* history_;
  AskReason askReason_;
};

// The day of a "YYYY-MM-DD" text written exactly so; nothing otherwise.
std::optional<DateTime> parseRecordDay(const QString& text);

}  // namespace carvelo
