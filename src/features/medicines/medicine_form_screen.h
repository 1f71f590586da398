#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace carvelo {

class AppScope;
class MedicineForm;

// The page of "/medicines/new", "/medicines/<id>/edit" and
// "/medicines/<id>/batches/new": the medicine form over the dashboard
// snapshot, with small cards while it loads, fails or misses the medicine.
// Once a form is shown, reloads never take it (or its draft) away; only a
// snapshot without the medicine does.
class MedicineFormScreen : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kSavedText = QStringLiteral("Medicine saved.");

  MedicineFormScreen(AppScope& scope, std::optional<QString> medicineId, bool addBatch, QWidget* parent = nullptr);

  QString title() const;
  MedicineForm* form() const;
  // The loading, failure or not-found card, when one is shown.
  QWidget* messageCard() const { return card_; }
  QString messageTitle() const { return cardTitle_; }

 private:
  enum class Card { none, loading, failed, notFound };
  void refresh();
  void showCard(Card card);
  void saved(const QString& medicineId);

  AppScope& scope_;
  const std::optional<QString> medicineId_;
  const bool addBatch_;
  QVBoxLayout* part_ = nullptr;
  QPointer<MedicineForm> form_;
  QWidget* card_ = nullptr;
  Card shownCard_ = Card::none;
  QString cardTitle_;
};

}  // namespace carvelo
