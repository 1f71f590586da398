#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace carvelo {

using QueryParameters = QList<QPair<QString, QString>>;

// A navigation location: the path as given (percent-encoded) and the decoded
// query parameters. A repeated name keeps its first place and its last value;
// a parameter that does not decode is left out.
struct Location {
  QString path;
  QString rawQuery;
  QueryParameters query;

  // The full location text: path, then "?" and the query when there is one.
  QString text() const;
  std::optional<QString> queryParameter(const QString& name) const;
};

// Drops a fragment; an empty path is "/", and a trailing "/" is dropped.
Location parseLocation(const QString& text);

// Percent-decodes one path segment or query component; nothing when the
// escapes are malformed or the bytes are not UTF-8.
std::optional<QString> percentDecode(const QString& text);

// Encodes a value as one URI component: everything but letters, digits and
// -_.!~*'() is escaped, "/" included.
QString encodeComponent(const QString& value);

// "name=value&..." with both sides encoded as components.
QString buildQuery(const QueryParameters& parameters);

// `path` with the query parameters in the given order.
QString locationWithQuery(const QString& path, const QueryParameters& query);

}  // namespace carvelo
