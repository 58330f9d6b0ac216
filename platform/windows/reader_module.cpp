#include "platform/reader_module.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/module_folder.h"

namespace platform {

namespace {

const wchar_t kReader[] = L"kq3.dll";

std::atomic<HMODULE> loaded{nullptr};

}  // namespace

void* ReaderModule() {
    if (HMODULE reader = GetModuleHandleW(kReader)) return reader;
    const auto module = static_cast<HMODULE>(OwnModule());
    // A program links its reader as it likes (a scripted one, say): nothing is loaded for it.
    if (module == nullptr || module == GetModuleHandleW(nullptr)) return nullptr;
    try {
        const std::wstring folder = ModuleFolderWide();
        if (folder.empty()) return nullptr;
        const std::wstring path = folder + kReader;
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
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
