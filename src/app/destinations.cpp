/*
 * Holds the navigation list as one fixed table, with rows of the same section kept next to each
 * other.
 */
#include "app/destinations.h"

namespace carvelo {

const QList<Destination>& navigationDestinations() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // Each row fills path, label, icon, section and code in that order; all five are text, so
  // swapped columns would still compile. Codes repeat, as D5 does for stock and purchases, so path
  // is what tells entries apart.
  static const QList<Destination> destinations{
      {"/dashboard", "Dashboard", "dashboard_outlined", "", "D1"},
      {"/analytics", "Analytics", "bar_chart_outlined", "", "D2"},
      {"/medicines", "Medicines", "medication_outlined", "INVENTORY", "D3"},
      {"/stock", "Stock Management", "inventory_outlined", "INVENTORY", "D5"},
      {"/purchases", "Purchases", "shopping_bag_outlined", "INVENTORY", "D5"},
      {"/sales", "Sales & Billing", "shopping_cart_outlined", "BUSINESS", "D4"},
      {"/returns", "Returns", "assignment_return_outlined", "BUSINESS", "D7"},
      {"/customers", "Customers", "people_outline", "BUSINESS", "D6"},
      {"/suppliers", "Suppliers", "business_outlined", "BUSINESS", "D6"},
      {"/payments", "Payments & Balances", "account_balance_wallet_outlined", "BUSINESS", "D6"},
      {"/transactions", "Transactions", "swap_horiz", "BUSINESS", "D7"},
      {"/expenses", "Expenses", "receipt_long_outlined", "BUSINESS", "D7"},
      {"/invoices", "Invoices", "description_outlined", "BUSINESS", "D4 / D7"},
      {"/alerts", "Expiry Alerts", "warning_amber_outlined", "MONITORING", "D7"},
      {"/reminders", "Follow-up Reminders", "notifications_outlined", "MONITORING", "D7"},
      {"/reports", "Reports", "assessment_outlined", "MONITORING", "D7"},
      {"/sync", "Device Sync", "sync_outlined", "SYSTEM", "D7"},
      {"/settings", "Settings", "settings_outlined", "SYSTEM", "D7"},
  };
  return destinations;
}

}  // namespace carvelo
