// The C calls of kq3/kq3.h: error texts, describing a file and checking it. Each converts
// the inspector's C++ results into the caller's C records; no exception leaves a call.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kq3/file_byte_source.h"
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
static_assert(offsetof(kq3_defect, section) == 12);
static_assert(offsetof(kq3_defect, message) == 92);
static_assert(sizeof(kq3_defect) == 604);

// Copies text into a fixed field, cut to fit, always terminated.
template <size_t N>
void CopyText(const std::string& text, char (&field)[N]) {
    const size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

void ClearDefect(kq3_defect* out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    out->channel = -1;
}

kq3_error FillDefect(const Defect& defect, const FileDescription* description, kq3_defect* out) {
    const kq3_error code = defect.code == KQ3_OK ? KQ3_ERR_INTERNAL : defect.code;
    if (out == nullptr) return code;
    ClearDefect(out);
    out->code = code;
    out->channel = defect.channel;
    out->system_error = defect.system_error;
    CopyText(defect.section, out->section);
    CopyText(defect.field, out->field);
    CopyText(defect.message, out->message);
    if (description != nullptr && defect.channel >= 0 &&
        static_cast<size_t>(defect.channel) < description->channels.size()) {
        CopyText(description->channels[static_cast<size_t>(defect.channel)].name,
                 out->channel_name);
    }
    return code;
}

kq3_error FailWith(kq3_error code, const char* message, kq3_defect* out) {
    Defect defect;
    defect.code = code;
    defect.message = message;
    return FillDefect(defect, nullptr, out);
}

// One block holds the record and its channels, so kq3_free_file_info is a plain free.
kq3_file_info* NewFileInfo(const FileDescription& description) {
    const size_t count = description.channels.size();
    void* block = std::calloc(1, sizeof(kq3_file_info) + count * sizeof(kq3_channel_info));
    if (block == nullptr) return nullptr;
    auto* info = static_cast<kq3_file_info*>(block);
    info->file_size = description.file_size;
    info->table_offset = description.table_offset;
    info->version = description.version;
    info->flags = description.flags;
    info->header_checksum = description.header_checksum;
    info->channel_count = static_cast<int32_t>(count);
    info->trigger_point = description.trigger_point;
    CopyText(description.date_text, info->date_text);
    CopyText(description.time_text, info->time_text);
    info->channels = count == 0 ? nullptr : reinterpret_cast<kq3_channel_info*>(info + 1);
    for (size_t i = 0; i < count; ++i) {
        const ChannelInfo& from = description.channels[i];
        kq3_channel_info& to = info->channels[i];
        CopyText(from.name, to.name);
        CopyText(from.unit, to.unit);
        to.dt = from.dt;
        to.scale = from.scale;
        to.offset = from.offset;
        to.data_offset = from.data_offset;
        to.points = from.points;
        to.stored_type = static_cast<int32_t>(from.type);
        to.data_checksum = from.data_checksum;
        to.data_size =
            static_cast<uint64_t>(from.points) * SampleSize(static_cast<uint32_t>(from.type));
    }
    return info;
}

kq3_error Describe(const char* path, kq3_file_info** info, kq3_defect* out) {
    if (info != nullptr) *info = nullptr;
    ClearDefect(out);
    if (path == nullptr) return FailWith(KQ3_ERR_ARGUMENT, "no path given", out);
    FileDescription description;
    Defect defect;
    if (!Inspect(path, &description, &defect)) return FillDefect(defect, &description, out);
    if (info == nullptr) return KQ3_OK;
    *info = NewFileInfo(description);
    if (*info == nullptr) return FailWith(KQ3_ERR_MEMORY, "out of memory", out);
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
    return sound ? KQ3_OK : FillDefect(defect, &description, out);
}

template <typename Call>
kq3_error Guarded(kq3_defect* out, Call call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return FailWith(KQ3_ERR_MEMORY, "out of memory", out);
    } catch (...) {
        return FailWith(KQ3_ERR_INTERNAL, "unexpected internal failure", out);
    }
}

}  // namespace

}  // namespace kq3

extern "C" {

KQ3_API const char* KQ3_CALL kq3_strerror(kq3_error code) {
    switch (code) {
        case KQ3_OK:
            return "no error";
        case KQ3_ERR_OPEN:
            return "cannot open the file";
        case KQ3_ERR_NOT_KQ3:
            return "not a .kq3 file";
        case KQ3_ERR_VERSION:
            return "unsupported .kq3 format version";
        case KQ3_ERR_HEADER:
            return "damaged header";
        case KQ3_ERR_TABLE:
            return "damaged channel table";
        case KQ3_ERR_DATA_PAST_END:
            return "channel data past the end of the file";
        case KQ3_ERR_READ:
            return "read failed";
        case KQ3_ERR_ARGUMENT:
            return "bad argument";
        case KQ3_ERR_MEMORY:
            return "out of memory";
        case KQ3_ERR_WRITE:
            return "cannot write the file";
        case KQ3_ERR_CHECKSUM:
            return "checksum mismatch: the file was damaged after it was written";
        case KQ3_ERR_INTERNAL:
            return "internal failure";
        case KQ3_ERR_CHANGED:
            return "the file changed while being read";
        default:
            return "unknown error";
    }
}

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
