#pragma once

#include "app/app_routes.h"
#include "app/app_scope.h"

#include <QString>
#include <QWidget>

namespace carvelo {

class Router;

// The title of a route's page: the destination's label, or the medicine
// form's and details' own titles.
QString pageTitle(RoutePage page);
// The page id of a route's page frame.
QString pageIdOf(RoutePage page);

// A page whose screen has not arrived yet: the frame and the title only,
// nothing that could pass for data.
class PlaceholderPage : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderPage(RoutePage page, QWidget* parent = nullptr);

  const QString& title() const { return title_; }

 private:
  QString title_;
};

// Shown for a location no route matches, inside the same frame.
class NotFoundPage : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kText = QStringLiteral("Page not found");
  static inline const QString kReturnLabel = QStringLiteral("Return to Dashboard");

  explicit NotFoundPage(Router& router, QWidget* parent = nullptr);
};

// The page factories of every route of the main app.
ScopedPages carveloPages();

}  // namespace carvelo
