#pragma once

#include "ui/design_system/presentation.h"

#include <QString>

namespace carvelo {

// The header every screen starts with: a full-width column in the mobile
// presentation, else a `DesktopPageHeader`.
class ApplicationPageHeader : public PresentationAwareWidget {
  Q_OBJECT

 public:
  ApplicationPageHeader(const QString& title, const QString& subtitle, QWidget* action = nullptr,
                        QWidget* parent = nullptr);

  QWidget* action() const { return action_; }
  const QString& title() const { return title_; }
  void setTitle(const QString& title);
  // The form in use: a `DesktopPageHeader` or the mobile column.
  QWidget* form() const { return form_; }

 protected:
  void presentationChanged() override;

 private:
  QWidget* buildMobile();
  void rebuildForm();

  QString title_;
  QString subtitle_;
  QWidget* action_;
  QWidget* form_ = nullptr;
  bool formIsMobile_ = false;
};

}  // namespace carvelo
