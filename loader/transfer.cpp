// Moving samples from the reader into the caller's buffer. Every step reads each channel
// straight into its place in the caller's buffer: no item buffer, no copy.
#include <cstdint>

#include "chn_loader.h"
#include "message_log.h"

namespace loadkq {

// Zero means success; for other results ReaderFailed runs first, so its effects are in place when
// ReadStep sees false.
bool ChnLoader::ReadChannel(int32_t index, double* dest) {
    ChannelRecord& record = channels[static_cast<size_t>(index)];
    const int32_t result =
        _rddata(&header, &record, dest, path_text.c_str(), 1, record.points, reader_scratch);
    if (result == 0) return true;
    ReaderFailed(result);
    return false;
}

// An equal start still passes: with points 400, a start of 400 is read and 401 is logged. Severity
// 3 also raises the error box.
bool ChnLoader::BelowWindow(int32_t points) {
    if (window_start <= points) return false;
    theLog.AddMessage(
        FormatMessage("Selected start point =%ld, is bigger than max-channel-points=%ld",
                      static_cast<long>(window_start), static_cast<long>(points)),
        3);
    return true;
}

// The early return keeps a damaged channel from also being reported as a plain load failure.
void ChnLoader::ReportFailedRead(int32_t index) {
    const std::string name(ChannelName(channels[static_cast<size_t>(index)]));
    if (data_damaged) {
        theLog.AddMessage(FormatMessage("The samples of the %dth channel '%s' of file %s do not "
                                        "match their checksum: the file was damaged after it "
                                        "was written !",
                                        index, name.c_str(), path_text.c_str()),
                          3);
        return;
    }
    theLog.AddMessage(FormatMessage("Failed to load %dth channel '%s' data !", index, name.c_str()),
                      3);
}

// A channel below the window counts as success but leaves *dest alone, so the next one follows
// without a gap: with points 100, a skipped channel, then 50, the third lands at offset 100.
bool ChnLoader::ReadStep(int32_t c, double** dest) {
    const int32_t p = items[static_cast<size_t>(c)].record->points;
    if (BelowWindow(p)) return true;
    if (!ReadChannel(c, *dest)) {
        if (!file_changed) ReportFailedRead(c);
        return false;
    }
    *dest += p;
    return true;
}

// Counts and names are stored before each read, so after a failure they include the channel that
// failed. The caller's own pointer is advanced and ends just past the last sample. EndReads
// decides the result once every step has succeeded.
bool ChnLoader::WalkSelection(double** dest, int32_t* counts, std::string* names) {
    for (size_t i = 0; i < selection.size(); ++i) {
        const int32_t c = selection[i];
        const ChannelRecord& record = *items[static_cast<size_t>(c)].record;
        if (counts != nullptr) counts[i] = record.points;
        if (names != nullptr) {
            if (i > 0) names->push_back(',');
            *names += ChannelName(record);
        }
        if (!ReadStep(c, dest)) return false;
    }
    return EndReads();
}

bool ChnLoader::ReadSelected(double* dest, int32_t* counts) {
    return WalkSelection(&dest, counts, nullptr);
}

bool ChnLoader::ReadSelectedWithTime(double* dest, int32_t* counts) {
    if (!WalkSelection(&dest, counts, nullptr)) return false;
    // The walk has moved dest past the last channel, where the time values go.
    AppendTimeChannel(dest);
    return true;
}

void ChnLoader::AppendTimeChannel(double* dest) {
    // Each value straight from its own sample number, in 64 bits so that no trigger point can
    // overflow the arithmetic; written in place, without a temporary array.
    const int64_t n = static_cast<int64_t>(window_end) - window_start;
    // With window_start 1, window_end 5 and trigger_point 3, n is 4 and first_k is -1, giving -dt,
    // 0, dt, 2*dt.
    const int64_t first_k = static_cast<int64_t>(window_start) - header.trigger_point + 1;
    for (int64_t i = 0; i < n; ++i) dest[i] = static_cast<double>(first_k + i) * dt;
}

bool ChnLoader::ReadSelectedFlat(double* dest) {
    return WalkSelection(&dest, nullptr, nullptr);
}

bool ChnLoader::ReadSelectedNamed(double* dest, std::string& names_out) {
    selected_count = static_cast<int32_t>(selection.size());
    // WalkSelection only appends, so earlier text must go first.
    names_out.clear();
    return WalkSelection(&dest, nullptr, &names_out);
}

// The index is checked before it selects an item. A failed read skips EndReads.
bool ChnLoader::ReadOne(double* dest, int32_t* counts, int32_t index, std::string& name_out) {
    if (!CheckIndex(index)) return false;
    const ChannelRecord& record = *items[static_cast<size_t>(index)].record;
    counts[0] = record.points;
    name_out = ChannelName(record);
    return ReadStep(index, &dest) && EndReads();
}

}  // namespace loadkq
