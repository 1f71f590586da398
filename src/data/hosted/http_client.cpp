/*
 * Builds the headers and bodies of outgoing requests and finds headers again by name. Both body
 * setters replace the whole body and then call setHeader, so a request keeps one Content-Type
 * however often its body is set.
 */
#include "data/hosted/http_client.h"

#include <string>

namespace carvelo {

std::optional<QByteArray> headerValue(const HttpHeaders& headers, const QByteArray& name) {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
  // Every spelling of the name is removed first, so setting "content-type" after "Content-Type"
  // leaves one header, now last in the list.
  headers.removeIf([&name](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
  headers.append({name, value});
}

void HttpRequest::setJsonBody(const Json& value) {
  const std::string text = value.dump();
  body = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
  setHeader("Content-Type", "application/json");
}

void HttpRequest::setFormBody(const QList<std::pair<QString, QString>>& fields) {
  QByteArray text;
  for (const auto& [name, value] : fields) {
    if (!text.isEmpty()) text.append('&');
    // Encoding both sides keeps a literal "&" or "=" from reading as a separator: ("a", "b&c")
    // becomes a=b%26c.
    text.append(name.toUtf8().toPercentEncoding());
    text.append('=');
    text.append(value.toUtf8().toPercentEncoding());
  }
  body = text;
  setHeader("Content-Type", "application/x-www-form-urlencoded");
}

}  // namespace carvelo
