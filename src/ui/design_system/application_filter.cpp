#include "ui/design_system/application_filter.h"

#include <QApplication>

namespace carvelo {

void installApplicationFilter(const QString& name, const std::function<QObject*(QObject* application)>& make) {
  if (!qApp || qApp->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
  QObject* filter = make(qApp);
  filter->setObjectName(name);
  qApp->installEventFilter(filter);
}

}  // namespace carvelo
