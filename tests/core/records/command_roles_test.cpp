/*
 * Checks the role rules for ledger commands from three sides: the write reach a role has for a
 * command type, the types an offline grant holds, and the words a refusal uses. The loops walk
 * ledgerCommandTypes() rather than a list kept here, so a new command type is covered at once.
 * Until the table below names it, such a type must be writable by owner and manager and by no
 * other role, and it needs refusal words of its own.
 */
#include "core/records/command_roles.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace carvelo {
namespace command_roles_test {

const char* nameOf(std::optional<PartyKind> party) {
  if (!party) return "no party";
  return *party == PartyKind::customer ? "customer" : "supplier";
}

// Which writes each role may have, by command type and the kind of party it concerns: the shop's staff rules,
// written out case by case.
TEST(RoleWrites, EachRoleWritesOnlyItsCommands) {
  const std::optional<PartyKind> parties[] = {std::nullopt, PartyKind::customer, PartyKind::supplier};
  // Holds exceptions only: a role missing here is expected to write everything, while a listed
  // role may write nothing but its own entries. That is why viewer stands here with an empty map;
  // without it the viewer would be expected to have the owner's reach.
  const std::map<std::string, std::map<std::string, WriteReach>> special = {
      {"cashier",
       {{"sale.confirm", WriteReach::all},
        {"party.save", WriteReach::customers},
        {"payment.record", WriteReach::customers},
        {"reminder.status", WriteReach::all}}},
      {"inventoryOperator",
       {{"medicine.register", WriteReach::all},
        {"medicine.edit", WriteReach::all},
        {"batch.register", WriteReach::all},
        {"purchase.confirm", WriteReach::all}}},
      {"viewer", {}},
  };
  for (const char* role : {"owner", "manager", "cashier", "inventoryOperator", "viewer"}) {
    ASSERT_NE(writesOfRole(role), nullptr) << role;
    for (std::string_view type : ledgerCommandTypes()) {
      WriteReach expected = WriteReach::all;
      if (const auto limited = special.find(role); limited != special.end()) {
        const auto found = limited->second.find(std::string(type));
        expected = found == limited->second.end() ? WriteReach::none : found->second;
      }
      EXPECT_EQ(writeReach(role, type), expected) << role << " " << type;
      for (const std::optional<PartyKind> party : parties) {
        // An empty optional never equals a value, so a customers reach covers neither a supplier
        // nor a missing party. For the cashier's party.save, only the customer among the three
        // parties is allowed.
        const bool allowed =
            expected == WriteReach::all || (expected == WriteReach::customers && party == PartyKind::customer);
        EXPECT_EQ(roleMayWrite(role, type, party), allowed) << role << " " << type << " " << nameOf(party);
      }
    }
  }
}

TEST(RoleWrites, UnknownRolesAndTypesWriteNothing) {
  // Null marks a role that does not exist, unlike the viewer, who is known but has no writes.
  // Names match by exact case, so Owner is not owner.
  EXPECT_EQ(writesOfRole("auditor"), nullptr);
  EXPECT_EQ(writesOfRole("Owner"), nullptr);
  EXPECT_FALSE(roleMayWrite("auditor", "sale.confirm", std::nullopt));
  EXPECT_FALSE(roleMayWrite("", "sale.confirm", std::nullopt));
  // Even the owner's full reach ends at the known command types.
  EXPECT_FALSE(roleMayWrite("owner", "sale.void", std::nullopt));
  EXPECT_FALSE(roleMayWrite("owner", "", PartyKind::customer));
}

// An offline grant never holds a command the role could not write online.
TEST(RoleWrites, EveryGrantedCommandIsOneTheRoleMayWrite) {
  for (const char* role : {"owner", "manager", "cashier", "inventoryOperator", "viewer"}) {
    ASSERT_NE(commandTypesOfRole(role), nullptr) << role;
    for (std::string_view type : *commandTypesOfRole(role)) {
      // A customers reach is not enough for a grant: the grant lists bare types, with no place to
      // say which party is meant.
      EXPECT_EQ(writeReach(role, type), WriteReach::all) << role << " " << type;
    }
  }
  // The grant stays narrower than the writes: a cashier's customers are confirmed online only.
  const std::vector<std::string_view>& cashier = *commandTypesOfRole("cashier");
  EXPECT_EQ(cashier, (std::vector<std::string_view>{"sale.confirm", "reminder.status"}));
}

TEST(RoleWrites, ARefusalNamesWhatTheRoleMayNotDo) {
  // The party alters the words for party.save and payment.record, while stock.adjust reads the
  // same with a customer given. The unknown type sale.void gets the general words.
  const struct {
    std::string_view type;
    std::optional<PartyKind> party;
    const char* text;
  } cases[] = {
      {"party.save", PartyKind::supplier, "save suppliers"},
      {"party.save", PartyKind::customer, "save customers"},
      {"party.save", std::nullopt, "save customers or suppliers"},
      {"payment.record", PartyKind::supplier, "record supplier payments"},
      {"payment.record", PartyKind::customer, "record customer payments"},
      {"payment.record", std::nullopt, "record payments"},
      {"expense.record", std::nullopt, "record expenses"},
      {"preferences.save", std::nullopt, "change the shop's preferences"},
      {"reminder.status", std::nullopt, "update payment reminders"},
      {"purchase.confirm", std::nullopt, "record purchases"},
      {"stock.adjust", PartyKind::customer, "adjust stock"},
      {"sale.void", std::nullopt, "make this change"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusedWriteText(c.type, c.party), QLatin1String(c.text)) << c.type;
  // Every command type has words of its own.
  for (std::string_view type : ledgerCommandTypes()) {
    // Reaching the general words here means a type was added without a phrase.
    EXPECT_NE(refusedWriteText(type, PartyKind::customer), QStringLiteral("make this change")) << type;
  }
  EXPECT_EQ(roleRefusalSentence("party.save", PartyKind::supplier),
            QStringLiteral("Your role in this shop may not save suppliers. Ask the shop's owner if you need to."));
}

}  // namespace command_roles_test
}  // namespace carvelo
