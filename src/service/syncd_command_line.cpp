#include "service/syncd_command_line.h"

#include "service/admin/admin_command.h"

namespace carvelo::service {
namespace {

ParsedSyncdCommandLine refused(std::string sentence) { return {std::nullopt, std::move(sentence)}; }

}  // namespace

ParsedSyncdCommandLine parseSyncdCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return refused("No command was given.");
  SyncdCommandLine line;
  if (arguments[0] == "serve") {
    line.mode = SyncdCommandLine::Mode::serve;
  } else if (arguments[0] == "admin") {
    line.mode = SyncdCommandLine::Mode::admin;
  } else {
    return refused("There is no command \"" + arguments[0] + "\".");
  }
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.rfind("--", 0) != 0) {
      if (line.mode == SyncdCommandLine::Mode::serve) return refused("serve takes no argument \"" + argument + "\".");
      line.adminArguments.push_back(argument);
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string option = argument.substr(0, equals);
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      return refused("The option " + option + " needs a value.");
    }
    if (option == "--data-dir") {
      if (value.empty()) return refused("The option --data-dir needs a folder.");
      line.dataFolder = value;
    } else if (option == "--database") {
      if (value.empty()) return refused("The option --database needs a connection string.");
      line.database = value;
    } else {
      return refused("There is no option " + option + ".");
    }
  }
  if (line.dataFolder.empty()) return refused("The option --data-dir DIR is required.");
  return {std::move(line), ""};
}

std::string syncdUsage() {
  return "Usage:\n"
         "  carvelo-syncd serve --data-dir DIR [--database postgresql://...]\n"
         "      runs the service; without --database, DIR keeps a private PostgreSQL cluster\n" +
         adminUsage();
}

}  // namespace carvelo::service
