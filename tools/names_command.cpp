// kq3 names: the channel names, one per line, in table order.
#include <string>

#include "command_options.h"
#include "control_bytes.h"
#include "library_file.h"
#include "output_file.h"

namespace kq3tool {

void RunNames(const NamesOptions& options) {
    const RecordingInfo info = ReadRecordingInfo(options.file);
    std::string text;
    for (const std::string& name : ReadChannelNames(options.file, info))
        text += loadkq::EscapeControlBytes(name) + "\n";
    OutputFile out("");
    out.Write(text);
    out.Commit();
}

}  // namespace kq3tool
