// Information and loads with sizes: every buffer comes with its capacity, what a call needs
// is checked before anything is written, and a failure can go to the program.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "control_bytes.h"
#include "file_facts.h"
#include "loadkq/loadkq_ext.h"
#include "presenter.h"
#include "reporting_call.h"

namespace loadkq {
namespace {

// A buffer too small is the program's to handle when it takes its errors: no log line then.
int32_t FailTooSmall(const std::string& text) {
    // A capture is active when ReportingCall was given an error record. The text then ends up in
    // that record's message, and its control bytes are escaped here because this path bypasses
    // Fail.
    if (MessageCapture* capture = ActiveCapture()) {
        capture->errors.push_back(EscapeControlBytes(text));
        return KQ_E_TOO_SMALL;
    }
    // With no error record nothing else would carry the text to the user, so it takes the usual
    // logged and shown route.
    return Fail(KQ_E_TOO_SMALL, text);
}

// One buffer of a call: needed and capacity are both counted in unit, and a buffer with wanted
// false is never held against the call.
struct Room {
    const char* what;
    const char* unit;
    size_t needed;
    size_t capacity;
    bool wanted;
};

// KQ_OK when every wanted buffer holds what it needs, else the failure naming each that
// does not.
int32_t CheckRoom(const char* path, std::initializer_list<Room> rooms) {
    std::string shortfall;
    for (const Room& room : rooms) {
        if (!room.wanted || room.needed <= room.capacity) continue;
        // Shortfalls are gathered rather than returned one by one, so a single call tells the
        // program about every buffer it must grow. Points needing 3 with room for 2 and names
        // needing 12 with room for 8 give "points needs 3 entries, has room for 2, names needs 12
        // bytes, has room for 8".
        shortfall +=
            FormatMessage("%s%s needs %zu %s, has room for %zu", shortfall.empty() ? "" : ", ",
                          room.what, room.needed, room.unit, room.capacity);
    }
    if (shortfall.empty()) return KQ_OK;
    return FailTooSmall(
        FormatMessage("Buffer too small for file %s: %s !", path, shortfall.c_str()));
}

// a + b, or nullopt when it does not fit a size_t (a 32-bit host's long selections).
std::optional<size_t> Add(size_t a, uint64_t b) {
    // Compares against the space left instead of adding first, as the sum itself could wrap. With
    // a 32-bit size_t and a = 4,000,000,000 there is room for 294,967,295 more, so b = 300,000,000
    // gives nullopt. b stays 64 bits wide until the test has passed, which makes the narrowing
    // below it lossless.
    if (b > std::numeric_limits<size_t>::max() - a) return std::nullopt;
    return a + static_cast<size_t>(b);
}

// Has to run before the record is touched, since SizedLoad writes to it straight afterwards.
int32_t CheckedPath(const char* path, const void* record) {
    if (path == nullptr || record == nullptr) {
        return Fail(KQ_E_BAD_ARGUMENT, "A record and a path are needed for a load !");
    }
    return KQ_OK;
}

// Tells a file that changed under the loader from one that could not be read, so the program can
// treat the two differently. Call it on the loader that failed, while it still exists.
int32_t ReadFailure(const ChnLoader& loader) {
    return loader.FileChanged() ? KQ_E_CHANGED : KQ_E_READ_FAILED;
}

int32_t OpenFailure(const ChnLoader& loader) {
    return loader.FileChanged() ? KQ_E_CHANGED : KQ_E_CANNOT_READ;
}

// The loads after the selection: needs, room, transfer, record.
int32_t Deliver(ChnLoader& loader, kq_load& load, int32_t flags) {
    const bool with_time = (flags & KQ_WITH_TIME) != 0;

    // Becomes empty once the sum no longer fits and stays empty, while the loop goes on so that a
    // negative count in a later channel is still reported first.
    std::optional<size_t> values = 0;
    // Starts at 1 for the terminator; each name after the first adds one separator. Names "ab" and
    // "cde" need 1 + 2 + 3 + 1 = 7 bytes.
    size_t name_bytes = 1;
    const std::vector<int32_t>& selection = loader.Selection();
    for (size_t i = 0; i < selection.size(); ++i) {
        const int32_t c = selection[i];
        const ChannelRecord& record = loader.Channel(c);
        // Checked before the cast to uint64_t below, which would turn -1 into an enormous count.
        if (record.points < 0) {
            return Fail(KQ_E_BAD_TABLE,
                        FormatMessage("Channel %d of file %s has a negative point count (%d) !", c,
                                      loader.Path().c_str(), record.points));
        }
        if (values) values = Add(*values, static_cast<uint64_t>(record.points));
        name_bytes += ChannelName(record).size() + (i > 0 ? 1 : 0);
    }
    if (values && with_time) {
        values =
            Add(*values, static_cast<uint64_t>(std::max<int64_t>(loader.TimeChannelLength(), 0)));
    }
    if (!values) {
        // No buffer can be that large: a host that grows its buffer to the need and retries
        // fails to allocate rather than asking again.
        load.data_needed = std::numeric_limits<size_t>::max();
        return FailTooSmall(FormatMessage(
            "The selection of file %s has more samples than this process can address !",
            loader.Path().c_str()));
    }
    // The needs are stored before the room check, so a call that fails with KQ_E_TOO_SMALL still
    // tells the program what to allocate for its next try.
    load.data_needed = *values;
    load.points_needed = selection.size();
    load.names_needed = name_bytes;

    // Data is always required, and a null pointer counts as room for 0 values whatever capacity
    // was given, so it passes only when nothing is to be delivered. Null points or names mean the
    // program does not want them.
    const int32_t room = CheckRoom(
        loader.Path().c_str(),
        {{"data", "values", load.data_needed, load.data != nullptr ? load.data_capacity : 0, true},
         {"points", "entries", load.points_needed, load.points_capacity, load.points != nullptr},
         {"names", "bytes", load.names_needed, load.names_capacity, load.names != nullptr}});
    if (room != KQ_OK) return room;

    // With nothing to write data may be null; the reader still gets a place for its 0 values.
    double nowhere = 0.0;
    double* const dest = load.data != nullptr ? load.data : &nowhere;
    if (with_time) {
        if (!loader.ReadSelectedWithTime(dest, load.points)) return ReadFailure(loader);
    } else {
        if (!loader.ReadSelected(dest, load.points)) return ReadFailure(loader);
    }

    if (load.names != nullptr) loader.WriteSelectedNames(load.names);
    // The time channel is counted here but not in points_needed: 3 selected channels with time
    // give a channel_count of 4 and a points_needed of 3.
    load.channel_count = static_cast<int32_t>(selection.size()) + (with_time ? 1 : 0);
    load.max_points = loader.MaxPoints();
    load.dt = loader.Dt();
    return KQ_OK;
}

// Opens the file, lets choose pick the channels (and count the names that matched nothing),
// then delivers them.
template <typename Choose>
int32_t SizedLoad(kq_load* load, int32_t flags, const char* path, Choose&& choose) {
    if (const int32_t checked = CheckedPath(path, load); checked != KQ_OK) return checked;
    // Cleared first so that a failure before Deliver leaves zeros, not sizes from an earlier use
    // of the same record.
    load->data_needed = 0;
    load->points_needed = 0;
    load->names_needed = 0;
    if ((flags & ~KQ_WITH_TIME) != 0) {
        return Fail(KQ_E_BAD_ARGUMENT, FormatMessage("Unknown load flags %d !", flags));
    }
    ChnLoader loader;
    if (!loader.OpenFile(path)) return OpenFailure(loader);
    int32_t unmatched = 0;
    if (const int32_t chosen = choose(loader, unmatched); chosen != KQ_OK) return chosen;
    const int32_t delivered = Deliver(loader, *load, flags);
    // Set only on success, like the other result fields; after a failure only the needs are
    // meaningful.
    if (delivered == KQ_OK) load->unmatched_count = unmatched;
    return delivered;
}

}  // namespace
}  // namespace loadkq

using namespace loadkq;

extern "C" LOADKQ_API int32_t LOADKQ_CALL kq_get_file_info(kq_file_info* info, int32_t* points,
                                                           size_t points_capacity, char* names,
                                                           size_t names_capacity, const char* path,
                                                           kq_error* error) {
    return ReportingCall(path, error, [&]() -> int32_t {
        if (path == nullptr || info == nullptr) {
            return Fail(KQ_E_BAD_ARGUMENT, "A record and a path are needed for the information !");
        }
        ChnLoader loader;
        if (!loader.ReadTables(path)) return OpenFailure(loader);
        const int32_t channel_count = loader.ChannelCount();
        const size_t count = static_cast<size_t>(channel_count);

        // Gathered in a local record and copied out in one go, so a file that cannot be opened
        // leaves the program's record as it was.
        kq_file_info facts{};
        facts.channel_count = channel_count;
        std::optional<size_t> total = 0;
        for (int32_t i = 0; i < channel_count; ++i) {
            const int32_t p = loader.Channel(i).points;
            // The first channel sets the maximum even when negative: counts of -3 and -1 give -1,
            // not 0.
            if (i == 0 || p > facts.max_points) facts.max_points = p;
            // Negative counts add nothing to the total, so 5, -2 and 3 make 8; here they are no
            // failure, unlike in Deliver.
            if (total) total = Add(*total, static_cast<uint64_t>(std::max(p, 0)));
        }
        facts.first_points = count > 0 ? loader.Channel(0).points : 0;
        facts.names_length = static_cast<int32_t>(loader.NamesLength());
        const RecordingTime time = RecordingTimeOf(loader.Header());
        facts.year = time.year;
        facts.month = time.month;
        facts.day = time.day;
        facts.hour = time.hour;
        facts.minute = time.minute;
        facts.second = time.second;
        facts.trigger_point = loader.Header().trigger_point;
        facts.dt = count > 0 ? loader.Channel(0).dt : 0.0;
        facts.total_points = total.value_or(std::numeric_limits<size_t>::max());
        // Added to the names' length are the separators and the terminator: 3 channels need 2 + 1
        // = 3 more bytes, and a file without channels still needs 1.
        facts.names_needed = static_cast<size_t>(facts.names_length) + std::max<size_t>(count, 1);
        *info = facts;

        // Both buffers are checked before either is written. The record is already filled by now,
        // so a program may pass null buffers to learn the sizes and then call again.
        const int32_t room = CheckRoom(
            path, {{"points", "entries", count, points_capacity, points != nullptr},
                   {"names", "bytes", facts.names_needed, names_capacity, names != nullptr}});
        if (room != KQ_OK) return room;
        if (points != nullptr) {
            for (int32_t i = 0; i < channel_count; ++i) points[i] = loader.Channel(i).points;
        }
        if (names != nullptr) loader.WriteJoinedNames(names);
        return KQ_OK;
    });
}

extern "C" LOADKQ_API int32_t LOADKQ_CALL kq_load_names(kq_load* load, const char* names,
                                                        int32_t flags, const char* path,
                                                        kq_error* error) {
    return ReportingCall(path, error, [&]() -> int32_t {
        if (names == nullptr) {
            return Fail(KQ_E_BAD_ARGUMENT, "A list of channel names is needed for a load !");
        }
        return SizedLoad(load, flags, path, [&](ChnLoader& loader, int32_t& unmatched) -> int32_t {
            // Names that match nothing do not fail the load; they are counted and reach the record
            // through SizedLoad.
            loader.SelectByNames(names);
            unmatched = static_cast<int32_t>(loader.UnmatchedCount());
            return KQ_OK;
        });
    });
}

extern "C" LOADKQ_API int32_t LOADKQ_CALL kq_load_all(kq_load* load, int32_t flags,
                                                      const char* path, kq_error* error) {
    return ReportingCall(path, error, [&]() -> int32_t {
        return SizedLoad(load, flags, path, [](ChnLoader& loader, int32_t&) -> int32_t {
            loader.SelectAll();
            return KQ_OK;
        });
    });
}

extern "C" LOADKQ_API int32_t LOADKQ_CALL kq_load_index(kq_load* load, int32_t index, int32_t flags,
                                                        const char* path, kq_error* error) {
    return ReportingCall(path, error, [&]() -> int32_t {
        return SizedLoad(load, flags, path, [&](ChnLoader& loader, int32_t&) -> int32_t {
            // The range is checked before the selection is made, and a refusal ends the load
            // before Deliver computes any needs.
            if (!loader.CheckRange(index, index)) return KQ_E_INDEX_RANGE;
            loader.SelectRange(index, index);
            return KQ_OK;
        });
    });
}

extern "C" LOADKQ_API int32_t LOADKQ_CALL kq_load_range(kq_load* load, int32_t first, int32_t last,
                                                        int32_t flags, const char* path,
                                                        kq_error* error) {
    return ReportingCall(path, error, [&]() -> int32_t {
        return SizedLoad(load, flags, path, [&](ChnLoader& loader, int32_t&) -> int32_t {
            if (!loader.CheckRange(first, last)) return KQ_E_INDEX_RANGE;
            loader.SelectRange(first, last);
            return KQ_OK;
        });
    });
}
