#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

class QWidget;

namespace carvelo {

// Values that outlive the widgets of one page (scroll offsets, expanded
// tiles), kept by key. A bucket belongs to the widget it is created on;
// widgets find the nearest one above them.
class PageStorageBucket : public QObject {
  Q_OBJECT

 public:
  // Creates the bucket of `owner` (or answers the one it already has).
  static PageStorageBucket* ensureOn(QWidget* owner);
  // The bucket of the nearest widget above `context`, or null.
  static PageStorageBucket* of(const QWidget* context);

  QVariant read(const QString& key) const { return values_.value(key); }
  void write(const QString& key, const QVariant& value) { values_.insert(key, value); }

 private:
  explicit PageStorageBucket(QWidget* owner);

  QHash<QString, QVariant> values_;
};

}  // namespace carvelo
