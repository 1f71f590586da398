#pragma once

#include "core/queries/medicine_details.h"
#include "features/medicines/medicine_details_flow.h"
#include "features/medicines/record_table_model.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace carvelo {

class AppScope;

// What the batch sheet shows, taken once when it opens.
struct BatchSheet {
  QString title;
  QString status;
  QColor statusColor;
  QList<QPair<QString, QString>> rows;
  // Three lines per movement, the newest ten.
  QList<QStringList> movements;
};

// The flow of the phone page of one medicine: figures, pricing, batches
// twenty a page, and a history narrowed by the batch the location names.
class MobileMedicineDetailsController : public MedicineDetailsFlow {
  Q_OBJECT

 public:
  static constexpr int kBatchPageSize = 20;
  static inline const QStringList kStockColumns{QStringLiteral("Date"), QStringLiteral("Type"),
                                                QStringLiteral("Change"), QStringLiteral("Medicine balance"),
                                                QStringLiteral("Reference")};
  static inline const QStringList kLineColumns{QStringLiteral("Date"),       QStringLiteral("Reference"),
                                               QStringLiteral("Quantity"),   QStringLiteral("Historical rate"),
                                               QStringLiteral("Net amount"), QStringLiteral("Status")};

  MobileMedicineDetailsController(AppScope& scope, const QString& medicineId, std::optional<QString> batchId,
                                  QObject* parent = nullptr);

  // Another selected batch keeps the tab and the batch page.
  void updateRoute(const std::optional<QString>& batchId);

  QString subtitle() const;
  QString statusText() const;
  QColor statusColor() const;
  // (label, value, caption) of the six figures.
  QList<QStringList> figures() const;
  QList<QPair<QString, QString>> pricingRows() const;

  // The batches of the current batch page.
  QList<MedicineBatch> batchPage() const;
  bool hasBatchPages() const;
  bool canShowPreviousBatches() const { return batchPage_ >= 1; }
  bool canShowNextBatches() const;
  void previousBatches();
  void nextBatches();
  QString batchStatusText(const MedicineBatch& batch) const;
  QString physicalSellableText(const MedicineBatch& batch) const;
  BatchSheet batchSheet(const MedicineBatch& batch) const;

  int tab() const { return tab_; }
  void setTab(int tab);
  QString emptyHistoryText() const;
  RecordTableModel<StockHistoryEntry>& stock() const { return *stock_; }

  // The batch filter: nothing for all batches.
  void filterBatch(const std::optional<QString>& batchId);
  QString referenceLocation(const QString& reference, bool purchase, const std::optional<QString>& lineId) const;
  QString completeHistoryLocation(const MedicineBatch& batch) const;
  QString adjustLocation(const MedicineBatch& batch) const;
  QString analyticsLocation() const;

 signals:
  void changed();

 private:
  void refresh();
  void fillHistory();
  QString supplierName(const std::optional<QString>& supplierId) const;

  int tab_ = 0;
  int batchPage_ = 0;
  RecordTableModel<StockHistoryEntry>* stock_;
};

}  // namespace carvelo
