// The channels a command works on, chosen by a --channels list as the loads choose them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file_table.h"

namespace kq3tool {

// The channels that a comma-separated list names, in its order, as indices into table: the
// list is split at every comma, each piece stripped of white space at both ends and matched
// exactly, the first channel of a name taken. Every piece that matches nothing is shown as
// "Failed to find Channel NAME !" and the command fails (nothing written). Without a list,
// every channel in table order.
std::vector<size_t> ChooseChannels(const FileTable& table, const std::optional<std::string>& list);

}  // namespace kq3tool
