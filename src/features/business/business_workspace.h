#pragma once

#include "core/models/dashboard_snapshot.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace carvelo {

class AppScope;
class ApplicationPage;
class ApplicationPageHeader;

// The page frame of the sale and purchase screens over the dashboard
// snapshot: the header, then the screen's body for the loaded snapshot, a
// progress bar before the first one, or the failure card with its retry. It
// holds no draft: the screen does, so a failed load never drops one.
class BusinessWorkspace : public QWidget {
  public:
  static inline const QString kFailureText = QStringLiteral("Unable to load transaction data. Draft retained.");
  static inline const QString kRetryText = QStringLiteral("Retry loading");

  // `body` is the screen's own widget; `show` hears every newly loaded snapshot.
  BusinessWorkspace(AppScope& scope, const QString& title, const QString& subtitle, QWidget* body,
                    std::function<void(const SnapshotPtr&)> show, QWidget* parent = nullptr);

  QWidget* body() const { return body_; }
  ApplicationPageHeader* header() const { return header_; }
  QWidget* failureCard() const { return failure_; }
  QProgressBar* progress() const { return progress_; }

 private:
  void refresh();

  AppScope& scope_;
  QWidget* body_;
  std::function<void(const SnapshotPtr&)> show_;
  SnapshotPtr shown_;
  ApplicationPageHeader* header_;
  QProgressBar* progress_;
  QWidget* failure_;
};

}  // namespace carvelo
