#pragma once

#include <QFuture>
#include <QString>

class QDialog;
class QLabel;
class QProgressBar;
class QWidget;

namespace carvelo {

// Asks before typed input is dropped, modal over `over`, without blocking:
// true only for the destructive button; the keep button, Escape or closing
// the question answer false.
QFuture<bool> askToDiscard(QWidget* over, const QString& title, const QString& text, const QString& discardLabel,
                           const QString& keepLabel = QStringLiteral("Keep editing"));

// Asks to confirm an action, modal over `over`, without blocking: true only
// for the filled confirming button (in the destructive style when
// `destructive`); the cancel button, Escape or closing answer false. The
// buttons are named `objectName` plus "-keep" and "-confirm".
QFuture<bool> askToConfirm(QWidget* over, const QString& title, const QString& text, const QString& confirmLabel,
                           const QString& cancelLabel, bool destructive,
                           const QString& objectName = QStringLiteral("confirm-question"));

// The answer of `dialog` as a future: true once it is accepted; rejecting,
// closing or destroying it answers false.
QFuture<bool> acceptedAnswer(QDialog* dialog);

// Opens a form dialog over the window of `context`: centred on the
// desktop, and across the bottom of the window in the phone presentation.
// `desktopWidth` is the width of the form inside the dialog's margins. The
// dialog grows with what it shows (a message shown after a failed save), up
// to the room on the screen or in the window, and the bottom panel stays on
// the window's lower edge.
void presentFormDialog(QDialog* dialog, QWidget* context, int desktopWidth);

// The red line under a form that holds the text of a failed write.
QLabel* formErrorLine();

// The thin running bar shown while a write is saving.
QProgressBar* savingBar();
// The thin running bar of a panel or screen at work, shown until hidden;
// screen readers hear "Please wait".
QProgressBar* busyBar(const QString& objectName);

}  // namespace carvelo
