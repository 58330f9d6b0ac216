// kq3 check: whether files are sound, and for each that is not the first thing wrong with
// it. One line per file: "FILE: ok" on standard output, or the defect on standard error;
// "-" is standard input, named "standard input" in the line.
// The exit status is the worst of them.
#include <cstdio>
#include <string>

#include "command_options.h"
#include "defect_text.h"
#include "failure.h"
#include "input_file.h"
#include "kq3/kq3.h"

namespace kq3tool {

void RunCheck(const CheckOptions& options) {
    const uint32_t flags = options.quick ? KQ3_CHECK_QUICK : 0u;
    bool all_sound = true;
    for (const std::string& file : options.files) {
        const InputFile input(file);  // "-": standard input, copied to a temporary file
        kq3_defect defect;
        if (kq3_check(input.path().c_str(), flags, &defect) == KQ3_OK) {
            std::printf("%s: ok\n", EscapeControlBytes(input.label()).c_str());
        } else {
            all_sound = false;
            const std::string line = DefectText(input.label(), defect);
            std::fprintf(stderr, "kq3: %s\n", line.c_str());
            AppendToLog(line);
        }
        // Keeps the lines in order where standard output and error share a terminal.
        std::fflush(stdout);
        std::fflush(stderr);
    }
    if (!all_sound) FailReported();
}

}  // namespace kq3tool
