#pragma once

#include "core/records/enums.h"
#include "core/records/records.h"
#include "features/ledger/return_lines.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace carvelo {

class PagedRowsModel;
class OperationsController;

inline const QString kReturnEntryText = QStringLiteral("Select a transaction and enter a positive whole quantity.");
inline const QString kReturnHint = QStringLiteral(
    "Credits reduce outstanding first; any excess becomes a recorded cash refund. Eligible customer returns may be "
    "restocked. Damaged or expired customer returns marked not restocked are treated as disposed, not sellable "
    "inventory.");
inline constexpr int kReturnReasonLimit = 500;

// The returns mode: a return against one confirmed invoice line, and the
// return history. The quantity and the reason are the screen's two inputs.
class ReturnForm : public QObject {
  Q_OBJECT

 public:
  explicit ReturnForm(OperationsController& screen, QObject* parent = nullptr);
  ~ReturnForm() override;

  PartyKind kind() const { return kind_; }
  // Also for the kind already chosen: the line is dropped either way.
  void chooseKind(PartyKind kind);
  const std::optional<QString>& selectedLine() const { return lineId_; }
  void chooseLine(const QString& lineId);
  bool restock() const { return restock_; }
  void setRestock(bool restock);

  // The picker's search and its rows.
  void setLineSearch(const QString& text);
  ReturnLineChoices* lineChoices() const { return choices_; }
  // The picker's text for the selected line; empty without one.
  QString selectedLineText() const;

  // The selected line when it is eligible, else nothing.
  std::optional<std::int64_t> remaining() const;
  // "<n> units remain returnable against this line."; empty without a line.
  QString remainingText() const;
  bool canFillRemaining() const;
  // "Full remaining return".
  void fillRemaining();
  // "Review return": checks, asks, then records.
  void review();
  // The key the next return is sent with.
  QString operationKey();

  // Newest first.
  PagedRowsModel* history() const { return history_; }
  bool hasHistory() const;

 signals:
  // The kind, the line, the restock flag or the picker's rows.
  void changed();

 private:
  const ReturnLineCatalogue* catalogue();
  void showSnapshot();
  void showChoices();
  const TransactionLine* selected();

  OperationsController& screen_;
  PartyKind kind_ = PartyKind::customer;
  std::optional<QString> lineId_;
  bool restock_ = true;
  QString lineSearch_;
  // Built for the snapshot and kind on show, when first needed.
  std::unique_ptr<ReturnLineCatalogue> catalogue_;
  ReturnLineChoices* choices_;
  PagedRowsModel* history_;
};

}  // namespace carvelo
