// Loading entry points: each opens the file, selects, transfers, then fills the caller's
// record and hands back names. Each call works on a loader of its own.
#include <string>

#include "guarded_call.h"
#include "loadkq/loadkq.h"

using namespace loadkq;

namespace {

// After the selection: whether the caller's buffers can take what the call writes. data may
// be null only when nothing is to be written into it, points only when no count is.
bool BuffersGiven(const ChnLoader& loader, const char* call, const double* data,
                  const int32_t* points, bool fills_points, bool with_time) {
    // The selection is tested before the pointer, so a null points array passes when nothing is
    // selected.
    if (fills_points && !loader.Selection().empty() && !Given(points, call, "points array")) {
        return false;
    }
    // with_time has to match the transfer that follows: true before ReadSelectedWithTime, false
    // otherwise. With the wrong value the check would judge a different set of writes from the one
    // that happens.
    return !loader.TransferWritesValues(with_time) || Given(data, call, "data buffer");
}

// The count is passed in because the loader's selected count leaves out the time channel. The data
// and points pointers stay as the caller set them.
void FillRecord(LoadResult& result, const ChnLoader& loader, int32_t channel_count) {
    result.dt = loader.Dt();
    result.channel_count = channel_count;
    result.max_points = loader.MaxPoints();
}

}  // namespace

// The order is fixed: the buffer check needs the selection, the selection needs the opened file,
// and the transfer must not start before the check has passed. A step that fails ends the call
// with 0.
extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadChnsByNames(LoadResult* result,
                                                                const char* names,
                                                                const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        if (!Given(result, "LoadChnsByNames", "result record")) return 0;
        if (!loader.OpenFile(path)) return 0;
        // A null names pointer is not refused; it reaches the selection as an empty string.
        loader.SelectByNames(names != nullptr ? names : "");
        if (!BuffersGiven(loader, "LoadChnsByNames", result->data, result->points, true, false)) return 0;
        if (!loader.ReadSelected(result->data, result->points)) return 0;
        // Reached only after the transfer succeeded, so a failed load leaves dt and both counts as
        // the caller had them.
        FillRecord(*result, loader, loader.SelectedCount());
        return 1;
    });
}

// Same sequence as LoadChnsByNames, but the buffer check and the transfer both take the time
// channel into account.
extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadChnsByNamesPlusTimeChn(LoadResult* result,
                                                                           const char* names,
                                                                           const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        if (!Given(result, "LoadChnsByNamesPlusTimeChn", "result record")) return 0;
        if (!loader.OpenFile(path)) return 0;
        loader.SelectByNames(names != nullptr ? names : "");
        if (!BuffersGiven(loader, "LoadChnsByNamesPlusTimeChn", result->data, result->points, true, true)) {
            return 0;
        }
        if (!loader.ReadSelectedWithTime(result->data, result->points)) return 0;
        // The time channel is counted on top of the selection: three selected channels give a
        // channel_count of 4.
        FillRecord(*result, loader, loader.SelectedCount() + 1);
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadAllChns(LoadResult* result, char* names_out,
                                                            const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        // Both pointers are checked before the file is opened, and the record must be known to
        // exist before result->data is read below.
        if (!Given(result, "LoadAllChns", "result record") ||
            !Given(names_out, "LoadAllChns", "names buffer")) {
            return 0;
        }
        if (!loader.OpenFile(path)) return 0;
        loader.SelectAll();
        if (!BuffersGiven(loader, "LoadAllChns", result->data, result->points, true, false)) return 0;
        if (!loader.ReadSelected(result->data, result->points)) return 0;
        FillRecord(*result, loader, loader.SelectedCount());
        // Written last, so a load that fails earlier leaves names_out untouched. No size comes
        // with the buffer; the caller must have made it large enough for the joined names.
        loader.WriteJoinedNames(names_out);
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadAllChnsPlusTimeChan(LoadResult* result,
                                                                        char* names_out,
                                                                        const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        if (!Given(result, "LoadAllChnsPlusTimeChan", "result record") ||
            !Given(names_out, "LoadAllChnsPlusTimeChan", "names buffer")) {
            return 0;
        }
        if (!loader.OpenFile(path)) return 0;
        loader.SelectAll();
        if (!BuffersGiven(loader, "LoadAllChnsPlusTimeChan", result->data, result->points, true, true)) {
            return 0;
        }
        // This must stay the WithTime transfer as long as the check above passes true and the
        // count below adds 1.
        if (!loader.ReadSelectedWithTime(result->data, result->points)) return 0;
        FillRecord(*result, loader, loader.SelectedCount() + 1);
        loader.WriteJoinedNames(names_out);
        return 1;
    });
}

// The flat variant reports no counts per channel, so there is no points array to check.
// LoadSummary carries no pointers, which is why data comes as an argument of its own.
extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadAllChns_1D(LoadSummary* summary,
                                                               char* names_out, const char* path,
                                                               double* data) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        if (!Given(summary, "LoadAllChns_1D", "summary record") ||
            !Given(names_out, "LoadAllChns_1D", "names buffer")) {
            return 0;
        }
        if (!loader.OpenFile(path)) return 0;
        loader.SelectAll();
        if (!BuffersGiven(loader, "LoadAllChns_1D", data, nullptr, false, false)) return 0;
        if (!loader.ReadSelectedFlat(data)) return 0;
        // Set field by field because FillRecord accepts only a LoadResult.
        summary->dt = loader.Dt();
        summary->channel_count = loader.SelectedCount();
        summary->max_points = loader.MaxPoints();
        loader.WriteJoinedNames(names_out);
        return 1;
    });
}

// Loads a single channel by zero-based index. The points array is required whatever the index,
// since it is checked before the file is opened.
extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadIthChns(LoadResult* result, int32_t index,
                                                            char* name_out, const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        if (!Given(result, "LoadIthChns", "result record") ||
            !Given(result->points, "LoadIthChns", "points array") ||
            !Given(name_out, "LoadIthChns", "name buffer")) {
            return 0;
        }
        if (!loader.OpenFile(path)) return 0;
        // The range tests come first so that Channel is not called with a bad index: with 4
        // channels, -1 and 4 both stop short of it. Such an index skips this check and goes on to
        // ReadOne. A channel with no points may have a null data buffer.
        if (index >= 0 && index < loader.ChannelCount() && loader.Channel(index).points > 0 &&
            !Given(result->data, "LoadIthChns", "data buffer")) {
            return 0;
        }
        // The name is collected here and copied out only after the read succeeded, so a failed
        // read leaves name_out alone.
        std::string name;
        if (!loader.ReadOne(result->data, result->points, index, name)) return 0;
        FillRecord(*result, loader, 1);
        CopyOut(name, name_out);
        return 1;
    });
}

// Loads the channels picked by first and last. result->points is neither checked nor passed on, so
// the caller learns only the largest count, through max_points.
extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadSomeChns(LoadResult* result, int32_t first,
                                                             int32_t last, char* names_out,
                                                             const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        if (!Given(result, "LoadSomeChns", "result record") ||
            !Given(names_out, "LoadSomeChns", "names buffer")) {
            return 0;
        }
        if (!loader.OpenFile(path)) return 0;
        // Must come before SelectRange, whose outcome is not tested here; a refused range ends the
        // call before anything is selected or written.
        if (!loader.CheckRange(first, last)) return 0;
        loader.SelectRange(first, last);
        if (!BuffersGiven(loader, "LoadSomeChns", result->data, nullptr, false, false)) return 0;
        std::string names;
        // This transfer gathers the names along with the samples, so there is no WriteJoinedNames
        // call here.
        if (!loader.ReadSelectedNamed(result->data, names)) return 0;
        CopyOut(names, names_out);
        FillRecord(*result, loader, loader.SelectedCount());
        return 1;
    });
}
