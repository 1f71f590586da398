#pragma once

#include <QString>
#include <QStringList>

namespace carvelo {

// The seven preference keys in the order of the form.
namespace preference_keys {
inline const QString clinic = QStringLiteral("clinic");
inline const QString address = QStringLiteral("address");
inline const QString pan = QStringLiteral("pan");
inline const QString insurance = QStringLiteral("insurance");
inline const QString invoiceFooter = QStringLiteral("invoiceFooter");
inline const QString invoiceLogo = QStringLiteral("invoiceLogo");
inline const QString dashboardPeriod = QStringLiteral("dashboardPeriod");
}  // namespace preference_keys
const QStringList& clinicPreferenceKeys();

}  // namespace carvelo
