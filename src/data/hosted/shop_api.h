#pragma once

#include <QString>
#include <QUrl>

// What every request to the hosted service's shop API shares.
namespace carvelo {

// The address below the service's base: its path less one trailing "/", then "/v1/shops/" and `below` (the shop
// id and the operation's path, or nothing for the list of businesses); no query.
QUrl shopApiAddress(const QUrl& base, const QString& below = QString());

// The identity token a request carries as its bearer: returns when it is non-empty and has no line break, else
// throws the StateError "A current identity token is required.".
void requireUsableIdentityToken(const QString& token);

}  // namespace carvelo
