/*
 * Splits location text into a path and decoded query parameters, and builds such text from its
 * parts. Parsing cuts the fragment first, then separates path and query, and decodes each name and
 * value on its own so that escaped separators stay data. The path is left encoded.
 */
#include "app/location.h"

#include "core/support/strict_utf8.h"

#include <QHash>
#include <QUrl>

namespace carvelo {

namespace {

// Gives the value of one hex digit in either case, so 'f' is 5 + 10 = 15, or -1 for any other
// character.
int hexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

QueryParameters parseQuery(const QString& rawQuery) {
  QueryParameters parameters;
  if (rawQuery.isEmpty()) return parameters;
  // Where each name already stands, so a repeat is found without a scan.
  QHash<QString, qsizetype> positions;
  for (const QString& element : rawQuery.split(u'&')) {
    if (element.isEmpty()) continue;
    const qsizetype equals = element.indexOf(u'=');
    // An element with an empty name, such as "=x", is dropped; one without "=" is kept with an
    // empty value.
    if (equals == 0) continue;
    QString rawName = element.left(equals < 0 ? element.size() : equals);
    QString rawValue = equals < 0 ? QString() : element.mid(equals + 1);
    // Plus signs must turn into spaces before decoding, or an escaped plus would be lost too:
    // "a+b%2Bc" becomes "a b+c".
    rawName.replace(u'+', u' ');
    rawValue.replace(u'+', u' ');
    const std::optional<QString> name = percentDecode(rawName);
    const std::optional<QString> value = percentDecode(rawValue);
    if (!name || !value) continue;
    const auto known = positions.constFind(*name);
    if (known != positions.constEnd()) {
      // The first position stays and the value is replaced: "a=1&b=2&a=3" gives a=3, then b=2.
      parameters[*known].second = *value;
    } else {
      positions.insert(*name, parameters.size());
      parameters.append({*name, *value});
    }
  }
  return parameters;
}

}  // namespace

// Uses the raw query, so the original escapes and any parameters left out of the list survive. An
// empty query loses its "?".
QString Location::text() const { return rawQuery.isEmpty() ? path : path + u'?' + rawQuery; }

std::optional<QString> Location::queryParameter(const QString& name) const {
  for (const auto& parameter : query) {
    if (parameter.first == name) return parameter.second;
  }
  return std::nullopt;
}

Location parseLocation(const QString& text) {
  QString rest = text;
  // The fragment goes first, since a "?" after "#" belongs to it: "/a#b?c" has no query.
  const qsizetype hash = rest.indexOf(u'#');
  if (hash >= 0) rest.truncate(hash);
  Location location;
  const qsizetype question = rest.indexOf(u'?');
  location.path = question < 0 ? rest : rest.left(question);
  location.rawQuery = question < 0 ? QString() : rest.mid(question + 1);
  if (location.path.isEmpty()) location.path = QStringLiteral("/");
  // Removes a single slash, so "/a//" becomes "/a/"; the size check keeps the root "/".
  if (location.path.size() > 1 && location.path.endsWith(u'/')) location.path.chop(1);
  location.query = parseQuery(location.rawQuery);
  return location;
}

std::optional<QString> percentDecode(const QString& text) {
  if (!text.contains(u'%')) return text;
  QByteArray bytes;
  bytes.reserve(text.size());
  qsizetype plainStart = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) != u'%') continue;
    // Plain runs are converted whole so surrogate pairs stay intact.
    bytes.append(QStringView(text).mid(plainStart, i - plainStart).toUtf8());
    // Two digits must follow the sign: in "a%4" the sign is at 1 and 1 + 2 reaches the size 3, so
    // decoding fails.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text.at(i + 1));
    const int low = hexValue(text.at(i + 2));
    if (high < 0 || low < 0) return std::nullopt;
    bytes.append(static_cast<char>(high * 16 + low));
    // Skips the two digits; the loop's own step then passes to the character after them.
    i += 2;
    plainStart = i + 1;
  }
  bytes.append(QStringView(text).mid(plainStart).toUtf8());
  // Checked only once all bytes are joined, because one character may span several escapes:
  // "%C3%A9" is two bytes but one letter.
  return decodeUtf8Strictly(bytes);
}

QString encodeComponent(const QString& value) {
  // A space becomes "%20" and a plus "%2B", so parsing the built query gives the same text back.
  return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("!~*'()")));
}

QString buildQuery(const QueryParameters& parameters) {
  QStringList parts;
  for (const auto& parameter : parameters) {
    parts.append(encodeComponent(parameter.first) + u'=' + encodeComponent(parameter.second));
  }
  return parts.join(u'&');
}

QString locationWithQuery(const QString& path, const QueryParameters& query) {
  return query.isEmpty() ? path : path + QLatin1Char('?') + buildQuery(query);
}

}  // namespace carvelo
