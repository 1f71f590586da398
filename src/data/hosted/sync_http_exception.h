#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace carvelo {

// A request the hosted service refused: its HTTP status and, when the
// body names one, the service's error code.
class SyncHttpException : public std::exception {
 public:
  SyncHttpException(int status, std::optional<QString> code);

  // The code is read from {"detail":{"code":"<1 to 64 ASCII letters>"}};
  // any other body (not UTF-8, not JSON, another shape) gives none.
  static SyncHttpException fromResponse(int status, const QByteArray& body);

  int status() const { return status_; }
  const std::optional<QString>& code() const { return code_; }
  // "Synchronization request failed (HTTP <status>). Pending data is retained."
  QString message() const { return QString::fromStdString(text_); }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int status_;
  std::optional<QString> code_;
  std::string text_;
};

// An answer of the hosted service larger than a sync page may be:
// "Synchronization response exceeds the bounded page size."
class SyncResponseTooLargeException : public std::exception {
 public:
  QString message() const { return QString::fromLatin1(what()); }
  const char* what() const noexcept override { return "Synchronization response exceeds the bounded page size."; }
};

}  // namespace carvelo
