// kq3 names: the channel names, one per line, in table order.
#include <string>

#include "command_options.h"
#include "file_table.h"
#include "input_file.h"
#include "output_file.h"

namespace kq3tool {

void RunNames(const NamesOptions& options) {
    const InputFile input(options.file);
    // From the table, one by one: the library's comma-joined list cannot be split where a
    // name holds a comma.
    std::string text;
    for (const ChannelEntry& channel : ReadFileTable(input.path(), input.label()).channels) {
        text += channel.name + "\n";
    }
    OutputFile out("");
    out.Write(text);
    out.Commit();
}

}  // namespace kq3tool
