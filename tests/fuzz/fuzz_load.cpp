// Fuzz target: any bytes as a .kq3 file through whole loads, LoadChnsByNamesPlusTimeChn,
// LoadAllChns_1D and LoadSomeChns, the way a host calls them: counts from get_kq_info first,
// then every buffer sized exactly from those counts and ending at a guard page. A load
// succeeds exactly when every channel it delivers has its samples inside the file, and then
// with the values the same bytes hold; a failing load leaves the caller's record and names as
// they were. Failures append to "recod.log" in the current directory, so the target runs in a
// scratch directory and removes the log after each input; it refuses to start where a
// "recod.log" exists already.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kq3/kq3_checksums.h"
#include "kq3/kq3_inspect.h"
#include "kq3/kq3_parse.h"
#include "kq3/kq3_samples.h"
#include "kq3/memory_byte_source.h"
#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"

namespace {

constexpr unsigned char kFill = 0xA5;
constexpr int32_t kUnwrittenCount = -77;
constexpr double kUnwrittenValue = -123456.75;
constexpr const char* kLog = "recod.log";

void Quiet(int, const char*, const char*, void*) {}

// What the bytes hold, parsed from memory: the channels and whether each one's samples lie
// inside the file.
struct Parsed {
    kq3::HeaderInfo header;
    std::vector<kq3::ChannelInfo> channels;
    std::vector<bool> inside;
};

bool ParseFromMemory(const kq3::ByteSource& memory, Parsed* parsed) {
    if (!kq3::ParseHeader(memory, &parsed->header, nullptr)) return false;
    if (!kq3::ParseChannelTable(memory, parsed->header, &parsed->channels, nullptr)) return false;
    // The reader refuses a header-and-table checksum that does not match (or one whose flag
    // says there is none), so such a file is not sound here either.
    // (A channel's samples past the end do not matter here: the table reads, only that
    // channel's samples fail.)
    kq3::FileDescription description;
    description.file_size = memory.size();
    description.version = parsed->header.version;
    description.table_offset = parsed->header.table_offset;
    description.flags = parsed->header.flags;
    description.header_checksum = parsed->header.header_checksum;
    description.channels = parsed->channels;
    if (!kq3::VerifyHeaderChecksum(memory, description, nullptr)) return false;
    for (size_t i = 0; i < parsed->channels.size(); ++i) {
        parsed->inside.push_back(
            kq3::CheckDataSpan(parsed->channels[i], -1, memory.size(), nullptr));
    }
    return true;
}

LoadResult Unwritten(double* data, int32_t* points) {
    LoadResult result{};
    result.channel_count = kUnwrittenCount;
    result.max_points = kUnwrittenCount;
    result.dt = kUnwrittenValue;
    result.data = data;
    result.points = points;
    return result;
}

bool Untouched(const LoadResult& result) {
    return result.channel_count == kUnwrittenCount && result.max_points == kUnwrittenCount &&
           std::memcmp(&result.dt, &kUnwrittenValue, sizeof(double)) == 0;
}

size_t TotalPoints(const Parsed& parsed, const std::vector<int32_t>& channels) {
    size_t total = 0;
    for (const int32_t c : channels)
        total += static_cast<size_t>(parsed.channels[static_cast<size_t>(c)].points);
    return total;
}

bool AllInside(const Parsed& parsed, const std::vector<int32_t>& channels) {
    for (const int32_t c : channels) {
        if (!parsed.inside[static_cast<size_t>(c)]) return false;
    }
    return true;
}

// The delivered channels' samples lie one after another from data, as the bytes hold them.
void RequireSamples(const kq3::ByteSource& memory, const Parsed& parsed,
                    const std::vector<int32_t>& channels, const double* data) {
    std::vector<double> expected;
    for (const int32_t c : channels) {
        const kq3::ChannelInfo& channel = parsed.channels[static_cast<size_t>(c)];
        expected.resize(static_cast<size_t>(channel.points));
        FUZZ_REQUIRE(kq3::ReadChannelSamples(memory, channel, expected.data()));
        FUZZ_REQUIRE(expected.empty() ||
                     std::memcmp(expected.data(), data, expected.size() * sizeof(double)) == 0);
        data += expected.size();
    }
}

std::string JoinedNames(const Parsed& parsed) {
    std::string names;
    for (size_t i = 0; i < parsed.channels.size(); ++i) {
        if (i > 0) names.push_back(',');
        names += parsed.channels[i].name;
    }
    return names;
}

void ByNamesWithTime(const char* path, const kq3::ByteSource& memory, const Parsed& parsed,
                     const FileInfo& info) {
    // The file's own name list as the request: names with commas or white space at their ends
    // make pieces of their own, and repeated names select their first channel again.
    const std::string list = JoinedNames(parsed);
    std::vector<std::string> names;
    for (const kq3::ChannelInfo& channel : parsed.channels) names.push_back(channel.name);
    const std::vector<int32_t> selection = fuzz::Selection(names, fuzz::Pieces(list));
    const size_t total = TotalPoints(parsed, selection) + static_cast<size_t>(info.max_points);
    if (!fuzz::Affordable(total, sizeof(double))) return;
    if (AllInside(parsed, selection) && total > fuzz::kMaxWrittenValues) return;
    fuzz::Fenced<double> data(total, 0);
    fuzz::Fenced<int32_t> points(selection.size(), kFill);
    LoadResult result = Unwritten(data.data(), points.data());
    const unsigned char ok = LoadChnsByNamesPlusTimeChn(&result, list.c_str(), path);
    FUZZ_REQUIRE(ok == (AllInside(parsed, selection) ? 1 : 0));
    if (ok == 0) {
        FUZZ_REQUIRE(Untouched(result));
        return;
    }
    FUZZ_REQUIRE(result.channel_count == static_cast<int32_t>(selection.size()) + 1);
    FUZZ_REQUIRE(result.max_points == info.max_points);
    for (size_t i = 0; i < selection.size(); ++i) {
        FUZZ_REQUIRE(points[i] == parsed.channels[static_cast<size_t>(selection[i])].points);
    }
    RequireSamples(memory, parsed, selection, data.data());
}

std::vector<int32_t> EveryChannel(const Parsed& parsed) {
    std::vector<int32_t> all;
    for (size_t i = 0; i < parsed.channels.size(); ++i) all.push_back(static_cast<int32_t>(i));
    return all;
}

void Flat(const char* path, const kq3::ByteSource& memory, const Parsed& parsed,
          const FileInfo& info, const std::string& names_expected) {
    const std::vector<int32_t> all = EveryChannel(parsed);
    const size_t total = TotalPoints(parsed, all);
    if (!fuzz::Affordable(total, sizeof(double))) return;
    if (AllInside(parsed, all) && total > fuzz::kMaxWrittenValues) return;
    fuzz::Fenced<double> data(total, 0);
    fuzz::Fenced<char> names(names_expected.size() + 1, kFill);
    LoadSummary summary{kUnwrittenCount, kUnwrittenCount, kUnwrittenValue};
    const unsigned char ok = LoadAllChns_1D(&summary, names.data(), path, data.data());
    FUZZ_REQUIRE(ok == (AllInside(parsed, all) ? 1 : 0));
    if (ok == 0) {
        FUZZ_REQUIRE(summary.channel_count == kUnwrittenCount);
        FUZZ_REQUIRE(summary.max_points == kUnwrittenCount);
        FUZZ_REQUIRE(names.UntouchedFrom(0));
        return;
    }
    FUZZ_REQUIRE(summary.channel_count == info.channel_count);
    FUZZ_REQUIRE(summary.max_points == info.max_points);
    FUZZ_REQUIRE(names.data() == names_expected);
    RequireSamples(memory, parsed, all, data.data());
}

void Range(const char* path, const kq3::ByteSource& memory, const Parsed& parsed,
           const FileInfo& info, const std::string& names_expected) {
    const std::vector<int32_t> all = EveryChannel(parsed);
    const size_t total = TotalPoints(parsed, all);
    if (!fuzz::Affordable(total, sizeof(double))) return;
    if (AllInside(parsed, all) && total > fuzz::kMaxWrittenValues) return;
    fuzz::Fenced<double> data(total, 0);
    fuzz::Fenced<int32_t> points(all.size(), kFill);
    fuzz::Fenced<char> names(names_expected.size() + 1, kFill);
    LoadResult result = Unwritten(data.data(), points.data());
    const unsigned char ok = LoadSomeChns(&result, 0, info.channel_count - 1, names.data(), path);
    FUZZ_REQUIRE(ok == (AllInside(parsed, all) ? 1 : 0));
    if (ok == 0) {
        FUZZ_REQUIRE(Untouched(result));
        FUZZ_REQUIRE(names.UntouchedFrom(0));
        return;
    }
    FUZZ_REQUIRE(result.channel_count == info.channel_count);
    FUZZ_REQUIRE(result.max_points == info.max_points);
    FUZZ_REQUIRE(names.data() == names_expected);
    RequireSamples(memory, parsed, all, data.data());
}

void LoadAll(const char* path, const kq3::ByteSource& memory) {
    Parsed parsed;
    const bool sound = ParseFromMemory(memory, &parsed);
    // Room for exactly the channels the header counts, as a caller that read the header would
    // size it (none when the header cannot be read).
    const size_t room = static_cast<size_t>(std::max(parsed.header.channel_count, 0));
    fuzz::Fenced<int32_t> counts(room, kFill);
    FileInfo info{};
    info.channel_count = kUnwrittenCount;
    info.points = counts.data();
    const unsigned char ok = get_kq_info(&info, path);
    FUZZ_REQUIRE(ok == (sound ? 1 : 0));
    if (ok == 0) {
        FUZZ_REQUIRE(info.channel_count == kUnwrittenCount);
        FUZZ_REQUIRE(counts.UntouchedFrom(0));
        // Every load fails too, and touches nothing of the caller's.
        fuzz::Fenced<double> data(0, 0);
        fuzz::Fenced<char> names(0, kFill);
        LoadResult result = Unwritten(data.data(), nullptr);
        LoadSummary summary{kUnwrittenCount, kUnwrittenCount, kUnwrittenValue};
        FUZZ_REQUIRE(LoadChnsByNamesPlusTimeChn(&result, "", path) == 0);
        FUZZ_REQUIRE(LoadAllChns_1D(&summary, names.data(), path, data.data()) == 0);
        FUZZ_REQUIRE(LoadSomeChns(&result, 0, 0, names.data(), path) == 0);
        FUZZ_REQUIRE(Untouched(result) && summary.channel_count == kUnwrittenCount);
        return;
    }
    FUZZ_REQUIRE(info.channel_count == static_cast<int32_t>(parsed.channels.size()));
    FUZZ_REQUIRE(counts.UntouchedFrom(parsed.channels.size()));
    int32_t max_points = 0;
    for (size_t i = 0; i < parsed.channels.size(); ++i) {
        FUZZ_REQUIRE(counts[i] == parsed.channels[i].points);
        max_points = std::max(max_points, counts[i]);
    }
    FUZZ_REQUIRE(info.max_points == max_points);
    const std::string names_expected = JoinedNames(parsed);
    ByNamesWithTime(path, memory, parsed, info);
    Flat(path, memory, parsed, info, names_expected);
    Range(path, memory, parsed, info, names_expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::FILE* existing = std::fopen(kLog, "r")) {
        std::fclose(existing);
        std::fprintf(stderr, "fuzz_load: a %s is here already; run in a scratch directory\n", kLog);
        std::exit(2);
    }
    kq_set_message_handler(Quiet, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz::InputFile::Write(data, size);
    const kq3::MemoryByteSource memory(data, size);
    LoadAll(path, memory);
    std::remove(kLog);
    return 0;
}
