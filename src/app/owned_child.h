#pragma once

#include <QObject>
#include <QString>

namespace carvelo {

// The one `T` kept as `owner`'s direct child under `name`, made by `make`
// (which parents it to `owner`) the first time it is asked for; it lives
// and dies with its owner. By name, so `T` needs no meta-object of its own.
template <typename T, typename Make>
T& ownedChild(QObject& owner, const QString& name, Make make) {
  if (auto* kept = dynamic_cast<T*>(owner.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))) return *kept;
  T* made = make();
  made->setObjectName(name);
  return *made;
}

}  // namespace carvelo
