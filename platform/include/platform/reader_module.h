// Windows: the reader's DLL (kq3.dll), for the optional calls that are looked up in it.
#pragma once

#if defined(_WIN32)
namespace platform {

// The loaded kq3.dll. Inside a DLL (LoadKq.dll, which delay-loads the reader) it is loaded
// from that DLL's own folder when it is not loaded yet, as its first call would load it; in a
// program it is only looked for. Null when there is none.
void* ReaderModule();

// Lets go of the reference that ReaderModule took, as the DLL that holds this code is unloaded.
void ReleaseReaderModule();

}  // namespace platform
#endif
