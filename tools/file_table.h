// What a .kq3 file's header and channel table say, from a handle's description: each
// channel's name, unit, sample interval, points and stored type, and the recording date and
// time as written in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kq3/kq3.h"

namespace kq3tool {

struct ChannelEntry {
    std::string name;
    std::string unit;
    double dt = 0.0;
    int32_t points = 0;
    int32_t stored_type = 0;  // KQ3_STORED_*
    std::string type;         // the stored type's name, as the library gives it
    double scale = 1.0;
    double offset = 0.0;
};

struct FileTable {
    std::string date_text;  // as written, MM-DD-YYYY
    std::string time_text;  // as written, HH:MM:SS
    int32_t trigger_point = 0;
    std::vector<ChannelEntry> channels;
};

FileTable TableOf(const kq3_file_info& description);

// The library's name of a stored type ("float64"), or "type N" for a code it does not know.
std::string StoredTypeName(int32_t code);

// The stored type of that name, from the library's table; false for a name it does not know.
bool FindStoredType(const std::string& name, kq3_stored_type* type);

// The names of all stored types, in the library's order.
std::vector<std::string> StoredTypeNames();

// A text field of a description, up to its terminator or the end of the field.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    size_t length = 0;
    while (length < N && field[length] != '\0') ++length;
    return std::string(field, length);
}

}  // namespace kq3tool
