// kq3 names: the channel names, one per line, in table order.
#include <string>

#include "command_options.h"
#include "input_file.h"
#include "library_file.h"
#include "output_file.h"

namespace kq3tool {

void RunNames(const NamesOptions& options) {
    const InputFile input(options.file);
    const RecordingInfo info = ReadRecordingInfo(input.path());
    std::string text;
    for (const std::string& name : ReadChannelNames(input.path(), info)) text += name + "\n";
    OutputFile out("");
    out.Write(text);
    out.Commit();
}

}  // namespace kq3tool
