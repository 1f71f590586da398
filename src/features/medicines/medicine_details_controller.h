#pragma once

#include "core/queries/medicine_details.h"
#include "features/medicines/medicine_details_flow.h"
#include "features/medicines/record_table_model.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace carvelo {

class AppScope;

// The history tabs of the desktop details page.
enum class HistoryTab { movement, purchases, sales };

// One figure of the details page.
struct DetailsFigure {
  QString label;
  QString value;
  QString caption;
};

// The flow of the desktop details page: one medicine as of the business
// day, a batch that narrows its histories, and the links to the records
// behind each reference. The histories are models that the tables page
// through; they change only with the snapshot, the batch or the tab.
class MedicineDetailsController : public MedicineDetailsFlow {
  Q_OBJECT

 public:
  static inline const QStringList kBatchColumns{QStringLiteral("Batch"),
                                                QStringLiteral("MFG date"),
                                                QStringLiteral("EXP date"),
                                                QStringLiteral("Lifecycle / days remaining"),
                                                QStringLiteral("Physical"),
                                                QStringLiteral("Sellable"),
                                                QStringLiteral("Low-stock threshold"),
                                                QStringLiteral("Supplier"),
                                                QStringLiteral("History")};
  static inline const QStringList kMovementColumns{QStringLiteral("Date"),
                                                   QStringLiteral("Type"),
                                                   QStringLiteral("Batch"),
                                                   QStringLiteral("Quantity change"),
                                                   QStringLiteral("Medicine balance"),
                                                   QStringLiteral("Reference")};
  static inline const QStringList kLineColumns{
      QStringLiteral("Date"),     QStringLiteral("Reference"),           QStringLiteral("Batch"),
      QStringLiteral("Quantity"), QStringLiteral("Recorded unit price"), QStringLiteral("Amount"),
      QStringLiteral("Status")};

  MedicineDetailsController(AppScope& scope, const QString& medicineId, std::optional<QString> batchId,
                            QObject* parent = nullptr);

  // The route gave another batch id than before (or none): it is selected
  // and the movement tab comes back. The same batch id changes nothing.
  void updateRoute(const std::optional<QString>& batchId);

  // The not-found card's line.
  QString notFoundText() const;

  QString subtitle() const;
  // "Generic: …", "Category: …", "Manufacturer: …", "Suppliers: …",
  // "Low-stock threshold: <n> units"; "Notes: …" last when there are notes.
  QStringList facts() const;
  QList<DetailsFigure> figures() const;
  QString mrpText() const;
  QString sellingPriceText() const;
  QString purchaseRangeText() const;

  const std::optional<QString>& selectedBatchId() const { return selectedBatchId_; }
  QString unknownBatchText() const;
  QString selectionText() const;
  // The two lines about the selected batch; empty without one.
  QStringList selectedBatchLines() const;

  HistoryTab tab() const { return tab_; }
  void setTab(HistoryTab tab);
  void selectBatch(const QString& batchId);
  void showAllBatches();
  // The movement tab, then the history card is brought into view.
  void viewTransactions();
  QString emptyHistoryText() const;

  RecordTableModel<MedicineBatch>& batches() const { return *batches_; }
  RecordTableModel<StockHistoryEntry>& movements() const { return *movements_; }
  // The status of a batch on the business day and its days text.
  InventoryStatus batchStatus(const MedicineBatch& batch) const;
  QString batchRemaining(const MedicineBatch& batch) const;

  void edit();
  void addBatch();
  void analytics();
  void adjustStock();
  // Where a reference of the histories leads: a history line's record, the
  // purchases report, or the invoice of the sale with that invoice text.
  QString referenceLocation(const QString& reference, bool purchase, const std::optional<QString>& lineId) const;
  void openReference(const QString& reference, bool purchase, const std::optional<QString>& lineId);

 signals:
  void changed();
  void historyChanged();
  void historyRequested();

 private:
  void refresh();
  void fillHistory();

  // The route's batch id as last given, apart from the user's selection.
  std::optional<QString> routeBatchId_;
  HistoryTab tab_ = HistoryTab::movement;
  RecordTableModel<MedicineBatch>* batches_;
  RecordTableModel<StockHistoryEntry>* movements_;
};

}  // namespace carvelo
