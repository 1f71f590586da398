#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <ostream>

// Readable failure messages for Qt texts in expectations.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(QStringView text, std::ostream* out) { PrintTo(text.toString(), out); }
