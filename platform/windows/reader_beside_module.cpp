// LoadKq.dll takes kq3.dll from its own folder, whatever the host's current folder and search
// path: the reader is delay-loaded (the import library comes from dlltool's delay-import
// form), and the delay-load helper's hook loads it by its full path beside this module before
// the usual search is tried. Linked into LoadKq.dll itself, not into the platform library: the
// hook replaces the runtime's default one only when this object is part of the link.
#include <windows.h>
// delayimp.h uses the types of windows.h.
#include <delayimp.h>

#include <string>

#include "platform/module_folder.h"
#include "platform/reader_module.h"

namespace {

std::wstring BesideThisModule(const char* dll) {
    std::wstring path = platform::ModuleFolderWide();
    if (path.empty()) return {};
    for (const char* c = dll; *c != '\0'; ++c)
        path += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return path;
}

// Before the helper searches for a delay-loaded DLL: the copy beside this module, when there
// is one; otherwise null, and the helper goes on with the usual search.
FARPROC WINAPI BeforeDelayLoad(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) {
        return nullptr;
    }
    try {
        const std::wstring path = BesideThisModule(info->szDll);
        if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return nullptr;
        }
        return reinterpret_cast<FARPROC>(
            LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

extern "C" {
PfnDliHook __pfnDliNotifyHook2 = BeforeDelayLoad;
}

// A missing reader fails LoadLibrary of this DLL, as a missing import would, instead of the
// first call that needs it; FreeLibrary of this DLL lets the reader go as well.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        try {
            const std::wstring beside = BesideThisModule(LOADKQ_READER_DLL);
            if (!beside.empty() && GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
                return TRUE;
            }
        } catch (...) {
        }
        wchar_t found[MAX_PATH];
        if (SearchPathW(nullptr, L"" LOADKQ_READER_DLL, nullptr, MAX_PATH, found, nullptr) == 0) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        __FUnloadDelayLoadedDLL2(LOADKQ_READER_DLL);
        platform::ReleaseReaderModule();
    }
    return TRUE;
}
