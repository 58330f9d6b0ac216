/*
 * Copies the library's description of an opened file into the tool's own table, and looks up
 * stored types by code or by name. The name functions walk the library's list from index 0 until a
 * call stops returning KQ3_OK, so no length is kept here.
 */
#include "file_table.h"

#include <algorithm>

namespace kq3tool {

std::string StoredTypeName(int32_t code) {
    kq3_stored_type type{};
    if (kq3_stored_type_of(code, &type) == KQ3_OK && type.name != nullptr) return type.name;
    return "type " + std::to_string(code);  // opening refuses any other type
}

bool FindStoredType(const std::string& name, kq3_stored_type* type) {
    // *type is also the loop's working space, so after a false result it may hold an entry that
    // did not match.
    for (int32_t i = 0; kq3_stored_type_at(i, type) == KQ3_OK; ++i) {
        if (type->name != nullptr && name == type->name) return true;
    }
    return false;
}

std::vector<std::string> StoredTypeNames() {
    std::vector<std::string> names;
    kq3_stored_type type{};
    for (int32_t i = 0; kq3_stored_type_at(i, &type) == KQ3_OK; ++i) {
        // An entry without a name is passed over and does not end the walk.
        if (type.name != nullptr) names.emplace_back(type.name);
    }
    return names;
}

FileTable TableOf(const kq3_file_info& description) {
    FileTable table;
    table.date_text = FieldText(description.date_text);
    table.time_text = FieldText(description.time_text);
    table.trigger_point = description.trigger_point;
    // A negative count would turn into a huge size_t, so it is raised to 0; the loop below then
    // adds nothing.
    table.channels.reserve(static_cast<size_t>(std::max(description.channel_count, 0)));
    for (int32_t c = 0; c < description.channel_count; ++c) {
        const kq3_channel_info& channel = description.channels[c];
        // Values are matched by position, so their order has to follow ChannelEntry's.
        table.channels.push_back(ChannelEntry{FieldText(channel.name), FieldText(channel.unit),
                                              channel.dt, channel.points, channel.stored_type,
                                              StoredTypeName(channel.stored_type), channel.scale,
                                              channel.offset});
    }
    return table;
}

}  // namespace kq3tool
