#pragma once

#include "app/customer_access.h"

#include <QString>

namespace carvelo {

// What the access screen shows; profile mode wins over every access state.
enum class AccessDisplayMode { profile, checking, signInForm, stateView };

AccessDisplayMode accessDisplayMode(bool workspaceReady, bool needsBusinessProfile, CustomerAccess access);

struct AccessHeading {
  QString title;
  QString subtitle;
  friend bool operator==(const AccessHeading&, const AccessHeading&) = default;
};

// The title and the muted line under it. `accessRequestAddress` ends the
// line of an account without a business.
AccessHeading accessHeading(AccessDisplayMode mode, CustomerAccess access, bool resetMode,
                            const QString& accessRequestAddress);

// The second line of a business in the chooser: its role and its status.
QString businessRoleLabel(const QString& role);
QString businessStatusLabel(const QString& status);
// The first line: the trimmed name, or the shop id when the name is blank.
QString businessChoiceTitle(const QString& shopId, const QString& businessName);

// The feedback line under the form.
namespace access_messages {
inline const QString kWrongCredentials =
    QStringLiteral("That email or password didn\u2019t match. Check both and try again.");
inline const QString kResetSent =
    QStringLiteral("If an account exists for that email, you\u2019ll receive a reset link.");
inline const QString kCheckEmail = QStringLiteral("Check the email address and try again.");
inline const QString kThrottled = QStringLiteral("Too many attempts. Wait a few minutes and try again.");
inline const QString kRequestFailed =
    QStringLiteral("We couldn\u2019t complete your request. Check your connection and try again.");
inline const QString kSaveFailed = QStringLiteral("We couldn\u2019t save your changes. Try again or contact support.");
}  // namespace access_messages

// The fields of the sign-in, reset and profile forms.
enum class AccessField { email, password, businessName, address };

// What is wrong with `text` in `field`; empty when the field holds.
QString accessFieldMessage(AccessField field, const QString& text);

}  // namespace carvelo
