/*
 * Declares the widget side of the medicine form. Inputs, messages, currency choices and supplier
 * choices are kept in hashes by field key, so the accessors and the private helpers can address
 * one field by the same string that the controller uses. The draft, its checks and the saving
 * belong to the controller; the form holds only widgets and a little display state, and hands its
 * parts out through plain pointers.
 */
#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/records.h"
#include "features/medicines/medicine_form_controller.h"
#include "ui/design_system/vel_date_field.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace carvelo {

class AppScope;
class FieldMessage;

// The register, edit and add-batch form: thin widgets over a
// MedicineFormController, in one card.
class MedicineForm : public QWidget {
  Q_OBJECT

 public:
  using Saved = std::function<void(const QString& medicineId)>;

  // The snapshot must not be null, since the controller reads its reference date at once. In the
  // controller, addBatch counts only together with a medicine: true without one gives a
  // registration.
  MedicineForm(AppScope& scope, SnapshotPtr snapshot, std::optional<Medicine> medicine, bool addBatch, Saved onSaved,
               QWidget* parent = nullptr);

  // Dereferences controller_, which has no default value, so the constructor must set it before
  // anything calls this.
  MedicineFormController& controller() const { return *controller_; }
  // A newer snapshot; the draft stays.
  void showSnapshot(const SnapshotPtr& snapshot);

  // The input of a text, money, number or date key.
  QWidget* input(const QString& key) const { return inputs_.value(key); }
  QString inputText(const QString& key) const;
  // QHash::value gives null for a key without an entry, so this and the pointer lookups below can
  // return null.
  FieldMessage* message(const QString& key) const { return messages_.value(key); }
  QComboBox* currencyChoice(const QString& key) const { return currencies_.value(key); }
  QToolButton* reverseButton(const QString& key) const { return reverses_.value(key); }
  QComboBox* supplierChoice(const QString& key) const { return suppliers_.value(key); }
  VelDateField* dateField(const QString& key) const { return dates_.value(key); }
  QLabel* summary() const { return summary_; }
  QPushButton* detailsToggle() const { return detailsToggle_; }
  QWidget* detailsBody() const { return detailsBody_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* clearButton() const { return clear_; }

  // The form's top in view and the focus in its first field, as a fresh
  // draft starts after a registration.
  void returnToTop();

  // Replaces the calendar dialog of both date fields (tests answer it).
  void setDatePicker(const VelDateField::DatePicker& picker);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* textField(const QString& key, bool multiline = false);
  QWidget* moneyField(const QString& key);
  QWidget* dateInput(const QString& key, bool futureAllowed);
  QWidget* supplierField(const QString& key);
  QWidget* withMessage(const QString& key, QWidget* field, QWidget* control);
  void watchInput(const QString& key, QWidget* edit);
  void focusNextField(QWidget* from);
  void sync();
  void syncTexts();
  void syncSuppliers();
  void scrollTo(const QString& key);

  // Held by reference, so the scope must outlive the form.
  AppScope& scope_;
  MedicineFormController* controller_;
  Saved onSaved_;
  bool syncing_ = false;
  bool shownOnce_ = false;
  QList<SupplierChoice> shownChoices_;

  // Plain pointers: removing an entry or destroying a hash deletes no widget.
  QHash<QString, QWidget*> inputs_;
  QHash<QString, FieldMessage*> messages_;
  QHash<QString, QComboBox*> currencies_;
  QHash<QString, QToolButton*> reverses_;
  QHash<QString, QLabel*> conversions_;
  QHash<QString, QComboBox*> suppliers_;
  QHash<QString, QPushButton*> addSuppliers_;
  QHash<QString, VelDateField*> dates_;
  QHash<QString, QWidget*> cells_;
  // Null until assigned; the accessors above return these as they are.
  QLabel* summary_ = nullptr;
  QLabel* notice_ = nullptr;
  QWidget* noticeBox_ = nullptr;
  QPushButton* detailsToggle_ = nullptr;
  QWidget* detailsBody_ = nullptr;
  QPushButton* save_ = nullptr;
  QProgressBar* saving_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* viewConfirmations_ = nullptr;
};

}  // namespace carvelo
