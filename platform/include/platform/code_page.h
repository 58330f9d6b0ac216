// Stepping through 8-bit text in the system's multibyte code page one character at a time.
#pragma once

#include <cstddef>
#include <cwchar>

namespace platform {

class CharacterScanner {
  public:
    // The length in bytes (1 to remaining) of the character that starts at text. A byte that
    // starts no valid character counts as one character of its own. remaining > 0.
    size_t Next(const char* text, size_t remaining);

  private:
    std::mbstate_t state_{};
};

}  // namespace platform
