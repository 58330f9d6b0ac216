#include "file_table.h"

#include "defect_text.h"
#include "failure.h"
#include "kq3/kq3_format.h"
#include "kq3/kq3_inspect.h"

namespace kq3tool {

FileTable ReadFileTable(const std::string& path, const std::string& label) {
    kq3::FileDescription description;
    kq3::Defect defect;
    // The table has been read in full when the inspector stopped only at the samples.
    if (!kq3::Inspect(path, &description, &defect) && defect.section != "data") {
        FailFile(DefectText(label, defect, description));
    }
    FileTable table;
    table.date_text = description.date_text;
    table.time_text = description.time_text;
    table.trigger_point = description.trigger_point;
    for (const kq3::ChannelInfo& channel : description.channels) {
        table.channels.push_back(ChannelEntry{channel.name, channel.unit, channel.dt,
                                              channel.points, kq3::StoredTypeName(channel.type),
                                              channel.scale, channel.offset});
    }
    return table;
}

}  // namespace kq3tool
