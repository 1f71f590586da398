#pragma once

#include <QHash>
#include <QString>

namespace carvelo {

// The operation keys of a form that stays open: one per prefix, drawn when
// first needed and kept for every retry, so a write the server has not yet
// confirmed is never recorded twice; renewed after a success, so the next
// identical entry is a new operation and not a replay of the last.
class OperationKeys {
 public:
  // "<prefix>-<uuid>", the same until renewed.
  QString key(const QString& prefix);
  void renew(const QString& prefix) { keys_.remove(prefix); }
  void renewAll() { keys_.clear(); }

 private:
  QHash<QString, QString> keys_;
};

}  // namespace carvelo
