/*
 * Finds the folder of the binary that holds this code by asking dladdr about the address of one of
 * its own functions, and resolves relative paths against it.
 */
#include "platform/module_folder.h"

#include <dlfcn.h>

namespace platform {

std::string ModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ModuleFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    const std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return {};
    // The slash is kept so that a path can be appended directly: /opt/lib/a.so gives /opt/lib/.
    return file.substr(0, slash + 1);
}

std::string BesideModule(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    return ModuleFolder() + path;
}

}  // namespace platform
