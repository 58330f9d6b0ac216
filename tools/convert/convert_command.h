// The hooks of kq3 convert in the kq3 tool.
#pragma once

#include <string>

#include "failure.h"

namespace CLI {
class App;
}

namespace kq3convert {

// Adds the convert subcommand to app; it runs when app.parse finds it.
void AddConvertCommand(CLI::App& app);

// failure, or for a file that is not .kq3 but that convert reads, failure with a line saying
// what the file is.
kq3tool::Failure NameForeignFormat(const kq3tool::Failure& failure, const std::string& path);

}  // namespace kq3convert
