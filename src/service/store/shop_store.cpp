/*
 * Keeps shops and their members in the database. Each method runs as one transaction on
 * connection_, and the changing ones report a StoreOutcome that tells a real change from a repeat
 * or a missing row. Each change to an existing member raises auth_epoch by one, while a call that
 * changes nothing leaves it alone.
 */
#include "service/store/shop_store.h"

#include "service/store/pg_transaction.h"
#include "service/store/store_rows.h"

namespace carvelo::service {

StoreOutcome ShopStore::createShop(const std::string& shopId, const std::string& name, std::string_view timezone) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) {
    // A taken id inserts no row instead of raising an error, and the existing shop keeps its name
    // and timezone. A new shop starts as pending by the column's default.
    const pg::Result inserted =
        c.exec("INSERT INTO shop (id, name, timezone) VALUES ($1, $2, $3) ON CONFLICT (id) DO NOTHING",
               {shopId, name, timezone});
    return inserted.affectedRows() == 1 ? StoreOutcome::done : StoreOutcome::alreadyExists;
  });
}

StoreOutcome ShopStore::approveShop(const std::string& shopId) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) {
    // No row matches when the shop is already active or does not exist; the read below tells the
    // two apart.
    if (c.exec("UPDATE shop SET status = 'active' WHERE id = $1 AND status <> 'active'", {shopId}).affectedRows() ==
        1) {
      return StoreOutcome::done;
    }
    return readShop(c, shopId) ? StoreOutcome::unchanged : StoreOutcome::notFound;
  });
}

std::optional<Shop> ShopStore::shop(const std::string& shopId) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) { return readShop(c, shopId); });
}

StoreOutcome ShopStore::addMember(const std::string& shopId, const std::string& uid, const std::string& role) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) {
    // Checked first because an insert for an unknown shop would break the foreign key and throw.
    if (!readShop(c, shopId)) return StoreOutcome::notFound;
    const std::optional<Membership> member = readMembership(c, shopId, uid);
    if (!member) {
      c.exec("INSERT INTO member (shop_id, uid, role) VALUES ($1, $2, $3)", {shopId, uid, role});
      return StoreOutcome::done;
    }
    // An active member keeps the present role even when another is asked for; setRole() changes
    // it.
    if (member->status == MemberStatus::active) return StoreOutcome::alreadyExists;
    // The old row is revived, so its epoch goes on counting: added at 1, deactivated at 2, added
    // again at 3.
    c.exec(
        "UPDATE member SET status = 'active', role = $3, auth_epoch = auth_epoch + 1"
        " WHERE shop_id = $1 AND uid = $2",
        {shopId, uid, role});
    return StoreOutcome::done;
  });
}

StoreOutcome ShopStore::setRole(const std::string& shopId, const std::string& uid, const std::string& role) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) {
    const std::optional<Membership> member = readMembership(c, shopId, uid);
    if (!member) return StoreOutcome::notFound;
    // Status is not looked at, so an inactive member's role can change too, without making the
    // member active.
    if (member->role == role) return StoreOutcome::unchanged;
    c.exec("UPDATE member SET role = $3, auth_epoch = auth_epoch + 1 WHERE shop_id = $1 AND uid = $2",
           {shopId, uid, role});
    return StoreOutcome::done;
  });
}

StoreOutcome ShopStore::deactivateMember(const std::string& shopId, const std::string& uid) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) {
    const std::optional<Membership> member = readMembership(c, shopId, uid);
    if (!member) return StoreOutcome::notFound;
    if (member->status == MemberStatus::inactive) return StoreOutcome::unchanged;
    // The row stays, keeping the epoch for a later addMember() to continue from.
    c.exec(
        "UPDATE member SET status = 'inactive', auth_epoch = auth_epoch + 1"
        " WHERE shop_id = $1 AND uid = $2",
        {shopId, uid});
    return StoreOutcome::done;
  });
}

std::optional<Membership> ShopStore::membership(const std::string& shopId, const std::string& uid) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) { return readMembership(c, shopId, uid); });
}

std::vector<Membership> ShopStore::memberships(const std::string& uid) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) {
    // Filters by uid alone, so inactive memberships and pending shops are included; a uid without
    // any gives an empty list.
    const pg::Result result = c.exec(std::string("SELECT ") + kMembershipColumns +
                                         " FROM member m JOIN shop s ON s.id = m.shop_id"
                                         " WHERE m.uid = $1 ORDER BY m.shop_id",
                                     {uid});
    std::vector<Membership> all;
    for (int row = 0; row < result.rows(); ++row) all.push_back(membershipFromRow(result, row));
    return all;
  });
}

}  // namespace carvelo::service
