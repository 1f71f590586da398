#pragma once

#include <QFuture>
#include <QString>

class QWidget;

namespace carvelo {

inline const QString kDiscardBusinessDraftTitle = QStringLiteral("Discard draft?");
inline const QString kDiscardBusinessDraftText = QStringLiteral(
    "Unsaved entries will be lost. If a confirmation failed, retry it before discarding. Discarding cannot undo a "
    "confirmed sale.");

// Asked before a sale or purchase draft is thrown away; true only for
// "Discard draft".
QFuture<bool> confirmDiscardBusinessDraft(QWidget* context);

}  // namespace carvelo
