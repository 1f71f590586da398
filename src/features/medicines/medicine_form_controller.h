#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/enums.h"
#include "core/records/ledger_records.h"
#include "core/records/records.h"
#include "core/records/server_confirmation_exception.h"
#include "core/support/string_map.h"
#include "data/repositories.h"
#include "features/medicines/medicine_form_check.h"
#include "features/medicines/medicine_form_fields.h"

#include <QDate>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace carvelo {

class AppScope;

inline const QString kMedicineSaveFailedText =
    QStringLiteral("Unable to save medicine. Your draft is preserved. Please try again.");
inline const QString kMedicineReviewText = QStringLiteral("Please review the form before saving.");
inline const QString kMedicinePendingText =
    QStringLiteral("Pending confirmation. The submission is saved on this device.");
inline const QString kMedicineRejectedText = QStringLiteral(
    "Rejected by the server. The submission was kept on this device. Review it before starting a corrected draft.");

// One entry of the supplier drop-downs.
struct SupplierChoice {
  QString id;
  QString name;

  friend bool operator==(const SupplierChoice&, const SupplierChoice&) = default;
};

// The flow of the medicine form in its three modes: the draft in its
// inputs, NPR or INR entry, suppliers registered on the spot, change
// tracking against the last clean point, and one save at a time through
// the medicine runner. The draft lives only here: a new snapshot changes
// the supplier choices and nothing else.
class MedicineFormController : public QObject {
  Q_OBJECT

 public:
  // Registers a supplier over the given snapshot; nothing after a cancel.
  using AddSupplier = std::function<QFuture<std::optional<Party>>(const SnapshotPtr&)>;
  using Saved = std::function<void(const QString& medicineId)>;

  MedicineFormController(AppScope& scope, SnapshotPtr snapshot, std::optional<Medicine> medicine, bool addBatch,
                         QObject* parent = nullptr);
  ~MedicineFormController() override;

  void setAddSupplier(AddSupplier add) { addSupplier_ = std::move(add); }
  void setOnSaved(Saved saved) { onSaved_ = std::move(saved); }

  // A newer snapshot: only the supplier choices follow it.
  void showSnapshot(const SnapshotPtr& snapshot);

  MedicineFormMode mode() const { return mode_; }
  bool hasMedicineSection() const { return mode_ != MedicineFormMode::addingBatch; }
  bool hasBatchSection() const { return mode_ != MedicineFormMode::editing; }
  QString title() const;
  QString subtitle() const;
  // "Reference day: YYYY-MM-DD"; empty when editing.
  QString referenceDayText() const;
  QDate referenceDate() const { return referenceDay_.date(); }
  QString label(const QString& key) const { return medicineFieldLabel(key, mode_); }

  // Inputs. `setText` is the user typing (or picking a date); `touch` is a
  // move of the cursor or the selection.
  QString text(const QString& key) const { return texts_.value(key); }
  void setText(const QString& key, const QString& text);
  void touch(const QString& key);

  MedicineCurrency currency(const QString& key) const { return currencies_.value(key, MedicineCurrency::npr); }
  void switchCurrency(const QString& key, MedicineCurrency currency);
  void reverseConversion(const QString& key);
  QString conversionLine(const QString& key) const;

  // The snapshot's suppliers, then those registered in this form.
  QList<SupplierChoice> supplierChoices() const;
  const std::optional<QString>& medicineSupplier() const { return medicineSupplier_; }
  const std::optional<QString>& batchSupplier() const { return batchSupplier_; }
  // Nothing selects no supplier; choosing the medicine's supplier while
  // registering also chooses it for the batch.
  void selectSupplier(const QString& key, const std::optional<QString>& supplierId);
  void addSupplier(const QString& key);

  void save();
  // Clear, Reset or "Start a new draft": asks first when dirty.
  void clear();
  // Asks the guard, then leaves for the inventory or the medicine.
  void cancel();

  const StringMap& errors() const { return errors_; }
  QString errorFor(const QString& key) const { return errors_.valueOr(key); }
  // The summary's lines after its heading: messages of no field.
  QStringList summaryLines() const;
  // The first shown field holding a message, in layout order.
  std::optional<QString> firstInvalidField() const;

  bool canEdit() const { return !saving_ && !confirmation_; }
  bool isSaving() const { return saving_; }
  bool isDirty() const { return dirty_; }
  bool isAsking() const { return asking_; }
  const std::optional<ConfirmationState>& confirmation() const { return confirmation_; }
  QString noticeText() const;
  QString saveLabel() const;
  QString clearLabel() const;

  bool detailsExpanded() const { return detailsExpanded_; }
  // The user opening or closing the section.
  void setDetailsExpanded(bool expanded) { detailsExpanded_ = expanded; }

  // The command the last save prepared, kept with its key for a retry of
  // the same draft.
  const std::optional<MedicineOperation>& preparedOperation() const { return prepared_; }

 signals:
  void changed();
  // The inputs were filled by the form itself.
  void textsChanged();
  // The form opened the details section itself.
  void detailsExpansionForced();
  // After the frame that shows the messages: the field to bring into view.
  void errorsPlaced(const QString& firstInvalidKey);

 private:
  MedicineFormInput input() const;
  QStringList values() const;
  void changedStep(const QString& key);
  void markClean();
  void resetDraft();
  void placeErrors();
  void prepare(const MedicineFormCheck& check);
  void finishSaved(const SnapshotPtr& after, const QString& draftName);
  void failSave(const std::exception_ptr& failure);
  MoneyInput moneyInput(const QString& key) const;
  QFuture<bool> askToLeave();
  void go(const QString& location);

  AppScope& scope_;
  SnapshotPtr snapshot_;
  const std::optional<Medicine> medicine_;
  const MedicineFormMode mode_;
  const DateTime referenceDay_;

  QHash<QString, QString> texts_;
  QHash<QString, MedicineCurrency> currencies_;
  QHash<QString, MedicinePrice> entered_;
  std::optional<QString> medicineSupplier_;
  std::optional<QString> batchSupplier_;
  QList<SupplierChoice> registered_;
  StringMap errors_;
  std::optional<Medicine> saved_;
  std::optional<ConfirmationState> confirmation_;
  std::optional<RejectionCause> rejection_;  // why the service refused it, when known
  std::optional<MedicineOperation> prepared_;
  bool dirty_ = false;
  bool saving_ = false;
  bool asking_ = false;
  bool detailsExpanded_ = false;
  bool quiet_ = false;
  QStringList baseline_;

  AddSupplier addSupplier_;
  Saved onSaved_;
};

}  // namespace carvelo
