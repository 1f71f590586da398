#pragma once

#include "ui/shell/global_search_index.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;

namespace carvelo {

class AppScope;
class VelSearchField;

// The dialog box within a window of this size with the on-screen keyboard
// taking `keyboardHeight` of it.
QSize globalSearchDialogSize(const QSize& window, int keyboardHeight = 0);

// The matches of one query, spelled out only for the rows shown.
class GlobalSearchModel : public QAbstractListModel {
 public:
  enum Role { DetailRole = Qt::UserRole + 1, PathRole };

  using QAbstractListModel::QAbstractListModel;

  void show(std::shared_ptr<const GlobalSearchIndex> index, const QString& query);
  SearchResult result(int row) const { return index_->result(positions_[row]); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::shared_ptr<const GlobalSearchIndex> index_;
  std::vector<int> positions_;
};

// The search dialog: a pop-up over the dimmed window. The index is built
// once per snapshot; typing filters it. Up and Down move the highlight,
// Enter or a click opens the highlighted result; its retry reloads the
// dashboard.
class GlobalSearchDialog : public QDialog {
  Q_OBJECT

 public:
  static inline const QString kTitle = QStringLiteral("Search CARVELO");
  static inline const QString kHint = QStringLiteral("Search modules, medicines, customers or invoices");
  static inline const QString kNoResults = QStringLiteral("No matching results");

  explicit GlobalSearchDialog(AppScope& scope, QWidget* parent = nullptr);

  void setQuery(const QString& text);
  int resultCount() const { return model_->rowCount(); }
  SearchResult resultAt(int row) const { return model_->result(row); }
  // The row Enter opens; -1 without results.
  int highlightedRow() const;
  // Closes the dialog, then goes to the result's location.
  void open(const SearchResult& result);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void openHighlighted();

  AppScope& scope_;
  QString query_;
  std::shared_ptr<const GlobalSearchIndex> index_;
  GlobalSearchModel* model_;
  VelSearchField* field_;
  QLabel* dataLine_;
  QProgressBar* progress_;
  QPushButton* retry_;
  QLabel* empty_;
  QListView* list_;
};

// Shows the search over the window of `context`; the dialog deletes itself
// when closed.
GlobalSearchDialog* openGlobalSearch(QWidget* context, AppScope& scope);

}  // namespace carvelo
