// kq3 names: the channel names, one per line, in table order.
#include <string>

#include "command_options.h"
#include "control_bytes.h"
#include "file_table.h"
#include "opened_file.h"
#include "output_file.h"

namespace kq3tool {

void RunNames(const NamesOptions& options) {
    const OpenedFile file(options.file, 0);
    // From the table, one by one, so that a name holding a comma is still one line.
    std::string text;
    for (const ChannelEntry& channel : TableOf(file.description()).channels) {
        text += loadkq::EscapeControlBytes(channel.name) + "\n";
    }
    OutputFile out("");
    out.Write(text);
    out.Commit();
}

}  // namespace kq3tool
