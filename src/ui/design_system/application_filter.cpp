/*
 * Adds named event filters to the application object, which owns them. The object name is the key
 * that makes a repeated call do nothing.
 */
#include "ui/design_system/application_filter.h"

#include <QApplication>

#include <utility>

namespace carvelo {
namespace {

class FunctionFilter : public QObject {
 public:
  FunctionFilter(QObject* parent, std::function<bool(QObject*, QEvent*)> filter)
      : QObject(parent), filter_(std::move(filter)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override { return filter_(watched, event); }

 private:
  std::function<bool(QObject*, QEvent*)> filter_;
};

}  // namespace

void installApplicationFilter(const QString& name, const std::function<QObject*(QObject* application)>& make) {
  // Looks at direct children only, so an equal name deeper in the tree does not block the
  // installation.
  if (!qApp || qApp->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
  QObject* filter = make(qApp);
  filter->setObjectName(name);
  qApp->installEventFilter(filter);
}

void filterApplicationEvents(const QString& name, std::function<bool(QObject* watched, QEvent* event)> filter) {
  // Capturing by reference is enough because make runs before installApplicationFilter returns,
  // and at most once.
  installApplicationFilter(name, [&filter](QObject* app) { return new FunctionFilter(app, std::move(filter)); });
}

}  // namespace carvelo
