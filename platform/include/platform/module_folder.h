// Where the module (shared library or program) that holds this code lies.
#pragma once

#include <string>

namespace platform {

// The folder of the module that this code is linked into, ending in the system's path
// separator, in the narrow encoding that file names take (the system code page on Windows);
// empty when the system does not say.
std::string ModuleFolder();

// path as it is when it is absolute, else path taken inside ModuleFolder().
std::string BesideModule(const std::string& path);

#if defined(_WIN32)
// The module that this code is linked into (an HMODULE); null when the system does not say.
void* OwnModule();

// ModuleFolder as a wide path, as the system stores it: the form to build the path of a
// file beside the module in. Empty when the system does not say.
std::wstring ModuleFolderWide();
#endif

}  // namespace platform
