/*
 * Works out from a path and its query which bar position is lit, whether a page has a back button
 * and where that button leads. These are plain functions without state. The optional location
 * carries the query; where it is absent, the bare path stands in or the query tests are skipped.
 */
#include "ui/shell/mobile_shell_navigation.h"

#include "app/location.h"

#include <QStringList>
#include <QUrl>

namespace carvelo {
namespace {

Location locationOf(const QString& path, const std::optional<QString>& location) {
  return parseLocation(location.value_or(path));
}

// A segment that cannot be decoded is used as it stands.
QString decodedSegment(const QString& segment) { return percentDecode(segment).value_or(segment); }

}  // namespace

bool isSecondaryPage(const QString& path, const std::optional<QString>& location) {
  // The trailing slash matters: "/medicines/7" is secondary, the list "/medicines" is not.
  if (path.startsWith(QLatin1String("/medicines/")) || path == QLatin1String("/invoices")) return true;
  if (!location) return false;
  const Location parsed = parseLocation(*location);
  return parsed.queryParameter(QStringLiteral("partyId")).has_value() ||
         parsed.queryParameter(QStringLiteral("returnTo")).has_value();
}

std::optional<QString> safeReturnTarget(const QString& value) {
  // "//host/..." and "/\host" are read as another host by browsers; neither
  // is a path of this application.
  if (!value.startsWith(QLatin1Char('/')) || value.startsWith(QLatin1String("//")) ||
      value.startsWith(QLatin1String("/\\"))) {
    return std::nullopt;
  }
  // The parsed form is tested as well, since the checks above look only at the first characters.
  const QUrl url(value, QUrl::TolerantMode);
  if (!url.isValid() || !url.scheme().isEmpty() || !url.authority().isEmpty() ||
      !url.path().startsWith(QLatin1Char('/'))) {
    return std::nullopt;
  }
  // The fragment is dropped: "/sales?x=1#top" becomes "/sales?x=1".
  return url.toString(QUrl::RemoveFragment | QUrl::FullyEncoded);
}

QString mobileBackLocation(const QString& path, const std::optional<QString>& location) {
  const Location current = locationOf(path, location);
  if (const std::optional<QString> returnTo = current.queryParameter(QStringLiteral("returnTo"))) {
    // A rejected target is ignored, and the rules below decide from the path.
    if (const std::optional<QString> target = safeReturnTarget(*returnTo)) return *target;
  }
  const QStringList segments = current.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  const bool medicines = !segments.isEmpty() && segments.first() == QLatin1String("medicines");
  if (medicines && segments.size() > 2) {
    // Decoding first keeps escapes from doubling: "a%20b" would otherwise become "a%2520b".
    return QStringLiteral("/medicines/") + encodeComponent(decodedSegment(segments.at(1)));
  }
  if (medicines && segments.size() == 2) {
    if (!current.queryParameter(QStringLiteral("batchId"))) return QStringLiteral("/medicines");
    // Closing a batch keeps the other parameters: "/medicines/7?batchId=3&tab=x" leads to
    // "/medicines/7?tab=x".
    QueryParameters rest;
    for (const auto& parameter : current.query) {
      if (parameter.first != QLatin1String("batchId")) rest.append(parameter);
    }
    return rest.isEmpty() ? current.path : current.path + QLatin1Char('?') + buildQuery(rest);
  }
  if (current.queryParameter(QStringLiteral("partyId"))) return current.path;
  if (current.path == QLatin1String("/invoices")) return QStringLiteral("/sales");
  if (current.path == QLatin1String("/analytics")) {
    if (const std::optional<QString> medicineId = current.queryParameter(QStringLiteral("medicineId"))) {
      return QStringLiteral("/medicines/") + encodeComponent(*medicineId);
    }
  }
  return QStringLiteral("/dashboard");
}

int mobileNavigationIndex(const QString& path) {
  // Prefix tests let the pages below a place light it too, so "/medicines/7" gives 1.
  if (path.startsWith(QLatin1String("/medicines"))) return 1;
  if (path.startsWith(QLatin1String("/sales"))) return 2;
  if (path.startsWith(QLatin1String("/alerts"))) return 3;
  if (path == QLatin1String("/dashboard")) return 0;
  return 4;
}

// A scale of 1.2 gives 16.8 and shows all labels; 1.3 gives 18.2 and does not.
bool showsAllNavigationLabels(double textScale) { return 14 * textScale <= 18; }

}  // namespace carvelo
