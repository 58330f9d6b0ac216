#include "chn_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "control_bytes.h"
#include "kq3/kq3.h"
#include "message_log.h"
#include "platform/file_access.h"
#include "presenter.h"

namespace loadkq {

ChnLoader theLoader;

ChnLoader::ChnLoader() = default;

ChnLoader::~ChnLoader() {
    Reset();
}

bool ChnLoader::ReaderFailed(int32_t result) {
    // The reader's codes that say more than "failed": memory is reported as memory by the
    // entry points' guard, a changed file with a message of its own.
    if (result == KQ3_ERR_MEMORY) throw std::bad_alloc();
    if (result == KQ3_ERR_CHECKSUM) {
        data_damaged = true;
        return false;
    }
    if (result != KQ3_ERR_CHANGED) return false;
    file_changed = true;
    theLog.AddMessage(FormatMessage("File %s changed while being read !", path_text.c_str()), 3);
    return true;
}

void ChnLoader::NoteWhyNotOpened() const {
    // Only a program that takes its errors hears the reason; the log line stays as it is.
    MessageCapture* capture = ActiveCapture();
    if (capture == nullptr) return;
    platform::FileStatus status;
    const int fd = platform::OpenForReading(path_text.c_str(), &status);
    if (fd >= 0) {
        platform::CloseFile(fd);
        return;
    }
    capture->cause = EscapeControlBytes("cannot open " + path_text + ": " + std::strerror(errno));
}

bool ChnLoader::ReadTables(const char* path) {
    path_text = path != nullptr ? path : "";
    file_changed = false;
    data_damaged = false;
    verify_data = verify_setting || verify_once;
    verify_once = false;
    if (const int32_t result = _rdheader(&header, path_text.c_str(), reader_scratch); result != 0) {
        if (!ReaderFailed(result)) {
            NoteWhyNotOpened();
            theLog.AddMessage(FormatMessage("Failed to read file %s header !", path_text.c_str()),
                              3);
        }
        return false;
    }
    items.clear();
    channels.reset();
    channel_count = 0;
    // A negative count cannot size a table: it is a table that cannot be read.
    const int32_t count = header.channel_count;
    if (count < 0) {
        theLog.AddMessage(
            FormatMessage("Failed to read file %s channels' info !", path_text.c_str()), 3);
        return false;
    }
    // Not zeroed first: the reader fills the name, points and dt of every record before the
    // loader reads any of them (and out_type before each read of samples), and a table that
    // fails is never read; zeroing it would cost one more pass over up to 3.4 MB per opening.
    channels.reset(new ChannelRecord[static_cast<size_t>(count)]);
    if (const int32_t result =
            _rdchannel(&header, channels.get(), path_text.c_str(), reader_scratch);
        result != 0) {
        if (!ReaderFailed(result)) {
            theLog.AddMessage(
                FormatMessage("Failed to read file %s channels' info !", path_text.c_str()), 3);
        }
        return false;
    }
    channel_count = count;
    return true;
}

bool ChnLoader::OpenFile(const char* path) {
    if (!ReadTables(path)) return false;
    if (channel_count > 0) {
        BuildItems();
    } else {
        // Nothing of an earlier file may be reported for a file without channels.
        max_points = 0;
        dt = 0.0;
        window_start = 0;
        window_end = 0;
    }
    return true;
}

void ChnLoader::BuildItems() {
    max_points = 0;
    items.clear();
    items.reserve(static_cast<size_t>(channel_count));
    for (int32_t i = 0; i < channel_count; ++i) {
        ChannelRecord& record = channels[static_cast<size_t>(i)];
        record.out_type = verify_data ? KQ3_OUT_FLOAT64_VERIFIED : KQ3_OUT_FLOAT64;
        items.emplace_back(&record, i);
        if (record.points > max_points) max_points = record.points;
    }
    dt = channels[0].dt;
    window_start = 0;
    window_end = max_points;
}

void ChnLoader::Reset() {
    selection.clear();
    channels.reset();
    channel_count = 0;
    items.clear();
}

std::string ChnLoader::JoinNames() const {
    std::string names(JoinedNamesLength(), '\0');
    WriteJoinedNames(names.data());
    return names;
}

size_t ChnLoader::JoinedNamesLength() const {
    size_t length = channel_count > 0 ? static_cast<size_t>(channel_count) - 1 : 0;
    for (int32_t i = 0; i < channel_count; ++i) {
        length += NameLength(channels[static_cast<size_t>(i)]);
    }
    return length;
}

namespace {

// The names of channels index_of(0) to index_of(count - 1), joined by commas, with a
// terminator.
template <typename IndexOf>
void WriteNames(const ChannelRecord* channels, size_t count, IndexOf index_of, char* out) {
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) *out++ = ',';
        const ChannelRecord& record = channels[static_cast<size_t>(index_of(i))];
        const size_t length = NameLength(record);
        std::memcpy(out, record.name, length);
        out += length;
    }
    *out = '\0';
}

}  // namespace

void ChnLoader::WriteJoinedNames(char* out) const {
    WriteNames(
        channels.get(), static_cast<size_t>(std::max(channel_count, 0)), [](size_t i) { return i; },
        out);
}

void ChnLoader::WriteSelectedNames(char* out) const {
    WriteNames(
        channels.get(), selection.size(), [this](size_t i) { return selection[i]; }, out);
}

}  // namespace loadkq
