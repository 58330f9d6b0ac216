#include "chn_loader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "control_bytes.h"
#include "kq3/kq3.h"
#include "message_log.h"
#include "platform/file_access.h"
#include "presenter.h"
#include "reader_steps.h"

namespace loadkq {

namespace {

// kq_set_verify_data: read by every opening, on any thread.
std::atomic<bool> verify_setting{false};

}  // namespace

void ChnLoader::SetVerifyData(bool on) {
    verify_setting.store(on, std::memory_order_relaxed);
}

// The channel table that each thread keeps between its calls, so that a large table is not
// allocated and its pages touched afresh on every opening. One loader holds it at a time; a
// call made on the same thread while it is held (from inside a box) gets a table of its own.
class ChannelTable {
  public:
    static ChannelTable& ForThisThread() {
        thread_local ChannelTable table;
        return table;
    }
    bool in_use = false;
    std::unique_ptr<ChannelRecord[]> records;
    size_t capacity = 0;
};

ChnLoader::ChnLoader() : reader_scratch(ThreadReaderScratch()) {}

ChnLoader::~ChnLoader() {
    Reset();
    EndReaderCall();
}

int32_t ChnLoader::EndReaderCall() {
    if (!header_read) return 0;
    header_read = false;
    const OpeningSteps& steps = ReaderOpeningSteps();
    return steps.end != nullptr ? steps.end(&header, reader_scratch) : 0;
}

bool ChnLoader::EndReads() {
    // Another failure of the end step leaves the samples as read: only a change is news.
    const int32_t result = EndReaderCall();
    return result != KQ3_ERR_CHANGED || !ReaderFailed(result);
}

ChannelRecord* ChnLoader::TableOf(int32_t count) {
    // Room for one record at least: a table of no channels is still a place for the reader.
    const size_t wanted = std::max<size_t>(static_cast<size_t>(count), 1);
    ChannelTable& table = ChannelTable::ForThisThread();
    if (table.in_use) {
        own_records.resize(wanted);
        return own_records.data();
    }
    // Not zeroed: the reader fills the name, points and dt of every record before the loader
    // reads any of them (and out_type before each read of samples), and a table that fails is
    // never read.
    if (table.capacity < wanted) {
        table.records.reset();
        table.capacity = 0;
        table.records.reset(new ChannelRecord[wanted]);
        table.capacity = wanted;
    }
    table.in_use = true;
    kept = &table;
    return table.records.get();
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
    verify_data = verify_setting.load(std::memory_order_relaxed) || verify_once;
    verify_once = false;
    if (const OpeningSteps& steps = ReaderOpeningSteps(); steps.begin != nullptr && !header_read) {
        steps.begin(&header, reader_scratch);
        header_read = true;
    }
    if (const int32_t result = _rdheader(&header, path_text.c_str(), reader_scratch); result != 0) {
        if (!ReaderFailed(result)) {
            NoteWhyNotOpened();
            theLog.AddMessage(FormatMessage("Failed to read file %s header !", path_text.c_str()),
                              3);
        }
        return false;
    }
    Reset();
    // A negative count cannot size a table: it is a table that cannot be read.
    const int32_t count = header.channel_count;
    if (count < 0) {
        theLog.AddMessage(
            FormatMessage("Failed to read file %s channels' info !", path_text.c_str()), 3);
        return false;
    }
    channels = TableOf(count);
    if (const int32_t result = _rdchannel(&header, channels, path_text.c_str(), reader_scratch);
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
        max_points = 0;
        dt = 0.0;
        window_start = 0;
        window_end = 0;
    }
    return true;
}

void ChnLoader::BuildItems() {
    max_points = 0;
    const auto count = static_cast<size_t>(channel_count);
    const int16_t out_type = verify_data ? KQ3_OUT_FLOAT64_VERIFIED : KQ3_OUT_FLOAT64;
    // The thread's table handed again mostly holds the out_type already: writing only where
    // it differs leaves its lines clean.
    for (size_t i = 0; i < count; ++i) {
        ChannelRecord& record = channels[i];
        if (record.out_type != out_type) record.out_type = out_type;
        max_points = std::max(max_points, record.points);
    }
    items.clear();
    items.reserve(count);
    for (size_t i = 0; i < count; ++i) items.emplace_back(&channels[i]);
    dt = channels[0].dt;
    window_start = 0;
    window_end = max_points;
}

void ChnLoader::Reset() {
    selection.clear();
    items.clear();
    channels = nullptr;
    channel_count = 0;
    own_records.clear();
    if (kept != nullptr) {
        kept->in_use = false;
        kept = nullptr;
    }
}

void ChnLoader::UseTable(std::vector<ChannelRecord> table) {
    Reset();
    own_records = std::move(table);
    channels = own_records.data();
    channel_count = static_cast<int32_t>(own_records.size());
}

size_t ChnLoader::NamesLength() const {
    size_t length = 0;
    for (int32_t i = 0; i < channel_count; ++i) {
        length += NameLength(channels[static_cast<size_t>(i)]);
    }
    return length;
}

size_t ChnLoader::JoinedNamesLength() const {
    return NamesLength() + (channel_count > 0 ? static_cast<size_t>(channel_count) - 1 : 0);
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
        channels, static_cast<size_t>(std::max(channel_count, 0)), [](size_t i) { return i; }, out);
}

void ChnLoader::WriteSelectedNames(char* out) const {
    WriteNames(
        channels, selection.size(), [this](size_t i) { return selection[i]; }, out);
}

}  // namespace loadkq
