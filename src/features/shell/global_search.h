#pragma once

#include "app/application_environment.h"
#include "app/destinations.h"
#include "core/models/dashboard_snapshot.h"

#include <QDialog>
#include <QList>
#include <QSize>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace carvelo {

class AppScope;

// One thing the global search can open.
struct SearchResult {
  QString label;
  QString detail;
  QString path;  // a location: path with an optional query

  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// Every page, then (for a non-blank query and a loaded snapshot) the
// medicines, batches by number, customers, suppliers and sales whose
// "label detail" contains the query, ignoring case. Pass no snapshot while
// the dashboard loads or after it failed.
QList<SearchResult> globalSearchResults(const QString& query, const QList<Destination>& destinations,
                                        const ApplicationEnvironment& environment, const SnapshotPtr& snapshot);

// The dialog box within a window of this size with the on-screen keyboard
// taking `keyboardHeight` of it.
QSize globalSearchDialogSize(const QSize& window, int keyboardHeight = 0);

// The search dialog: it reads the shared sources on every rebuild and only
// navigates; its retry reloads the dashboard.
class GlobalSearchDialog : public QDialog {
  Q_OBJECT

 public:
  static inline const QString kTitle = QStringLiteral("Search CARVELO");
  static inline const QString kHint = QStringLiteral("Search modules, medicines, customers or invoices");
  static inline const QString kNoResults = QStringLiteral("No matching results");

  explicit GlobalSearchDialog(AppScope& scope, QWidget* parent = nullptr);

  const QString& query() const { return query_; }
  void setQuery(const QString& text);
  const QList<SearchResult>& results() const { return results_; }
  // Closes the dialog, then goes to the result's location.
  void open(const SearchResult& result);

 private:
  void rebuild();

  AppScope& scope_;
  QString query_;
  QList<SearchResult> results_;
  QLabel* dataLine_;
  QProgressBar* progress_;
  QPushButton* retry_;
  QLabel* empty_;
  QWidget* rows_;
  QVBoxLayout* rowsLayout_;
};

// Shows the search over the window of `context`; the dialog deletes itself
// when closed.
GlobalSearchDialog* openGlobalSearch(QWidget* context, AppScope& scope);

}  // namespace carvelo
