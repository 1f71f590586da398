#pragma once

#include "app/location.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace carvelo {

struct Route;

// The route a location resolved to, with its parameters decoded.
struct RouteMatch {
  const Route* route = nullptr;  // none: the location matches no route
  QString location;              // the full location text after redirects
  QString path;                  // its path, as encoded
  QHash<QString, QString> pathParameters;
  QueryParameters queryParameters;

  bool found() const { return route != nullptr; }
  // Absent query parameters are none; path parameters are always present.
  std::optional<QString> query(const QString& name) const;
  QString pathParameter(const QString& name) const;
};

// Builds the page of a match; the caller owns the widget.
using PageFactory = std::function<QWidget*(const RouteMatch&)>;
// Asked before the route's page is left, with the page as context; the
// navigation proceeds only on true.
using ExitGuard = std::function<QFuture<bool>(QObject* context)>;
// Another location to go to instead, or none.
using Redirect = std::function<std::optional<QString>(const RouteMatch&)>;

struct Route {
  // "/medicines/:medicineId/edit": literal segments and ":name" parameters.
  QString pattern;
  QString name;
  PageFactory page;
  ExitGuard exitGuard;
  Redirect redirect;
};

// Navigation by location over an ordered route table: the first route whose
// pattern matches the path wins. Going to a location replaces the page.
class Router : public QObject {
  Q_OBJECT

 public:
  // Redirect chains longer than this resolve to no route.
  static constexpr int kRedirectLimit = 5;

  explicit Router(QList<Route> routes, const QString& initialLocation = QStringLiteral("/"), QObject* parent = nullptr);

  const RouteMatch& current() const { return current_; }
  const QString& location() const { return current_.location; }

  // Resolves a location, redirects included, without navigating.
  RouteMatch match(const QString& location) const;

  // Navigates; when the current page has an exit guard and the target is
  // another page, the guard's answer decides. A guarded navigation that
  // completes after another one already moved away is dropped.
  void go(const QString& location);

  // The page now shown, given to exit guards as their context.
  void setPageContext(QObject* page) { pageContext_ = page; }

 signals:
  void locationChanged(const QString& location);

 private:
  std::optional<RouteMatch> matchOnce(const Location& location) const;
  void commit(const RouteMatch& target);

  QList<Route> routes_;
  RouteMatch current_;
  QPointer<QObject> pageContext_;
};

}  // namespace carvelo
