// kq3 check: whether a file is sound, and if not the first thing wrong with it.
#include <cstdio>

#include "command_options.h"
#include "control_bytes.h"
#include "defect_text.h"
#include "failure.h"
#include "kq3/kq3_inspect.h"

namespace kq3tool {

void RunCheck(const CheckOptions& options) {
    kq3::FileDescription description;
    kq3::Defect defect;
    if (!kq3::Inspect(options.file, &description, &defect)) {
        FailFile(DefectText(options.file, defect, description));
    }
    std::printf("%s: ok\n", loadkq::EscapeControlBytes(options.file).c_str());
}

}  // namespace kq3tool
