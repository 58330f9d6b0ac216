// The channel loader: what the library knows about the file of the current call, and the
// steps that open it, choose channels and move their samples into the caller's buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chn_item.h"
#include "kq3/kq3_reader.h"
#include "loadkq/loadkq.h"

namespace loadkq {

class ChnLoader {
  public:
    ChnLoader();
    ~ChnLoader();
    ChnLoader(const ChnLoader&) = delete;
    ChnLoader& operator=(const ChnLoader&) = delete;

    // Opening.
    bool ReadTables(const char* path);
    bool OpenFile(const char* path);
    void BuildItems();
    void Reset();
    std::string JoinNames() const;
    // The names of the table joined by commas, as JoinNames gives them: their length, and
    // written with a terminator at out, which has room for that length and one more.
    size_t JoinedNamesLength() const;
    void WriteJoinedNames(char* out) const;
    // The same for the names of the selection, in its order.
    void WriteSelectedNames(char* out) const;

    // Selection.
    bool SelectByNames(const std::string& names);
    bool SelectAll();
    void SelectRange(int32_t first, int32_t last);
    // Logs the first index of [first, last] outside the table and returns false; true for a
    // range inside the table or an empty one (first > last).
    bool CheckRange(int32_t first, int32_t last);

    // Transfer. Each step lays the samples of the channels it delivers one after another
    // from dest, straight from the reader, and writes one count per delivered channel into
    // counts where it takes counts. A failed read is logged and fails the step.
    bool ReadChannel(int32_t index, double* dest);
    bool ReadSelected(double* dest, int32_t* counts);
    bool ReadSelectedWithTime(double* dest, int32_t* counts);
    bool AppendTimeChannel(double* dest);
    bool ReadSelectedFlat(double* dest);
    bool ReadSelectedNamed(double* dest, std::string& names_out);
    bool ReadOne(double* dest, int32_t* counts, int32_t index, std::string& name_out);

    // State read by the entry points.
    FileHeader header{};
    // Set when the last opening or read failed because the file changed while it was read
    // (in place, or replaced between the reader's calls), cleared by every opening.
    bool file_changed = false;
    // Set when the last read failed because a channel's samples do not match their checksum.
    bool data_damaged = false;
    // Whether the reads of the current opening verify the samples against their checksums:
    // the host's setting (kq_set_verify_data), or asked for by one call (verify_once, which
    // the next opening takes and clears).
    bool verify_data = false;
    bool verify_setting = false;
    bool verify_once = false;
    std::string path_text;  // the current file's path, any length, as handed to the reader
    std::unique_ptr<ChannelRecord[]> channels;
    int32_t channel_count = 0;
    std::vector<CChnItem> items;
    std::vector<int32_t> selection;
    int32_t selected_count = 0;
    std::vector<std::string> requested_names;
    int32_t max_points = 0;
    double dt = 0.0;
    int32_t window_start = 0;
    int32_t window_end = 0;

  private:
    // The read step that every transfer shares: reads channel c at *dest and moves *dest past
    // it, or skips a channel below the window with its message.
    bool ReadStep(int32_t c, double** dest);
    // Walks selection from dest with ReadStep, writing counts and the list of delivered names
    // where they are asked for; *dest ends past the last channel.
    bool WalkSelection(double** dest, int32_t* counts, std::string* names);
    // True when a channel of p points lies below the window; logs it.
    bool BelowWindow(int32_t points);
    void ReportFailedRead(int32_t index);
    bool CheckIndex(int32_t index);
    // For a reader call's non-zero result: throws std::bad_alloc for memory that ran out;
    // logs a changed file, sets file_changed and returns true; false for any other failure,
    // which the caller reports.
    bool ReaderFailed(int32_t result);
    // For a header that could not be read: the system's reason, where the file cannot be
    // opened, for a program that takes its errors.
    void NoteWhyNotOpened() const;

    unsigned char reader_scratch[KQ3_READER_SCRATCH_SIZE] = {};
};

extern ChnLoader theLoader;

// The length of a record's name: up to its terminator, never past the 48 bytes of the field.
// Eight bytes a step: tables of thousands of channels are measured on every opening.
inline size_t NameLength(const ChannelRecord& record) {
    static_assert(sizeof record.name % 8 == 0);
    if constexpr (std::endian::native != std::endian::little) {
        return strnlen(record.name, sizeof record.name);
    }
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    for (size_t at = 0; at < sizeof record.name; at += 8) {
        uint64_t word;
        std::memcpy(&word, record.name + at, sizeof word);
        // The lowest marked byte is the first zero byte; marks above it may be spurious.
        const uint64_t zeros = (word - kOnes) & ~word & kHighs;
        if (zeros != 0) return at + static_cast<size_t>(std::countr_zero(zeros)) / 8;
    }
    return sizeof record.name;
}

// A record's name up to its terminator, never past the 48 bytes of the field.
inline std::string_view ChannelName(const ChannelRecord& record) {
    return std::string_view(record.name, NameLength(record));
}

}  // namespace loadkq
