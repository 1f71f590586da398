#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace carvelo {

inline const QString kResetDialogTitle = QStringLiteral("Reset Demo Data?");
inline const QString kResetDialogContent = QStringLiteral(
    "Replace the shared demo data with the original sample data? Medicine, stock and business changes will be "
    "lost. This cannot be undone.");

// The modal reset question: true for "Reset Demo Data", false for
// "Cancel", nothing when dismissed.
std::optional<bool> askResetDemoData(QWidget* parent);

}  // namespace carvelo
