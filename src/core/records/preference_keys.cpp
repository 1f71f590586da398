/*
 * Builds the key list once, on the first call, and hands every caller the same list by reference.
 */
#include "core/records/preference_keys.h"

namespace carvelo {

const QStringList& clinicPreferenceKeys() {
  static const QStringList keys{
      preference_keys::clinic,         preference_keys::address,       preference_keys::pan,
      preference_keys::insurance,      preference_keys::invoiceFooter, preference_keys::invoiceLogo,
      preference_keys::dashboardPeriod};
  return keys;
}

}  // namespace carvelo
