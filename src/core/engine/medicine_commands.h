#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/medicine_price.h"
#include "core/support/date_time.h"
#include "core/support/string_map.h"
#include "core/support/validation_exceptions.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

// The medicine form's content. Texts are kept as typed; they are normalized
// when the medicine is built.
struct MedicineDraft {
  QString name;
  QString generic;
  QString manufacturer;
  QString category;
  std::optional<std::int64_t> mrpMinor;
  std::optional<MedicinePrice> mrpPrice;
  std::int64_t currentSellingPriceMinor = 0;
  std::optional<MedicinePrice> sellingPrice;
  std::int64_t lowStockThreshold = 0;
  std::optional<QString> supplierId;
  QString notes;

  friend bool operator==(const MedicineDraft&, const MedicineDraft&) = default;
};

// The batch form's content. The purchase rate is optional only so that the
// form can report it missing.
struct BatchDraft {
  QString batchNumber;
  DateTime manufacturedAt;
  DateTime expiresAt;
  std::int64_t initialQuantity = 0;
  std::optional<std::int64_t> purchaseRateMinor;
  std::optional<MedicinePrice> purchasePrice;
  std::optional<QString> supplierId;

  friend bool operator==(const BatchDraft&, const BatchDraft&) = default;
};

// The medicine commands carry no operation key: every run is a new operation.
struct RegisterMedicineCommand {
  MedicineDraft medicine;
  BatchDraft batch;

  friend bool operator==(const RegisterMedicineCommand&, const RegisterMedicineCommand&) = default;
};

struct EditMedicineCommand {
  QString medicineId;
  MedicineDraft medicine;

  friend bool operator==(const EditMedicineCommand&, const EditMedicineCommand&) = default;
};

struct AddBatchCommand {
  QString medicineId;
  BatchDraft batch;

  friend bool operator==(const AddBatchCommand&, const AddBatchCommand&) = default;
};

// Adds a message under "medicine.<field>" for every failing field of the
// draft. The medicine with `excludedMedicineId` (the one being edited) does
// not count as a duplicate name; registration also requires the MRP.
void validateMedicineDraft(const DashboardSnapshot& snapshot, const MedicineDraft& draft, FieldRefusals& errors,
                           const std::optional<QString>& excludedMedicineId = std::nullopt,
                           bool requireRegistrationMetadata = true);

// Adds a message under "batch.<field>" for every failing field of the draft.
// Batch numbers repeat only within `medicineId`; a medicine still being
// registered (no id) has no batches to repeat.
void validateBatchDraft(const DashboardSnapshot& snapshot, const BatchDraft& draft,
                        const std::optional<QString>& medicineId, FieldRefusals& errors);

// The stock sanity check run after every medicine command: refuses under
// "inventory" when a batch disagrees with its history or the session's
// stock passes its unit or valuation limits. `unitsElsewhere` counts the
// units of the shop's batches the snapshot does not hold (the service
// decides on a part of the shop).
void checkSessionStock(const DashboardSnapshot& snapshot, std::int64_t unitsElsewhere = 0);

// "medicine-<n>" and "batch-<n>" with the smallest free n from 1 upward.
QString nextMedicineId(const DashboardSnapshot& snapshot);
QString nextBatchId(const DashboardSnapshot& snapshot);

// The commands as steps from one snapshot to the next. Each refuses with a
// MedicineValidationException holding every failing field at once.
SnapshotPtr registerMedicine(const DashboardSnapshot& snapshot, const RegisterMedicineCommand& command);
SnapshotPtr editMedicine(const DashboardSnapshot& snapshot, const EditMedicineCommand& command);
SnapshotPtr addBatch(const DashboardSnapshot& snapshot, const AddBatchCommand& command);

}  // namespace carvelo
