#include "file_table.h"

#include <memory>

#include "defect_text.h"
#include "failure.h"
#include "kq3/kq3.h"

namespace kq3tool {
namespace {

std::string StoredTypeName(int32_t stored_type) {
    switch (stored_type) {
        case KQ3_STORED_FLOAT64:
            return "float64";
        case KQ3_STORED_FLOAT32:
            return "float32";
        case KQ3_STORED_INT32:
            return "int32";
        case KQ3_STORED_INT16:
            return "int16";
        default:  // the describe call refuses any other type
            return "type " + std::to_string(stored_type);
    }
}

// A text field of the description, up to its terminator or the end of the field.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    size_t length = 0;
    while (length < N && field[length] != '\0') ++length;
    return std::string(field, length);
}

struct FreeFileInfo {
    void operator()(kq3_file_info* info) const { kq3_free_file_info(info); }
};

}  // namespace

FileTable ReadFileTable(const std::string& path, const std::string& label) {
    kq3_file_info* raw = nullptr;
    kq3_defect defect{};
    const kq3_error code = kq3_describe(path.c_str(), &raw, &defect);
    const std::unique_ptr<kq3_file_info, FreeFileInfo> description(raw);
    if (code != KQ3_OK || description == nullptr) FailFile(DefectText(label, defect));

    FileTable table;
    table.date_text = FieldText(description->date_text);
    table.time_text = FieldText(description->time_text);
    table.trigger_point = description->trigger_point;
    for (int32_t c = 0; c < description->channel_count; ++c) {
        const kq3_channel_info& channel = description->channels[c];
        table.channels.push_back(ChannelEntry{
            FieldText(channel.name), FieldText(channel.unit), channel.dt, channel.points,
            StoredTypeName(channel.stored_type), channel.scale, channel.offset});
    }
    return table;
}

}  // namespace kq3tool
