#include "platform/reader_module.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace platform {

namespace {

const wchar_t kReader[] = L"kq3.dll";

std::atomic<HMODULE> loaded{nullptr};

HMODULE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

std::wstring BesideThisModule(HMODULE module) {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            DWORD folder = length;
            while (folder > 0 && name[folder - 1] != L'\\' && name[folder - 1] != L'/') --folder;
            if (folder == 0) return {};
            return std::wstring(name.data(), folder) + kReader;
        }
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
}

}  // namespace

void* ReaderModule() {
    if (HMODULE reader = GetModuleHandleW(kReader)) return reader;
    const HMODULE module = ThisModule();
    // A program links its reader as it likes (a scripted one, say): nothing is loaded for it.
    if (module == nullptr || module == GetModuleHandleW(nullptr)) return nullptr;
    try {
        const std::wstring path = BesideThisModule(module);
        if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return nullptr;
        }
        HMODULE reader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        HMODULE none = nullptr;
        if (reader != nullptr && !loaded.compare_exchange_strong(none, reader)) {
            FreeLibrary(reader);  // another thread took the reference first
            reader = none;
        }
        return reader;
    } catch (...) {
        return nullptr;
    }
}

void ReleaseReaderModule() {
    if (HMODULE reader = loaded.exchange(nullptr)) FreeLibrary(reader);
}

}  // namespace platform
