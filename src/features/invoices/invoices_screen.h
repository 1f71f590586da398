#pragma once

#include "app/routed_page.h"
#include "features/invoices/invoices_controller.h"
#include "ui/design_system/presentation.h"
#include "ui/design_system/vel_card.h"

#include <QString>
#include <QWidget>

#include <optional>

class QProgressBar;
class QPushButton;

namespace carvelo {

class AppScope;
class InvoiceSaleModel;
class InvoicesDesktopView;
class InvoicesMobileView;

// The page at "/invoices": one confirmed sale as an invoice, the branding
// of one export, and its PDF previewed, saved or printed. It writes nothing.
class InvoicesScreen : public PresentationAwareWidget, public RoutedPage {
  Q_OBJECT

 public:
  // Anything left empty in `services` takes the platform's own.
  InvoicesScreen(AppScope& scope, std::optional<QString> saleId, InvoicesServices services = {},
                 QWidget* parent = nullptr);

  InvoicesController& controller() const { return *controller_; }
  QProgressBar* loading() const { return loading_; }
  QWidget* failureCard() const { return failure_; }
  QPushButton* retryButton() const { return retry_; }
  QWidget* emptyCard() const { return empty_; }
  // The presentation in use; the other is null.
  InvoicesDesktopView* desktopView() const { return desktop_; }
  InvoicesMobileView* mobileView() const { return mobile_; }

  // A new location with this page kept: its sale id, if another, is shown.
  void updateRoute(const RouteMatch& match) override;

 protected:
  void presentationChanged() override;

 private:
  void refresh();

  InvoicesController* controller_;
  InvoiceSaleModel* sales_;
  QProgressBar* loading_;
  VelCard* failure_;
  QPushButton* retry_;
  VelCard* empty_;
  QWidget* body_;
  InvoicesDesktopView* desktop_ = nullptr;
  InvoicesMobileView* mobile_ = nullptr;
};

}  // namespace carvelo
