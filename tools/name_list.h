// Channel name lists as the library reads them: split at every comma, each piece stripped of
// white space at both ends.
#pragma once

#include <string>
#include <vector>

namespace kq3tool {

// The pieces of a --channels list, in order; "" gives one empty piece, "a," two.
std::vector<std::string> SplitNameList(const std::string& list);

}  // namespace kq3tool
