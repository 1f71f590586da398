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

// Why no administration command runs on `dataFolder`: no service was set up
// there, and a store made for the command would be one no service serves;
// "" once serve set the folder up. Makes nothing, so it comes before the store.
std::string unservedFolderRefusal(const std::filesystem::path& dataFolder);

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
