// The C calls of kq3/kq3.h that take a path: describing a file and checking it. Each converts
// the reader's C++ results into the caller's C records; no exception leaves a call.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "c_defect.h"
#include "kq3/file_byte_source.h"
#include "kq3/file_handle.h"
#include "kq3/kq3.h"
#include "kq3/kq3_checksums.h"
#include "kq3/kq3_inspect.h"
#include "kq3/kq3_values.h"

namespace kq3 {

namespace {

static_assert(sizeof(kq3_channel_info) == 120);
static_assert(offsetof(kq3_channel_info, dt) == 64);
static_assert(offsetof(kq3_channel_info, points) == 104);
static_assert(offsetof(kq3_channel_info, data_checksum) == 112);
static_assert(offsetof(kq3_file_info, date_text) == 32);
static_assert(offsetof(kq3_file_info, header_checksum) == 56);
static_assert(offsetof(kq3_file_info, channels) == 64);

// Open a handle, verifying the header and table checksums (bytes that opening reads anyway),
// hand its description over, close it.
kq3_error Describe(const char* path, kq3_file_info** info, kq3_defect* out) {
    if (info != nullptr) *info = nullptr;
    ClearDefect(out);
    if (path == nullptr) return FailWith(KQ3_ERR_ARGUMENT, "no path given", out);
    auto source = std::make_unique<FileByteSource>(path);
    Defect defect;
    if (!source->is_open()) {
        CannotOpen(path, source->error_number(), &defect);
        return FillDefect(defect, nullptr, out);
    }
    FileHandle handle;
    std::string channel_name;
    if (!handle.Open(std::move(source), 0, &defect, &channel_name)) {
        return FillDefect(defect, channel_name.c_str(), out);
    }
    if (info != nullptr) *info = handle.ReleaseDescription();
    return KQ3_OK;
}

kq3_error Check(const char* path, uint32_t flags, kq3_defect* out) {
    ClearDefect(out);
    if (path == nullptr) return FailWith(KQ3_ERR_ARGUMENT, "no path given", out);
    if ((flags & ~KQ3_CHECK_QUICK) != 0) return FailWith(KQ3_ERR_ARGUMENT, "unknown flags", out);
    FileDescription description;
    Defect defect;
    // One opening for all the checks, so that they all see the same file. Fields first, then
    // checksums: a field out of range is named as such whether or not the file carries
    // checksums, and the checksums catch the damage that leaves every field plausible.
    FileByteSource source(path);
    if (!source.is_open()) CannotOpen(path, source.error_number(), &defect);
    bool sound =
        source.is_open() && InspectSource(source, &description, &defect) &&
        CheckStoredValues(description, &defect) &&
        VerifyHeaderChecksum(source, description, &defect) &&
        ((flags & KQ3_CHECK_QUICK) != 0 || VerifyDataChecksums(source, description, &defect));
    if (source.is_open() && !source.unchanged()) sound = FileChanged(&defect);
    if (sound) return KQ3_OK;
    const char* name = nullptr;
    if (defect.channel >= 0 && static_cast<size_t>(defect.channel) < description.channels.size()) {
        name = description.channels[static_cast<size_t>(defect.channel)].name.c_str();
    }
    return FillDefect(defect, name, out);
}

}  // namespace

}  // namespace kq3

extern "C" {

KQ3_API kq3_error KQ3_CALL kq3_describe(const char* path, kq3_file_info** info,
                                        kq3_defect* defect) {
    if (info != nullptr) *info = nullptr;
    return kq3::Guarded(defect, [&] { return kq3::Describe(path, info, defect); });
}

KQ3_API void KQ3_CALL kq3_free_file_info(kq3_file_info* info) {
    std::free(info);
}

KQ3_API kq3_error KQ3_CALL kq3_check(const char* path, uint32_t flags, kq3_defect* defect) {
    return kq3::Guarded(defect, [&] { return kq3::Check(path, flags, defect); });
}

}  // extern "C"
