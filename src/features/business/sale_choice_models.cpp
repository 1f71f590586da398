/*
 * Presents a SaleCatalogue as two flat list models: customers behind a fixed walk-in row, and
 * medicines narrowed by a search. Both keep a bare pointer, so the catalogue must outlive its use
 * here. It is exchanged inside a model reset, which makes views drop their old rows.
 */
#include "features/business/sale_choice_models.h"

#include "features/business/sale_catalogue.h"

namespace carvelo {

void SaleCustomerChoices::setCatalogue(const SaleCatalogue* catalogue) {
  beginResetModel();
  catalogue_ = catalogue;
  endResetModel();
}

int SaleCustomerChoices::rowOf(const std::optional<QString>& customerId) const {
  if (!customerId || !catalogue_) return 0;
  const Party* party = catalogue_->customer(*customerId);
  // The pointer's distance from the list's start is the position, and 1 is added for the walk-in
  // row: position 2 is row 3. An unknown customer falls back to row 0.
  return party ? static_cast<int>(party - catalogue_->customers().constData()) + 1 : 0;
}

std::optional<QString> SaleCustomerChoices::customerAt(int row) const {
  if (row <= 0 || !catalogue_ || row > catalogue_->customers().size()) return std::nullopt;
  return catalogue_->customers().at(row - 1).id;
}

int SaleCustomerChoices::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return 1 + (catalogue_ ? static_cast<int>(catalogue_->customers().size()) : 0);
}

QVariant SaleCustomerChoices::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  if (index.row() == 0) return kWalkInEntry;
  return catalogue_->customers().at(index.row() - 1).name;
}

void SaleMedicineChoices::show(const SaleCatalogue* catalogue, const QString& search) {
  beginResetModel();
  catalogue_ = catalogue;
  rows_ = catalogue ? catalogue->matching(search) : QList<int>();
  endResetModel();
}

int SaleMedicineChoices::rowOf(const std::optional<QString>& medicineId) const {
  if (!medicineId || !catalogue_) return -1;
  const SaleMedicineChoice* choice = catalogue_->medicine(*medicineId);
  if (!choice) return -1;
  const int position = static_cast<int>(choice - catalogue_->medicines().constData());
  // rows_ holds ascending catalogue positions. With rows_ 1, 4, 7, position 4 gives row 1;
  // position 5 stops at 7, which differs, so the medicine is filtered out and the answer is -1.
  const auto at = std::lower_bound(rows_.cbegin(), rows_.cend(), position);
  return at != rows_.cend() && *at == position ? static_cast<int>(at - rows_.cbegin()) : -1;
}

QString SaleMedicineChoices::medicineAt(int row) const {
  if (row < 0 || row >= rows_.size()) return {};
  return catalogue_->medicines().at(rows_.at(row)).id;
}

int SaleMedicineChoices::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SaleMedicineChoices::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  return catalogue_->medicines().at(rows_.at(index.row())).name;
}

}  // namespace carvelo
