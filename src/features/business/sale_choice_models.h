#pragma once

#include <QAbstractListModel>
#include <QList>

namespace carvelo {

class SaleCatalogue;

// The rows of the "Customer" choice: the walk-in entry, then the customers.
class SaleCustomerChoices : public QAbstractListModel {
 public:
  static inline const QString kWalkInEntry = QStringLiteral("Walk-in / enter display text");

  explicit SaleCustomerChoices(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  // The catalogue must outlive the next call.
  void setCatalogue(const SaleCatalogue* catalogue);
  // The row of a customer id; 0 (walk-in) for none or an unknown one.
  int rowOf(const std::optional<QString>& customerId) const;
  // Nothing for the walk-in row.
  std::optional<QString> customerAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  const SaleCatalogue* catalogue_ = nullptr;
};

// The rows of the "Medicine" choice: the medicines the search finds, in
// catalogue order. Filtering only picks positions, so a keystroke costs one
// pass over lower-cased texts.
class SaleMedicineChoices : public QAbstractListModel {
 public:
  explicit SaleMedicineChoices(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  void show(const SaleCatalogue* catalogue, const QString& search);
  int rowOf(const std::optional<QString>& medicineId) const;  // -1 when not listed
  QString medicineAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  const SaleCatalogue* catalogue_ = nullptr;
  QList<int> rows_;
};

}  // namespace carvelo
