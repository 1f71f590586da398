#pragma once

#include "features/shared/form_cancel.h"

#include <QObject>
#include <QString>

#include <utility>

namespace carvelo {

// What the flows of the form dialogs share: one save at a time, closed
// once, the text of the last failed save, and the question asked before
// typed input is dropped. The dialog follows `changed` and closes on
// `finished`.
class FormDialogFlow : public QObject {
  Q_OBJECT

 public:
  using ConfirmDiscard = FormCancel::ConfirmDiscard;

  bool isSaving() const { return saving_; }
  bool isClosed() const { return closed_; }
  const QString& error() const { return error_; }
  void setConfirmDiscard(ConfirmDiscard confirm) { cancel_.setConfirmDiscard(std::move(confirm)); }

 signals:
  void changed();
  void finished();

 protected:
  explicit FormDialogFlow(QObject* parent) : QObject(parent) {}
  // Closes the form with nothing saved.
  virtual void closeUnsaved() = 0;

  bool saving_ = false;
  bool closed_ = false;
  QString error_;
  FormCancel cancel_{this, [this] { return !saving_ && !closed_; }, [this] { closeUnsaved(); }};
};

}  // namespace carvelo
