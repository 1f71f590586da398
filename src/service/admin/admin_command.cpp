/*
 * Turns the words of an admin command line into one operation and an exit status. A single table
 * maps each command name to its parameter names, summary and function; the usage text, the
 * argument count check and the format checks all read it, so a new entry is covered by them at
 * once. runAdminCommand looks the name up, checks count and format, and only then runs the
 * function, which may therefore index its arguments without a check. adminStoreRefusal needs no
 * connection and answers beforehand whether there is a store to work on.
 */
#include "service/admin/admin_command.h"

#include "service/admin/admin_context.h"
#include "service/admin/client_values.h"
#include "service/admin/identity_commands.h"
#include "service/data_folder/data_folder.h"
#include "service/data_folder/store_choice.h"
#include "service/identity/builtin_identity.h"
#include "service/store/device_store.h"
#include "service/store/shop_store.h"
#include "service/store/store_records.h"

#include <functional>
#include <map>

namespace carvelo::service {
namespace {

using Arguments = std::vector<std::string>;

// One row of the command table. The parameter names do double duty: the usage text prints them,
// and malformed picks its check by them, so a new kind of parameter needs a check there as well.
struct Command {
  std::vector<std::string> parameters;  // SHOP_ID, UID, ROLE, DEVICE_ID, NAME, EMAIL or PASSWORD
  std::string summary;
  AdminCommandRun run;
};

// Most commands need only the store.
AdminCommandRun onStore(std::function<int(pg::Connection&, const Arguments&, std::ostream&, std::ostream&)> run) {
  // Adapts a function that wants just the connection to the signature the table stores; the data
  // folder and the input are left out. `run` is moved into the lambda, so it outlives this call.
  return [run = std::move(run)](const AdminContext& context, const Arguments& arguments, std::ostream& out,
                                std::ostream& err) { return run(context.connection, arguments, out, err); };
}

// The refusal of a malformed argument, or "" when it is well formed.
std::string malformed(const std::string& parameter, const std::string& value) {
  // The parameter's name picks the check, and a value passes when no line refuses it. For ROLE, a
  // value that isRole rejects comes back as a sentence, which runAdminCommand prints with
  // kExitUsage before any command runs.
  if (parameter == "SHOP_ID" && !isShopId(value)) {
    return "A shop id is 1 to 64 letters, digits, '_' or '-': \"" + value + "\" is not one.";
  }
  if (parameter == "DEVICE_ID" && !isResourceId(value)) {
    return "A device id is 1 to 80 letters, digits, '_' or '-': \"" + value + "\" is not one.";
  }
  if (parameter == "UID" && !isUid(value)) {
    return "A user id is 1 to 128 letters, digits or any of _ - : @ .: \"" + value + "\" is not one.";
  }
  if (parameter == "ROLE" && !isRole(value)) {
    return "The role \"" + value + "\" is not one of owner, manager, cashier, inventoryOperator and viewer.";
  }
  if (parameter == "NAME" && (value.empty() || value.size() > 200)) {
    return "A shop name is 1 to 200 characters long.";
  }
  // This check is what lets addUser and disableUser dereference normalizedEmail without a test of
  // their own.
  if (parameter == "EMAIL" && !normalizedEmail(value)) return "\"" + value + "\" is not an e-mail address.";
  return "";
}

std::string noShop(const std::string& shopId) { return "There is no shop " + shopId + "."; }

int listDevices(pg::Connection& c, const Arguments& a, std::ostream& out, std::ostream& err) {
  // Looked up first, so that an unknown shop is a refusal (exit 1) and not taken for a shop
  // without devices (exit 0).
  if (!ShopStore(c).shop(a[0])) return print({false, noShop(a[0])}, out, err);
  const std::vector<Device> devices = DeviceStore(c).devices(a[0]);
  if (devices.empty()) return print({true, "Shop " + a[0] + " has no devices."}, out, err);
  out << "device\tstatus\tuser\tlast sequence\tname\n";
  for (const Device& device : devices) {
    out << device.deviceId << "\t" << toText(device.status) << "\t" << device.uid << "\t" << device.lastSeq << "\t"
        << device.displayName << "\n";
  }
  return kExitDone;
}

const std::map<std::string, Command>& commands() {
  // Built on the first call and kept until the program ends, so iterators and references into it
  // stay valid. std::map also sorts by name, which makes the usage text alphabetical whatever the
  // order of the entries here.
  static const std::map<std::string, Command> all = {
      {"create-shop",
       {{"SHOP_ID", "NAME"},
        "creates a shop waiting for approval",
        onStore([](pg::Connection& c, const Arguments& a, std::ostream& out, std::ostream& err) {
          const StoreOutcome outcome = ShopStore(c).createShop(a[0], a[1]);
          return print(outcome == StoreOutcome::done
                           ? Reply{true, "Shop " + a[0] + " (" + a[1] + ") is created; approve-shop opens it."}
                           : Reply{false, "Shop " + a[0] + " already exists."},
                       out, err);
        })}},
      {"approve-shop",
       {{"SHOP_ID"},
        "opens a shop to its members' devices",
        onStore([](pg::Connection& c, const Arguments& a, std::ostream& out, std::ostream& err) {
          switch (ShopStore(c).approveShop(a[0])) {
            case StoreOutcome::done:
              return print({true, "Shop " + a[0] + " is active."}, out, err);
            // A repeat succeeds with exit 0, so a script can run the command again.
            case StoreOutcome::unchanged:
              return print({true, "Shop " + a[0] + " was already active."}, out, err);
            default:
              return print({false, noShop(a[0])}, out, err);
          }
        })}},
      {"add-member",
       {{"SHOP_ID", "UID", "ROLE"},
        "adds a user to a shop, or brings an inactive member back",
        onStore([](pg::Connection& c, const Arguments& a, std::ostream& out, std::ostream& err) {
          switch (ShopStore(c).addMember(a[0], a[1], a[2])) {
            case StoreOutcome::done:
              return print({true, a[1] + " is an active " + a[2] + " of shop " + a[0] + "."}, out, err);
            // A refusal with exit 1, where a repeated approve-shop succeeds; the sentence sends
            // the caller to set-role for a different role.
            case StoreOutcome::alreadyExists:
              return print(
                  {false, a[1] + " is already an active member of shop " + a[0] + "; set-role changes the role."}, out,
                  err);
            default:
              return print({false, noShop(a[0])}, out, err);
          }
        })}},
      {"set-role",
       {{"SHOP_ID", "UID", "ROLE"},
        "changes a member's role",
        onStore([](pg::Connection& c, const Arguments& a, std::ostream& out, std::ostream& err) {
          switch (ShopStore(c).setRole(a[0], a[1], a[2])) {
            case StoreOutcome::done:
              return print({true, a[1] + " is now " + a[2] + " in shop " + a[0] + "."}, out, err);
            case StoreOutcome::unchanged:
              return print({true, a[1] + " already is " + a[2] + " in shop " + a[0] + "."}, out, err);
            default:
              return print({false, a[1] + " is not a member of shop " + a[0] + "."}, out, err);
          }
        })}},
      {"deactivate-member",
       {{"SHOP_ID", "UID"},
        "takes a member's access to a shop away",
        onStore([](pg::Connection& c, const Arguments& a, std::ostream& out, std::ostream& err) {
          switch (ShopStore(c).deactivateMember(a[0], a[1])) {
            case StoreOutcome::done:
              return print({true, a[1] + " is no longer an active member of shop " + a[0] + "."}, out, err);
            case StoreOutcome::unchanged:
              return print({true, a[1] + " was already inactive in shop " + a[0] + "."}, out, err);
            default:
              return print({false, a[1] + " is not a member of shop " + a[0] + "."}, out, err);
          }
        })}},
      {"list-devices", {{"SHOP_ID"}, "lists a shop's devices", onStore(listDevices)}},
      {"add-user",
       {{"EMAIL"},
        "adds a user to the built-in identity and prints its uid; the password is the first line of standard input",
        addUser}},
      {"disable-user", {{"EMAIL"}, "refuses a user's sign-ins and token refreshes from now on", disableUser}},
      {"client-values", {{}, "prints the values devices are built with to use this service", printClientValues}},
      {"approve-device",
       {{"SHOP_ID", "DEVICE_ID"},
        "lets a waiting device sync",
        onStore([](pg::Connection& c, const Arguments& a, std::ostream& out, std::ostream& err) {
          const std::string device = "Device " + a[1] + " of shop " + a[0];
          switch (DeviceStore(c).approveDevice(a[0], a[1])) {
            case StoreOutcome::done:
              return print({true, device + " is approved."}, out, err);
            case StoreOutcome::unchanged:
              return print({true, device + " was already approved."}, out, err);
            // Here the device exists but was revoked, so it gets its own refusal and is neither
            // reported as missing nor taken for a harmless repeat.
            case StoreOutcome::conflict:
              return print({false, device + " is revoked; a revoked device is never approved again."}, out, err);
            default:
              return print({false, "Shop " + a[0] + " has no device " + a[1] + "."}, out, err);
          }
        })}},
      {"revoke-device",
       {{"SHOP_ID", "DEVICE_ID"},
        "shuts a device out for good",
        onStore([](pg::Connection& c, const Arguments& a, std::ostream& out, std::ostream& err) {
          const std::string device = "Device " + a[1] + " of shop " + a[0];
          switch (DeviceStore(c).revokeDevice(a[0], a[1])) {
            case StoreOutcome::done:
              return print({true, device + " is revoked."}, out, err);
            case StoreOutcome::unchanged:
              return print({true, device + " was already revoked."}, out, err);
            default:
              return print({false, "Shop " + a[0] + " has no device " + a[1] + "."}, out, err);
          }
        })}},
  };
  return all;
}

// How a command names its service's store, after its own parameters.
constexpr const char* kStoreOptions = " [--data-dir DIR] [--database postgresql://...]";

}  // namespace

std::string adminUsage() {
  std::string usage;
  for (const auto& [name, command] : commands()) {
    // Each command takes two lines: for example "carvelo-syncd admin approve-shop SHOP_ID" with
    // the store options, then the indented summary.
    usage += "  carvelo-syncd admin " + name;
    for (const std::string& parameter : command.parameters) usage += " " + parameter;
    usage += std::string(kStoreOptions) + "\n      " + command.summary + "\n";
  }
  return usage;
}

std::string adminStoreRefusal(const std::filesystem::path& dataFolder, bool databaseGiven) {
  // A named server needs no folder, so the folder is not even looked at.
  if (databaseGiven) return "";
  const DataFolder folder(dataFolder);
  // A folder without a service gets advice on starting one; only a folder that was set up goes on
  // to externalStoreRefusal, whose text, empty or not, is the answer.
  if (!folder.wasSetUp()) {
    return "No carvelo-syncd service was set up in " + dataFolder.string() +
           ". Start the service there once with carvelo-syncd serve, or name its data folder with --data-dir.";
  }
  return externalStoreRefusal(folder);
}

int runAdminCommand(pg::Connection& connection, const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err, const std::filesystem::path& dataFolder, std::istream& input) {
  // An empty command line takes the same path as an unknown name: both give end(), and
  // arguments[0] is read only when it exists.
  const auto command = arguments.empty() ? commands().end() : commands().find(arguments[0]);
  if (command == commands().end()) {
    err << (arguments.empty() ? std::string("No administration command was given.")
                              : "There is no administration command \"" + arguments[0] + "\".")
        << " The commands are:\n"
        << adminUsage();
    return kExitUsage;
  }
  const std::vector<std::string>& parameters = command->second.parameters;
  // Drops the command name: {"approve-device", "shop-1", "till-1"} leaves two values, for SHOP_ID
  // and DEVICE_ID. The list is not empty here, since a command was found.
  const Arguments values(arguments.begin() + 1, arguments.end());
  // The count must match exactly, so the caller has to take out --data-dir and --database with
  // their values beforehand. Equal sizes also let the loop below use one index for both lists.
  if (values.size() != parameters.size()) {
    err << "Usage:\n  carvelo-syncd admin " << command->first;
    for (const std::string& parameter : parameters) err << " " << parameter;
    err << kStoreOptions << "\n";
    return kExitUsage;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (const std::string refusal = malformed(parameters[i], values[i]); !refusal.empty()) {
      err << refusal << "\n";
      return kExitUsage;
    }
  }
  // The context is a temporary that holds references to the connection and the input, so a command
  // must not keep it beyond this call.
  return command->second.run({connection, dataFolder, input}, values, out, err);
}

}  // namespace carvelo::service
