#include "platform/module_folder.h"

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

void* OwnModule() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&OwnModule), &module)) {
        return nullptr;
    }
    return module;
}

std::wstring ModuleFolderWide() {
    const auto module = static_cast<HMODULE>(OwnModule());
    if (module == nullptr) return {};
    // The wide name, so that the last separator is found whatever the code page (a trail byte
    // of a double-byte character may be 0x5C); a long path grows the buffer until it fits.
    std::vector<wchar_t> name(MAX_PATH);
    DWORD length = 0;
    for (;;) {
        length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) break;
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
    DWORD folder = length;
    while (folder > 0 && name[folder - 1] != L'\\' && name[folder - 1] != L'/') --folder;
    return std::wstring(name.data(), folder);
}

std::string ModuleFolder() {
    const std::wstring folder = ModuleFolderWide();
    if (folder.empty()) return {};
    const int length = static_cast<int>(folder.size());
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, folder.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, folder.data(), length, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

std::string BesideModule(const std::string& path) {
    // Absolute: a drive and a separator ("C:\..."), or a separator first ("\\server\...").
    const bool absolute =
        (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
        (!path.empty() && (path[0] == '\\' || path[0] == '/'));
    if (absolute) return path;
    return ModuleFolder() + path;
}

}  // namespace platform
