/*
 * Resolves location text against the route table and moves the current location when the page
 * shown lets go of it. match() repeats matchOnce() for each redirect; go() compares the result
 * with current_, asks the exit guard if the page would change, and ends in commit(), which stores
 * the match before it emits locationChanged.
 */
#include "app/router.h"

#include "core/async/futures.h"

#include <QFutureWatcher>

#include <utility>

namespace carvelo {

namespace {

// Decoded path parameters when the path fits the pattern segment by segment.
std::optional<QHash<QString, QString>> matchPattern(const QString& pattern, const QString& path) {
  const QStringList expected = pattern.split(u'/', Qt::SkipEmptyParts);
  // Empty segments are kept here, so "/customers/" has two segments and does not fit "/customers".
  // The root needs its own case because splitting an empty string gives one empty segment, not
  // none.
  const QStringList actual = path == QStringLiteral("/") ? QStringList() : path.mid(1).split(u'/');
  if (!path.startsWith(u'/') || expected.size() != actual.size()) return std::nullopt;
  QHash<QString, QString> parameters;
  for (qsizetype i = 0; i < expected.size(); ++i) {
    // Decoding after the split keeps an encoded slash inside its own segment.
    const std::optional<QString> segment = percentDecode(actual.at(i));
    if (!segment || segment->isEmpty()) return std::nullopt;
    const QString& part = expected.at(i);
    if (part.startsWith(u':')) {
      parameters.insert(part.mid(1), *segment);
    } else if (part != *segment) {
      return std::nullopt;
    }
  }
  return parameters;
}

}  // namespace

std::optional<QString> RouteMatch::query(const QString& name) const {
  for (const auto& parameter : queryParameters) {
    if (parameter.first == name) return parameter.second;
  }
  return std::nullopt;
}

QString RouteMatch::pathParameter(const QString& name) const { return pathParameters.value(name); }

// match() reads routes_, so routes_ must stay declared before current_. The first location is set
// without a signal.
Router::Router(QList<Route> routes, const QString& initialLocation, QObject* parent)
    : QObject(parent), routes_(std::move(routes)), current_(match(initialLocation)) {}

std::optional<RouteMatch> Router::matchOnce(const Location& location) const {
  for (const Route& route : routes_) {
    std::optional<QHash<QString, QString>> parameters = matchPattern(route.pattern, location.path);
    if (!parameters) continue;
    RouteMatch result;
    // Points into routes_, so a match must not outlive the router.
    result.route = &route;
    result.location = location.text();
    result.path = location.path;
    result.pathParameters = std::move(*parameters);
    result.queryParameters = location.query;
    return result;
  }
  return std::nullopt;
}

RouteMatch Router::match(const QString& text) const {
  Location location = parseLocation(text);
  // Six lookups allow five redirects: a sixth redirect, or a loop, leaves as not found with the
  // last location reached.
  for (int hop = 0; hop <= kRedirectLimit; ++hop) {
    std::optional<RouteMatch> found = matchOnce(location);
    if (!found) break;
    const std::optional<QString> redirect = found->route->redirect ? found->route->redirect(*found) : std::nullopt;
    if (!redirect) return *found;
    location = parseLocation(*redirect);
  }
  RouteMatch notFound;
  notFound.location = location.text();
  notFound.path = location.path;
  notFound.queryParameters = location.query;
  return notFound;
}

void Router::go(const QString& text) {
  const RouteMatch target = match(text);
  if (target.location == current_.location) return;
  const bool leavesPage = target.route != current_.route || target.path != current_.path;
  if (!leavesPage || !current_.found() || !current_.route->exitGuard) {
    commit(target);
    return;
  }
  const QFuture<bool> answer = current_.route->exitGuard(pageContext_.data());
  if (answer.isFinished()) {
    if (answeredYes(answer)) commit(target);
    return;
  }
  // The location is compared again when the answer comes, so even a query change made meanwhile
  // drops this navigation.
  const QString from = current_.location;
  auto* watcher = new QFutureWatcher<bool>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, answer, from, target] {
    watcher->deleteLater();
    if (answeredYes(answer) && current_.location == from) commit(target);
  });
  watcher->setFuture(answer);
}

void Router::commit(const RouteMatch& target) {
  current_ = target;
  emit locationChanged(current_.location);
}

}  // namespace carvelo
