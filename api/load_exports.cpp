// Loading entry points: each opens the file, selects, transfers, then fills the caller's
// record and hands back names.
#include <string>

#include "guarded_call.h"
#include "loadkq/loadkq.h"

using namespace loadkq;

namespace {

// After the selection: whether the caller's buffers can take what the call writes. data may
// be null only when nothing is to be written into it, points only when no count is.
bool BuffersGiven(const char* call, const double* data, const int32_t* points, bool fills_points,
                  bool with_time) {
    const ChnLoader& loader = theLoader;
    if (fills_points && !loader.selection.empty() && !Given(points, call, "points array")) {
        return false;
    }
    bool writes_data = with_time && loader.window_end > loader.window_start;
    for (const int32_t c : loader.selection) {
        writes_data = writes_data || loader.items[static_cast<size_t>(c)].record->points > 0;
    }
    return !writes_data || Given(data, call, "data buffer");
}

void FillRecord(LoadResult& result, int32_t channel_count) {
    result.dt = theLoader.dt;
    result.channel_count = channel_count;
    result.max_points = theLoader.max_points;
}

}  // namespace

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadChnsByNames(LoadResult* result,
                                                                const char* names,
                                                                const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader& loader = theLoader;
        if (!Given(result, "LoadChnsByNames", "result record")) return 0;
        if (!loader.OpenFile(path)) return 0;
        loader.SelectByNames(names != nullptr ? names : "");
        if (!BuffersGiven("LoadChnsByNames", result->data, result->points, true, false)) return 0;
        if (!loader.ReadSelected(result->data, result->points)) return 0;
        FillRecord(*result, loader.selected_count);
        loader.Reset();
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadChnsByNamesPlusTimeChn(LoadResult* result,
                                                                           const char* names,
                                                                           const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader& loader = theLoader;
        if (!Given(result, "LoadChnsByNamesPlusTimeChn", "result record")) return 0;
        if (!loader.OpenFile(path)) return 0;
        loader.SelectByNames(names != nullptr ? names : "");
        if (!BuffersGiven("LoadChnsByNamesPlusTimeChn", result->data, result->points, true, true)) {
            return 0;
        }
        if (!loader.ReadSelectedWithTime(result->data, result->points)) return 0;
        FillRecord(*result, loader.selected_count + 1);
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadAllChns(LoadResult* result, char* names_out,
                                                            const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader& loader = theLoader;
        if (!Given(result, "LoadAllChns", "result record") ||
            !Given(names_out, "LoadAllChns", "names buffer")) {
            return 0;
        }
        if (!loader.OpenFile(path)) return 0;
        loader.SelectAll();
        if (!BuffersGiven("LoadAllChns", result->data, result->points, true, false)) return 0;
        if (!loader.ReadSelected(result->data, result->points)) return 0;
        FillRecord(*result, loader.selected_count);
        loader.WriteJoinedNames(names_out);
        loader.Reset();
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadAllChnsPlusTimeChan(LoadResult* result,
                                                                        char* names_out,
                                                                        const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader& loader = theLoader;
        if (!Given(result, "LoadAllChnsPlusTimeChan", "result record") ||
            !Given(names_out, "LoadAllChnsPlusTimeChan", "names buffer")) {
            return 0;
        }
        if (!loader.OpenFile(path)) return 0;
        loader.SelectAll();
        if (!BuffersGiven("LoadAllChnsPlusTimeChan", result->data, result->points, true, true)) {
            return 0;
        }
        if (!loader.ReadSelectedWithTime(result->data, result->points)) return 0;
        FillRecord(*result, loader.selected_count + 1);
        loader.WriteJoinedNames(names_out);
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadAllChns_1D(LoadSummary* summary,
                                                               char* names_out, const char* path,
                                                               double* data) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader& loader = theLoader;
        if (!Given(summary, "LoadAllChns_1D", "summary record") ||
            !Given(names_out, "LoadAllChns_1D", "names buffer")) {
            return 0;
        }
        if (!loader.OpenFile(path)) return 0;
        loader.SelectAll();
        if (!BuffersGiven("LoadAllChns_1D", data, nullptr, false, false)) return 0;
        if (!loader.ReadSelectedFlat(data)) return 0;
        summary->dt = loader.dt;
        summary->channel_count = loader.selected_count;
        summary->max_points = loader.max_points;
        loader.WriteJoinedNames(names_out);
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadIthChns(LoadResult* result, int32_t index,
                                                            char* name_out, const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader& loader = theLoader;
        if (!Given(result, "LoadIthChns", "result record") ||
            !Given(result->points, "LoadIthChns", "points array") ||
            !Given(name_out, "LoadIthChns", "name buffer")) {
            return 0;
        }
        if (!loader.OpenFile(path)) return 0;
        if (index >= 0 && index < loader.channel_count &&
            loader.items[static_cast<size_t>(index)].record->points > 0 &&
            !Given(result->data, "LoadIthChns", "data buffer")) {
            return 0;
        }
        std::string name;
        if (!loader.ReadOne(result->data, result->points, index, name)) return 0;
        FillRecord(*result, 1);
        CopyOut(name, name_out);
        loader.Reset();
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadSomeChns(LoadResult* result, int32_t first,
                                                             int32_t last, char* names_out,
                                                             const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader& loader = theLoader;
        if (!Given(result, "LoadSomeChns", "result record") ||
            !Given(names_out, "LoadSomeChns", "names buffer")) {
            return 0;
        }
        if (!loader.OpenFile(path)) return 0;
        if (!loader.CheckRange(first, last)) return 0;
        loader.SelectRange(first, last);
        if (!BuffersGiven("LoadSomeChns", result->data, nullptr, false, false)) return 0;
        std::string names;
        if (!loader.ReadSelectedNamed(result->data, names)) return 0;
        CopyOut(names, names_out);
        FillRecord(*result, loader.selected_count);
        loader.Reset();
        return 1;
    });
}
