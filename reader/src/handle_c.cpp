// The C calls of the file handle (kq3/kq3.h): a kq3_file is the reader's FileHandle behind
// the C name. No exception leaves a call.
#include <memory>
#include <string>

#include "c_defect.h"
#include "kq3/callback_byte_source.h"
#include "kq3/file_byte_source.h"
#include "kq3/file_handle.h"
#include "kq3/kq3.h"
#include "kq3/kq3_inspect.h"
#include "kq3/memory_byte_source.h"

// Allocated by OpenHandle and owned by the caller from then on. It must end in kq3_close, since
// free() would skip the destructor of the handle inside.
struct kq3_file {
    kq3::FileHandle handle;
};

namespace kq3 {

namespace {

// The flag bits an open call accepts. A new flag must be added here too, or OpenHandle refuses it
// as unknown.
constexpr uint32_t kOpenFlags = KQ3_OPEN_NO_VERIFY | KQ3_OPEN_VERIFY_DATA;

// Opens a handle on the source that make_source gives (null with *defect filled when there is
// none to be had).
template <typename MakeSource>
kq3_error OpenHandle(uint32_t flags, kq3_file** file, kq3_defect* out, MakeSource make_source) {
    ClearDefect(out);
    // Tested before make_source runs, so a call with nowhere to put the handle opens no file.
    if (file == nullptr) return FailWith(KQ3_ERR_ARGUMENT, "no place for the handle given", out);
    // A bit outside the mask is refused, not ignored. When the flags and the path are both bad,
    // the flags are reported.
    if ((flags & ~kOpenFlags) != 0) return FailWith(KQ3_ERR_ARGUMENT, "unknown flags", out);
    Defect defect;
    std::unique_ptr<ByteSource> source = make_source(&defect);
    // No channel is known yet, so there is no channel name to pass on.
    if (source == nullptr) return FillDefect(defect, nullptr, out);
    // The unique_ptr owns the handle until release() below, so a failed Open or an exception frees
    // it and *file keeps the null the entry points stored.
    auto opened = std::make_unique<kq3_file>();
    std::string channel_name;
    if (!opened->handle.Open(std::move(source), flags, &defect, &channel_name)) {
        return FillDefect(defect, channel_name.c_str(), out);
    }
    *file = opened.release();
    return KQ3_OK;
}

// Kept apart from Outcome, which needs a handle to ask for the channel's name.
kq3_error NoHandle(kq3_defect* out) {
    return FailWith(KQ3_ERR_ARGUMENT, "no file handle given", out);
}

// The outcome of a handle's call: KQ3_OK, or the defect with the channel's name.
kq3_error Outcome(bool done, const FileHandle& handle, const Defect& defect, kq3_defect* out) {
    // The channel's name is looked up only on failure, so defect need not be filled when done is
    // true.
    return done ? KQ3_OK : FillDefect(defect, handle.ChannelName(defect.channel), out);
}

}  // namespace

}  // namespace kq3

extern "C" {

KQ3_API kq3_error KQ3_CALL kq3_open(const char* path, uint32_t flags, kq3_file** file,
                                    kq3_defect* defect) {
    // Set outside Guarded and before anything can fail, so *file is null after a failed open and
    // may still be passed to kq3_close.
    if (file != nullptr) *file = nullptr;
    return kq3::Guarded(defect, [&] {
        return kq3::OpenHandle(
            flags, file, defect, [&](kq3::Defect* failure) -> std::unique_ptr<kq3::ByteSource> {
                // OpenHandle calls this after its own argument checks, so a missing handle pointer
                // or an unknown flag is reported ahead of a missing path.
                if (path == nullptr) {
                    *failure = kq3::Defect{KQ3_ERR_ARGUMENT, "", -1, "", "no path given", 0};
                    return nullptr;
                }
                auto source = std::make_unique<kq3::FileByteSource>(path);
                // The constructor has no return value, so a failed open shows here. The error
                // number is taken while the source still exists.
                if (!source->is_open()) {
                    kq3::CannotOpen(path, source->error_number(), failure);
                    return nullptr;
                }
                return source;
            });
    });
}

KQ3_API kq3_error KQ3_CALL kq3_open_memory(const void* data, size_t size, uint32_t flags,
                                           kq3_file** file, kq3_defect* defect) {
    if (file != nullptr) *file = nullptr;
    return kq3::Guarded(defect, [&] {
        return kq3::OpenHandle(
            flags, file, defect, [&](kq3::Defect* failure) -> std::unique_ptr<kq3::ByteSource> {
                // Null with size 0 passes as an empty source; only a null block that claims to
                // hold bytes is an argument error.
                if (data == nullptr && size > 0) {
                    *failure =
                        kq3::Defect{KQ3_ERR_ARGUMENT, "", -1, "", "no memory block given", 0};
                    return nullptr;
                }
                return std::make_unique<kq3::MemoryByteSource>(data, size);
            });
    });
}

KQ3_API kq3_error KQ3_CALL kq3_open_source(kq3_read_at read_at, void* context, uint64_t size,
                                           uint32_t flags, kq3_file** file, kq3_defect* defect) {
    if (file != nullptr) *file = nullptr;
    return kq3::Guarded(defect, [&] {
        return kq3::OpenHandle(
            flags, file, defect, [&](kq3::Defect* failure) -> std::unique_ptr<kq3::ByteSource> {
                // Only the callback is tested here. The context goes on as given, so a null
                // context is accepted.
                if (read_at == nullptr) {
                    *failure =
                        kq3::Defect{KQ3_ERR_ARGUMENT, "", -1, "", "no read-at callback given", 0};
                    return nullptr;
                }
                return std::make_unique<kq3::CallbackByteSource>(read_at, context, size);
            });
    });
}

// Deleting null does nothing, so the null left by a failed open can be closed as well.
KQ3_API void KQ3_CALL kq3_close(kq3_file* file) {
    delete file;
}

// Points at the object description() refers to. It is no copy and not the caller's to free, and it
// must not be used after kq3_close.
KQ3_API const kq3_file_info* KQ3_CALL kq3_file_description(const kq3_file* file) {
    return file == nullptr ? nullptr : &file->handle.description();
}

// This layer tests only the handle; channel, range and destination go to ReadValues as given.
KQ3_API kq3_error KQ3_CALL kq3_read_values(const kq3_file* file, int32_t channel, int64_t first,
                                           int64_t count, double* dest, kq3_defect* defect) {
    return kq3::Guarded(defect, [&] {
        kq3::ClearDefect(defect);
        if (file == nullptr) return kq3::NoHandle(defect);
        kq3::Defect failure;
        const bool done = file->handle.ReadValues(channel, first, count, dest, &failure);
        return kq3::Outcome(done, file->handle, failure, defect);
    });
}

// Here dest is untyped, so its size in bytes travels with it to ReadStored.
KQ3_API kq3_error KQ3_CALL kq3_read_stored(const kq3_file* file, int32_t channel, int64_t first,
                                           int64_t count, void* dest, size_t dest_size,
                                           kq3_defect* defect) {
    return kq3::Guarded(defect, [&] {
        kq3::ClearDefect(defect);
        if (file == nullptr) return kq3::NoHandle(defect);
        kq3::Defect failure;
        const bool done = file->handle.ReadStored(channel, first, count, dest, dest_size, &failure);
        return kq3::Outcome(done, file->handle, failure, defect);
    });
}

KQ3_API kq3_error KQ3_CALL kq3_verify_channel(const kq3_file* file, int32_t channel,
                                              kq3_defect* defect) {
    return kq3::Guarded(defect, [&] {
        kq3::ClearDefect(defect);
        if (file == nullptr) return kq3::NoHandle(defect);
        kq3::Defect failure;
        const bool done = file->handle.VerifyChannel(channel, &failure);
        return kq3::Outcome(done, file->handle, failure, defect);
    });
}

}  // extern "C"
