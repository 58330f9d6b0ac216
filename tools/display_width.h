// How many terminal columns a text takes, so that tables line up around names that are not
// ASCII.
#pragma once

#include <cstddef>
#include <string_view>

namespace kq3tool {

// The width of text read as UTF-8: wide (East Asian) characters take two columns, combining
// marks and other zero-width characters none, every other character one. A byte that is not
// part of valid UTF-8 counts as one column, as a terminal shows it as one replacement mark.
size_t DisplayWidth(std::string_view text);

}  // namespace kq3tool
