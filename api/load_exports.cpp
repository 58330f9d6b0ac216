// Loading entry points: each opens the file, selects, transfers, then fills the caller's
// record and hands back names. Each call works on a loader of its own.
#include <string>

#include "guarded_call.h"
#include "loadkq/loadkq.h"

using namespace loadkq;

namespace {

void FillRecord(LoadResult& result, const ChnLoader& loader, int32_t channel_count) {
    result.dt = loader.Dt();
    result.channel_count = channel_count;
    result.max_points = loader.MaxPoints();
}

}  // namespace

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadChnsByNames(LoadResult* result,
                                                                const char* names,
                                                                const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        if (!loader.OpenFile(path)) return 0;
        loader.SelectByNames(names != nullptr ? names : "");
        if (!loader.ReadSelected(result->data, result->points)) return 0;
        FillRecord(*result, loader, loader.SelectedCount());
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadChnsByNamesPlusTimeChn(LoadResult* result,
                                                                           const char* names,
                                                                           const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        if (!loader.OpenFile(path)) return 0;
        loader.SelectByNames(names != nullptr ? names : "");
        if (!loader.ReadSelectedWithTime(result->data, result->points)) return 0;
        FillRecord(*result, loader, loader.SelectedCount() + 1);
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadAllChns(LoadResult* result, char* names_out,
                                                            const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        if (!loader.OpenFile(path)) return 0;
        loader.SelectAll();
        if (!loader.ReadSelected(result->data, result->points)) return 0;
        FillRecord(*result, loader, loader.SelectedCount());
        loader.WriteJoinedNames(names_out);
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadAllChnsPlusTimeChan(LoadResult* result,
                                                                        char* names_out,
                                                                        const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        if (!loader.OpenFile(path)) return 0;
        loader.SelectAll();
        if (!loader.ReadSelectedWithTime(result->data, result->points)) return 0;
        FillRecord(*result, loader, loader.SelectedCount() + 1);
        loader.WriteJoinedNames(names_out);
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadAllChns_1D(LoadSummary* summary,
                                                               char* names_out, const char* path,
                                                               double* data) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        if (!loader.OpenFile(path)) return 0;
        loader.SelectAll();
        if (!loader.ReadSelectedFlat(data)) return 0;
        summary->dt = loader.Dt();
        summary->channel_count = loader.SelectedCount();
        summary->max_points = loader.MaxPoints();
        loader.WriteJoinedNames(names_out);
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadIthChns(LoadResult* result, int32_t index,
                                                            char* name_out, const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        if (!loader.OpenFile(path)) return 0;
        std::string name;
        if (!loader.ReadOne(result->data, result->points, index, name)) return 0;
        FillRecord(*result, loader, 1);
        CopyOut(name, name_out);
        return 1;
    });
}

extern "C" LOADKQ_API unsigned char LOADKQ_CALL LoadSomeChns(LoadResult* result, int32_t first,
                                                             int32_t last, char* names_out,
                                                             const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        ChnLoader loader;
        if (!loader.OpenFile(path)) return 0;
        if (!loader.CheckRange(first, last)) return 0;
        loader.SelectRange(first, last);
        std::string names;
        if (!loader.ReadSelectedNamed(result->data, names)) return 0;
        CopyOut(names, names_out);
        FillRecord(*result, loader, loader.SelectedCount());
        return 1;
    });
}
