#pragma once

#include <QList>
#include <QWidget>

#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace carvelo {

class AppScope;
struct InventoryPage;
class InventoryWorkArea;
class MedicineForm;
class MedicineInventoryController;

// The desktop page at "/medicines": figures over the whole catalogue, the
// searchable list ten a page, and the embedded register form.
class MedicineInventoryScreen : public QWidget {
  Q_OBJECT

 public:
  // How long the next page may take before its loading line shows.
  static constexpr int kProgressDelayMs = 150;

  explicit MedicineInventoryScreen(AppScope& scope, QWidget* parent = nullptr);

  MedicineInventoryController& controller() const { return *controller_; }
  MedicineForm* registerForm() const { return form_; }
  InventoryWorkArea* workArea() const { return workArea_; }
  QLineEdit* searchField() const { return search_; }
  QLabel* showingLabel() const { return showing_; }
  QLabel* pageLabel() const { return pageLabel_; }
  QToolButton* previousButton() const { return previous_; }
  QToolButton* nextButton() const { return next_; }
  // The table of the shown page, or null while there is none.
  QWidget* table() const { return table_; }
  QWidget* emptyState() const { return empty_; }
  QProgressBar* pageProgress() const { return pageProgress_; }
  // Runs while a next page loads, until its loading line shows.
  QTimer* progressDelay() const { return progressDelay_; }

 private:
  QWidget* buildInventoryCard();
  QWidget* buildFigures();
  void showWorkspace();
  void showControls();
  void showPage();
  void buildPage(const InventoryPage& page);
  void keepFormTopInView();
  // A row's View and Edit, and the same for another medicine.
  QWidget* medicineActions(const QString& medicineId);
  static void showMedicineActions(QWidget* actions, const QString& medicineId);

  AppScope& scope_;
  MedicineInventoryController* controller_;
  QWidget* loadingCard_ = nullptr;
  QWidget* failureCard_ = nullptr;
  QWidget* loaded_ = nullptr;
  QList<QLabel*> figureValues_;
  MedicineForm* form_ = nullptr;
  InventoryWorkArea* workArea_ = nullptr;
  QWidget* inventoryCard_ = nullptr;

  QLineEdit* search_ = nullptr;
  QToolButton* clearSearch_ = nullptr;
  QComboBox* stock_ = nullptr;
  QComboBox* expiry_ = nullptr;
  QComboBox* sort_ = nullptr;
  QPushButton* direction_ = nullptr;
  QVBoxLayout* pageBox_ = nullptr;
  QProgressBar* pageProgress_ = nullptr;
  QTimer* progressDelay_ = nullptr;
  QWidget* pageFailure_ = nullptr;
  QWidget* table_ = nullptr;
  QWidget* empty_ = nullptr;
  QWidget* pager_ = nullptr;
  QLabel* showing_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QToolButton* previous_ = nullptr;
  QToolButton* next_ = nullptr;
  std::uint64_t builtRevision_ = 0;
  // A registration narrowed the list: the form's top moves with it, and the
  // fresh form stays at its top once the shorter page is built.
  bool formBackToTop_ = false;
};

}  // namespace carvelo
