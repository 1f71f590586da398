#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QString>
#include <QWidget>

#include <functional>

class QProgressBar;

namespace carvelo {

class AppScope;
class ApplicationPage;
class ApplicationPageHeader;

inline const QString kTradeLoadFailureText = QStringLiteral("Unable to load transaction data. Draft retained.");
inline const QString kTradeRetryText = QStringLiteral("Retry loading");

// How a screen frames its body; the defaults are those of the trade screens.
struct WorkspaceFrame {
  QString pageId;                               // empty: the title
  QWidget* action = nullptr;                    // beside the title
  QString failureText = kTradeLoadFailureText;  // empty: the retry button alone
  QString retryText = kTradeRetryText;
};

// The page frame of the sale and purchase screens over the dashboard
// snapshot: the header, then the screen's body for the loaded snapshot, a
// progress bar before the first one, or the failure card with its retry. It
// holds no draft: the screen does, so a failed load never drops one.
class BusinessWorkspace : public QWidget {
 public:
  // `body` is the screen's own widget; `show` hears every newly loaded snapshot.
  BusinessWorkspace(AppScope& scope, const QString& title, const QString& subtitle, QWidget* body,
                    std::function<void(const SnapshotPtr&)> show, QWidget* parent = nullptr);
  BusinessWorkspace(AppScope& scope, const QString& title, const QString& subtitle, QWidget* body,
                    std::function<void(const SnapshotPtr&)> show, const WorkspaceFrame& frame,
                    QWidget* parent = nullptr);

  QWidget* body() const { return body_; }
  ApplicationPageHeader* header() const { return header_; }
  ApplicationPage* page() const { return page_; }
  QWidget* failureCard() const { return failure_; }
  QProgressBar* progress() const { return progress_; }

 private:
  void refresh();

  AppScope& scope_;
  QWidget* body_;
  std::function<void(const SnapshotPtr&)> show_;
  SnapshotPtr shown_;
  ApplicationPageHeader* header_;
  ApplicationPage* page_;
  QProgressBar* progress_;
  QWidget* failure_;
};

}  // namespace carvelo
