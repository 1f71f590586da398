#pragma once

#include "core/queries/ledger_view.h"
#include "core/support/text_search.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace carvelo {

class PagedRowsModel;
class OperationsController;

inline const QStringList kReminderStatuses{QStringLiteral("Pending"), QStringLiteral("Contacted"),
                                           QStringLiteral("Dismissed")};
inline const QString kAllReminders = QStringLiteral("All");
inline const QString kNoRemindersText = QStringLiteral("No qualifying reminders in this view.");

// The reminders mode: the follow-up reminder of every sale, filtered by the
// due-only switch, the status and the search, with a status set in place.
// The reminders and their search texts are built once per snapshot; a
// change of a filter only picks positions.
class ReminderList : public QObject {
  Q_OBJECT

 public:
  explicit ReminderList(OperationsController& screen, QObject* parent = nullptr);

  bool dueOnly() const { return dueOnly_; }
  void setDueOnly(bool dueOnly);
  void setSearch(const QString& text);
  // "All" or one of the statuses.
  void setStatusFilter(const QString& status);

  // The shown reminders, a row each.
  PagedRowsModel* rows() const { return rows_; }
  int count() const { return static_cast<int>(shown_.size()); }
  // Made for the asking: only shown rows ever need one.
  PurchaseReminder reminderAt(int row) const;
  const Sale& saleAt(int row) const;
  // The status the row's drop-down shows.
  const QString& statusAt(int row) const;
  // Sends the status at once; the row goes back to its stored status when
  // the write is refused.
  void setStatus(int row, const QString& status);
  // The key a status of this sale is sent with.
  QString operationKey(const QString& saleId);

 signals:
  // The shown rows changed.
  void changed();

 private:
  void showSnapshot();
  void filter();
  bool passes(qsizetype position) const;

  OperationsController& screen_;
  bool dueOnly_ = true;
  QString search_;
  QString statusFilter_ = kAllReminders;
  std::unique_ptr<PurchaseReminders> reminders_;
  TextSearchIndex texts_;
  QList<int> shown_;
  PagedRowsModel* rows_;
};

// The due date, with " · overdue" once the business day is past it.
QString reminderDueText(const PurchaseReminder& reminder);

}  // namespace carvelo
