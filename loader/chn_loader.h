// The channel loader: what the library knows about the file of one export call, and the
// steps that open it, choose channels and move their samples into the caller's buffer. Every
// export call makes a loader of its own, so calls on different threads, and a call made from
// inside an error box of an earlier call on the same thread, never share one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chn_item.h"
#include "kq3/kq3_reader.h"
#include "loadkq/loadkq.h"

namespace loadkq {

class ChannelTable;

class ChnLoader {
  public:
    ChnLoader();
    ~ChnLoader();  // ends the reader's opening and lets go of the table
    ChnLoader(const ChnLoader&) = delete;
    ChnLoader& operator=(const ChnLoader&) = delete;

    // Opening.
    bool ReadTables(const char* path);
    bool OpenFile(const char* path);
    void Reset();

    // The table as read, for the entry points' own reports.
    const FileHeader& Header() const { return header; }
    const std::string& Path() const { return path_text; }
    int32_t ChannelCount() const { return channel_count; }
    const ChannelRecord& Channel(int32_t index) const {
        return channels[static_cast<size_t>(index)];
    }
    // The sum of the names' lengths, separators not counted.
    size_t NamesLength() const;
    // The names of the table joined by commas: their length, and written with a terminator at
    // out, which has room for that length and one more.
    size_t JoinedNamesLength() const;
    void WriteJoinedNames(char* out) const;
    // The same for the names of the selection, in its order.
    void WriteSelectedNames(char* out) const;

    // What OpenFile derives from the table.
    int32_t MaxPoints() const { return max_points; }
    double Dt() const { return dt; }
    // The number of values of the time channel: the width of the point window.
    int64_t TimeChannelLength() const { return int64_t{window_end} - window_start; }

    // Selection.
    void SelectByNames(const std::string& names);
    void SelectAll();
    void SelectRange(int32_t first, int32_t last);
    // Logs the first index of [first, last] outside the table and returns false; true for a
    // range inside the table or an empty one (first > last).
    bool CheckRange(int32_t first, int32_t last);
    const std::vector<int32_t>& Selection() const { return selection; }
    // Whether a transfer of the selection (with the time channel when with_time) writes any
    // value at all: a null data buffer is refused only then.
    bool TransferWritesValues(bool with_time) const;
    int32_t SelectedCount() const { return selected_count; }
    // How many pieces of the last name list matched no channel.
    size_t UnmatchedCount() const { return requested_names.size() - selection.size(); }
    const std::vector<std::string>& RequestedNames() const { return requested_names; }
    // Hands the loader a table of its own, as if ReadTables had read it (for the tests of the
    // selection over tables that no file gives).
    void UseTable(std::vector<ChannelRecord> table);

    // Transfer. Each step lays the samples of the channels it delivers one after another
    // from dest, straight from the reader, and writes one count per delivered channel into
    // counts where it takes counts. A failed read is logged and fails the step.
    bool ReadSelected(double* dest, int32_t* counts);
    bool ReadSelectedWithTime(double* dest, int32_t* counts);
    bool ReadSelectedFlat(double* dest);
    bool ReadSelectedNamed(double* dest, std::string& names_out);
    bool ReadOne(double* dest, int32_t* counts, int32_t index, std::string& name_out);

    // Whether the last opening or read failed because the file changed while it was read (in
    // place, or replaced between the reader's calls); cleared by every opening.
    bool FileChanged() const { return file_changed; }
    // Whether the last read failed because a channel's samples do not match their checksum.
    bool DataDamaged() const { return data_damaged; }
    // Whether the reads of every later opening, on every thread, verify the samples against
    // their checksums (kq_set_verify_data).
    static void SetVerifyData(bool on);
    // Asks the next opening of this loader to verify the samples (a sized load's flag).
    void VerifyNextOpening() { verify_once = true; }

  private:
    void BuildItems();
    // Lets the reader close what it kept open for this opening, where it has that step: its
    // result, 0 where there is nothing to end.
    int32_t EndReaderCall();
    // Ends the opening once its samples are read: a reader that kept the file answers then
    // for every read made through it. False (logged) when the file changed meanwhile.
    bool EndReads();
    bool ReadChannel(int32_t index, double* dest);
    void AppendTimeChannel(double* dest);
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
    // Makes room for count records, in the thread's kept table where it is free.
    ChannelRecord* TableOf(int32_t count);
    // For a reader call's non-zero result: throws std::bad_alloc for memory that ran out;
    // logs a changed file, sets file_changed and returns true; false for any other failure,
    // which the caller reports.
    bool ReaderFailed(int32_t result);
    // For a header that could not be read: the system's reason, where the file cannot be
    // opened, for a program that takes its errors.
    void NoteWhyNotOpened() const;

    FileHeader header{};
    bool header_read = false;   // the reader's opening is to be ended
    bool file_changed = false;  // see FileChanged
    bool data_damaged = false;  // see DataDamaged
    // Whether the reads of the current opening verify the samples: the host's setting, or
    // asked for by this call (verify_once, which the next opening takes and clears).
    bool verify_data = false;
    bool verify_once = false;
    std::string path_text;         // the current file's path, any length, as handed to the reader
    ChannelTable* kept = nullptr;  // the thread's table, while this loader holds it
    std::vector<ChannelRecord> own_records;  // the table when the thread's one is taken
    ChannelRecord* channels = nullptr;
    int32_t channel_count = 0;
    std::vector<CChnItem> items;
    std::vector<int32_t> selection;
    int32_t selected_count = 0;
    std::vector<std::string> requested_names;
    int32_t max_points = 0;
    double dt = 0.0;
    int32_t window_start = 0;
    int32_t window_end = 0;
    // The reader's scratch block: one to a thread, the same for every reader call on it.
    unsigned char* reader_scratch;
};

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
