/* Test hosts replace the message box that LoadKq.dll shows: its import of
 * USER32!MessageBoxExA is pointed at a function of the host's own. */
#ifndef LOADKQ_TEST_MESSAGE_BOX_IMPORT_H
#define LOADKQ_TEST_MESSAGE_BOX_IMPORT_H

#include <string.h>
#include <windows.h>

/* Walks the PE headers of a module already loaded in this process to its import descriptors, finds
   the one function by name and overwrites its slot in the import address table. Calls the module
   makes through that slot then land in the host's function, which must keep this exact signature
   and calling convention. Other modules have tables of their own and are untouched. */
typedef int(WINAPI* message_box_function)(HWND, LPCSTR, LPCSTR, UINT, WORD);

/* Points module's import of USER32!MessageBoxExA at replacement; 0 when it has none. */
static int replace_message_box(HMODULE module, message_box_function replacement) {
    unsigned char* base = (unsigned char*)module;
    IMAGE_DOS_HEADER* dos = (IMAGE_DOS_HEADER*)base;
    IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    IMAGE_IMPORT_DESCRIPTOR* entry = (IMAGE_IMPORT_DESCRIPTOR*)(base + imports.VirtualAddress);
    for (; entry->Name != 0; ++entry) {
        IMAGE_THUNK_DATA *names, *slots;
        if (_stricmp((const char*)(base + entry->Name), "user32.dll") != 0) continue;
        /* The loader has filled FirstThunk with addresses, so names are matched in
           OriginalFirstThunk and the slot at the same index is written. */
        names = (IMAGE_THUNK_DATA*)(base + entry->OriginalFirstThunk);
        slots = (IMAGE_THUNK_DATA*)(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            IMAGE_IMPORT_BY_NAME* by_name;
            DWORD previous;
            /* An import by ordinal has no name record to follow. */
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            by_name = (IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            if (strcmp((const char*)by_name->Name, "MessageBoxExA") != 0) continue;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &previous)) {
                return 0;
            }
            slots->u1.Function = (ULONG_PTR)replacement;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, previous, &previous);
            return 1;
        }
    }
    return 0;
}

#endif
