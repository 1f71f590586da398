#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace carvelo {

// A snapshot document (or record body) that breaks a rule of the reader.
class InvalidDemoDataException : public std::exception {
 public:
  explicit InvalidDemoDataException(QString message)
      : message_(std::move(message)), text_(("InvalidDemoDataException: " + message_).toStdString()) {}

  const QString& message() const { return message_; }
  QString toString() const { return QString::fromStdString(text_); }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  QString message_;
  std::string text_;
};

// A document of a version this build cannot read.
class IncompatibleDemoDataException : public std::exception {
 public:
  explicit IncompatibleDemoDataException(std::int64_t version)
      : text_("IncompatibleDemoDataException: unsupported version " + std::to_string(version)) {}

  QString toString() const { return QString::fromStdString(text_); }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace carvelo
