/*
 * Resolves a method and path to a route by scanning the table in the order routes were added. The
 * path loses its base, is split into segments once, and is then tried against each template; the
 * first fitting route with the right method wins, and the near misses decide between 405, an
 * invalid id and not found. A result points into the table's own vector, so a later add can leave
 * it dangling: add all routes before matching.
 */
#include "service/http/route_table.h"

#include "service/http/request_reader.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace carvelo::service {

namespace {

// Expects a leading '/', which both callers have checked by then. Empty segments are kept:
// "/shops/" gives "shops" and "", so it does not fit the template "/shops". The views point into
// the caller's text.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 1;  // after the leading '/'
  while (true) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

// "{}" has no name inside and so counts as literal text.
bool isParameter(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

enum class PathFit { no, yes, badId };

PathFit fits(std::string_view pathTemplate, const std::vector<std::string_view>& path,
             std::map<std::string, std::string>& params) {
  const auto wanted = segments(pathTemplate);
  if (wanted.size() != path.size()) return PathFit::no;
  std::map<std::string, std::string> taken;
  bool badId = false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (isParameter(wanted[i])) {
      // A bad id is only noted, because a later literal may still differ, and then the template
      // does not fit at all and must not lead to invalidId.
      if (!isValidId(path[i])) badId = true;
      taken.emplace(std::string(wanted[i].substr(1, wanted[i].size() - 2)), std::string(path[i]));
    } else if (wanted[i] != path[i]) {
      return PathFit::no;
    }
  }
  if (badId) return PathFit::badId;
  params = std::move(taken);
  return PathFit::yes;
}

}  // namespace

// "/api/" is kept as "/api" and "/" as "", so what remains of a path after the base still begins
// with '/'.
RouteTable::RouteTable(std::string basePath) : basePath_(std::move(basePath)) {
  while (!basePath_.empty() && basePath_.back() == '/') basePath_.pop_back();
}

bool declaresMediaType(std::string_view contentType, std::string_view mediaType) {
  std::string_view named = contentType.substr(0, contentType.find(';'));
  while (!named.empty() && (named.front() == ' ' || named.front() == '\t')) named.remove_prefix(1);
  while (!named.empty() && (named.back() == ' ' || named.back() == '\t')) named.remove_suffix(1);
  const auto sameLetter = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  // The sizes are compared first because std::equal reads as many characters from mediaType as
  // named has.
  return named.size() == mediaType.size() && std::equal(named.begin(), named.end(), mediaType.begin(), sameLetter);
}

void RouteTable::add(Route route) {
  if (route.pathTemplate.empty() || route.pathTemplate.front() != '/' || !route.handler) {
    throw std::invalid_argument("a route needs a path starting with '/' and a handler");
  }
  // Templates are compared as text, so "/a/{x}" and "/a/{y}" can both be added for one method;
  // match then takes the earlier one.
  for (const auto& existing : routes_) {
    if (existing.method == route.method && existing.pathTemplate == route.pathTemplate) {
      throw std::invalid_argument("route added twice: " + route.method + " " + route.pathTemplate);
    }
  }
  routes_.push_back(std::move(route));
}

RouteMatch RouteTable::match(std::string_view method, std::string_view path) const {
  RouteMatch result;
  if (path.substr(0, basePath_.size()) != basePath_) return result;
  const std::string_view below = path.substr(basePath_.size());
  // Keeps the base to whole segments: with base "/api", the path "/apix" leaves "x" and is not
  // found.
  if (below.empty() || below.front() != '/') return result;
  const auto parts = segments(below);

  bool badId = false;
  for (const auto& route : routes_) {
    std::map<std::string, std::string> params;
    const PathFit fit = fits(route.pathTemplate, parts, params);
    if (fit == PathFit::badId) badId = true;
    if (fit != PathFit::yes) continue;
    if (route.method == method) {
      result.outcome = RouteMatch::Outcome::found;
      result.route = &route;
      result.params = std::move(params);
      return result;
    }
    // The path fits but the method differs; the scan goes on, since a later route may have the
    // right method.
    if (!result.allowedMethods.empty()) result.allowedMethods += ", ";
    result.allowedMethods += route.method;
  }
  // A route that fits with valid ids outweighs a bad id seen under another template.
  if (!result.allowedMethods.empty()) {
    result.outcome = RouteMatch::Outcome::methodNotAllowed;
  } else if (badId) {
    result.outcome = RouteMatch::Outcome::invalidId;
  }
  return result;
}

}  // namespace carvelo::service
