#pragma once

#include <QFuture>
#include <QObject>

namespace carvelo {

// Shows the one confirmation before a draft is dropped, modal over the
// window of `context`, without blocking: true for "Discard changes", false
// for "Keep editing" or a dismissal.
QFuture<bool> showDiscardDraftDialog(QObject* context);

}  // namespace carvelo
