#pragma once

#include <QWidget>

#include <cstdint>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace carvelo {

class AppScope;
class InventoryListState;

// The phone page at "/medicines": the searchable list of medicine cards,
// twenty a page, always in ascending order.
class MobileMedicines : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::int64_t kPageSize = 20;

  explicit MobileMedicines(AppScope& scope, QWidget* parent = nullptr);

  InventoryListState& list() const { return *list_; }
  QLineEdit* searchField() const { return search_; }
  QLabel* countLabel() const { return count_; }
  QLabel* pageLabel() const { return pageLabel_; }
  QPushButton* previousButton() const { return previous_; }
  QPushButton* nextButton() const { return next_; }
  // The cards (or the empty card) of the shown page.
  QWidget* results() const { return results_; }

  // "Page 2 / 3"; "Page 0 / 0" without matches.
  QString pageText() const;

 private:
  void showPage();
  QWidget* medicineCard(const class MedicineDetails& item);

  AppScope& scope_;
  InventoryListState* list_;
  QLineEdit* search_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* retry_ = nullptr;
  QWidget* loaded_ = nullptr;
  QLabel* count_ = nullptr;
  QVBoxLayout* cards_ = nullptr;
  QWidget* results_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  std::uint64_t builtRevision_ = 0;
};

}  // namespace carvelo
