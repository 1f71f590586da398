/*
 * Keeps each bucket as a direct child of its widget, so the object tree serves as both registry
 * and owner.
 */
#include "ui/design_system/page_storage.h"

#include <QWidget>

namespace carvelo {

PageStorageBucket::PageStorageBucket(QWidget* owner) : QObject(owner) {}

PageStorageBucket* PageStorageBucket::ensureOn(QWidget* owner) {
  // A bucket deeper down belongs to another widget and must not be taken for this one's.
  if (auto* existing = owner->findChild<PageStorageBucket*>(QString(), Qt::FindDirectChildrenOnly)) {
    return existing;
  }
  return new PageStorageBucket(owner);
}

// The search starts at `context` itself, so its own bucket wins.
PageStorageBucket* PageStorageBucket::of(const QWidget* context) {
  for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
    if (auto* bucket = widget->findChild<PageStorageBucket*>(QString(), Qt::FindDirectChildrenOnly)) {
      return bucket;
    }
  }
  return nullptr;
}

}  // namespace carvelo
