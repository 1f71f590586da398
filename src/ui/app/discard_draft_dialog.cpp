/*
 * Finds the window that owns a context object and opens the shared discard question over it.
 */
#include "ui/app/discard_draft_dialog.h"

#include "app/medicine_draft_guard.h"
#include "ui/design_system/form_dialogs.h"

#include <QWidget>

namespace carvelo {

namespace {

// Climbs from the context itself through its parents to the first widget; a null context or a
// chain without widgets gives null.
QWidget* windowOf(QObject* context) {
  for (QObject* object = context; object; object = object->parent()) {
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window();
  }
  return nullptr;
}

}  // namespace

QFuture<bool> showDiscardDraftDialog(QObject* context) {
  return askToDiscard(windowOf(context), kDiscardDraftTitle, kDiscardDraftContent, kDiscardChangesLabel);
}

}  // namespace carvelo
