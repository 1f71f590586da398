#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace carvelo {

// Texts of the one confirmation shown before a draft is dropped.
inline const QString kDiscardDraftTitle = QStringLiteral("Discard unsaved changes?");
inline const QString kDiscardDraftContent = QStringLiteral("Your draft has not been saved.");
inline const QString kDiscardChangesLabel = QStringLiteral("Discard changes");

// The registry through which editing screens tell the router whether leaving
// them would lose input or interrupt a save. Only the routes' exit guards ask
// it; screens register when created and unregister when disposed.
class MedicineDraftGuard : public QObject {
 public:
  using Test = std::function<bool()>;
  // Shows the modal confirmation on the given page and completes with true
  // for "Discard changes", false for "Keep editing" or a dismissal.
  using Confirmation = std::function<QFuture<bool>(QObject* context)>;

  explicit MedicineDraftGuard(QObject* parent = nullptr) : QObject(parent) {}

  void setConfirmation(Confirmation confirmation) { confirmation_ = std::move(confirmation); }

  // Stores (or replaces, keeping its place) the owner's change test.
  Test registerChanges(const void* owner, Test test);
  // Stores (or replaces) the owner's busy test.
  Test registerBlocking(const void* owner, Test test);
  // Removes the owner from both registries; unknown owners are ignored.
  void unregister(const void* owner);

  bool hasChanges() const;
  bool isBusy() const;
  bool hasPendingConfirmation() const { return pending_.has_value(); }

  // True when the navigation may proceed: false at once while a save runs,
  // true at once without unsaved input, else the answer of the confirmation
  // (one dialog at a time: further attempts share its answer).
  QFuture<bool> confirmExit(QObject* context);

 private:
  using Entry = std::pair<const void*, Test>;
  static void put(QList<Entry>& entries, const void* owner, const Test& test);
  static bool anyTrue(const QList<Entry>& entries);

  QList<Entry> changeTests_;
  QList<Entry> busyTests_;
  std::optional<QFuture<bool>> pending_;
  Confirmation confirmation_;
};

}  // namespace carvelo
