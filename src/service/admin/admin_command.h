#pragma once

#include "service/store/pg_connection.h"

#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace carvelo::service {

// The exit statuses of carvelo-syncd.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;  // the store said no, or failed
inline constexpr int kExitUsage = 2;    // the command line is wrong

// The administration commands and their arguments, for the usage text.
std::string adminUsage();

// Why no administration command runs on the store of the service in
// `dataFolder`, given no --database: no service was set up there, or its
// service keeps its records in a server named by --database; either way the
// folder's private cluster is a store no service serves. "" when the command
// may run: on the folder's private cluster, or on the server `databaseGiven`
// names, which needs no folder. Makes nothing, so it comes before the store.
std::string adminStoreRefusal(const std::filesystem::path& dataFolder, bool databaseGiven);

// Runs one administration command ("approve-device", "shop-1", "till-1")
// on a migrated store: one English sentence (or the device list) on out, a
// refusal on err. Returns an exit status; pg::Error passes through.
// `dataFolder` is the service's data folder, for the commands that read
// its settings and keys (client-values); without it they refuse. A secret
// (add-user's password) is read from `input`, never from the arguments,
// which every local user can see.
int runAdminCommand(pg::Connection& connection, const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err, const std::filesystem::path& dataFolder = {}, std::istream& input = std::cin);

}  // namespace carvelo::service
