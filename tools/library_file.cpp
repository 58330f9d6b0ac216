#include "library_file.h"

#include <algorithm>

#include "failure.h"
#include "kq3/kq3_format.h"
#include "loadkq/loadkq.h"
#include "message_relay.h"
#include "name_list.h"

namespace kq3tool {
namespace {

// Fails for a library call that returned failure: the library has shown its error box, unless
// it could not even do that, in which case the user still gets a line.
[[noreturn]] void FailAfterLibraryCall(int errors_before, const std::string& what) {
    if (ShownMessages().errors > errors_before) FailReported();
    FailFile(what);
}

[[noreturn]] void FailChanged(const std::string& path) {
    FailFile(path + ": the file changed while it was being read");
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) joined.push_back(',');
        joined += names[i];
    }
    return joined;
}

// The buffers and record of one load call, sized for the expected channels.
struct LoadBuffers {
    explicit LoadBuffers(const std::vector<int32_t>& expected_points) {
        size_t total = 0;
        for (int32_t points : expected_points) total += static_cast<size_t>(points);
        samples.resize(std::max<size_t>(total, 1));
        points.resize(expected_points.size() + 1);
        result.data = samples.data();
        result.points = points.data();
    }

    std::vector<double> samples;
    std::vector<int32_t> points;
    LoadResult result{};
};

// Checks what the library delivered against what was expected and lays it out as columns.
LoadedColumns ToColumns(const std::string& path, LoadBuffers& buffers,
                        const std::vector<std::string>& names,
                        const std::vector<size_t>& channel_indices,
                        const std::vector<int32_t>& expected_points, int32_t max_points) {
    const size_t channels = expected_points.size();
    const LoadResult& result = buffers.result;
    if (result.channel_count != static_cast<int32_t>(channels) || result.max_points != max_points) {
        FailChanged(path);
    }
    LoadedColumns loaded;
    size_t first = 0;
    for (size_t i = 0; i < channels; ++i) {
        if (buffers.points[i] != expected_points[i]) FailChanged(path);
        const size_t count = static_cast<size_t>(expected_points[i]);
        loaded.columns.push_back(Column{names[i], channel_indices[i], first, count});
        first += count;
    }
    loaded.samples = std::move(buffers.samples);
    return loaded;
}

}  // namespace

RecordingInfo ReadRecordingInfo(const std::string& path) {
    // A file has at most kMaxChannels channels; the reader refuses any count above that, so
    // this buffer is always large enough.
    std::vector<int32_t> points(static_cast<size_t>(kq3::kMaxChannels) + 1, 0);
    FileInfo raw{};
    raw.points = points.data();
    const int errors_before = ShownMessages().errors;
    if (get_kq_info(&raw, path.c_str()) != 1) {
        FailAfterLibraryCall(errors_before, "cannot read " + path);
    }
    if (raw.channel_count < 0 || raw.channel_count > kq3::kMaxChannels || raw.names_length < 0 ||
        raw.max_points < 0) {
        FailFile(path + ": the library reported impossible counts");
    }
    RecordingInfo info;
    info.channel_count = raw.channel_count;
    info.names_length = raw.names_length;
    info.max_points = raw.max_points;
    info.year = raw.year;
    info.month = raw.month;
    info.day = raw.day;
    info.hour = raw.hour;
    info.minute = raw.minute;
    info.second = raw.second;
    info.trigger_point = raw.trigger_point;
    info.points.assign(points.begin(), points.begin() + raw.channel_count);
    for (int32_t count : info.points) {
        if (count < 0 || count > info.max_points) {
            FailFile(path + ": the library reported impossible counts");
        }
    }
    return info;
}

LoadedColumns LoadAllColumns(const std::string& path, const RecordingInfo& info,
                             const std::vector<std::string>& names) {
    LoadBuffers buffers(info.points);
    std::string names_out(
        static_cast<size_t>(info.names_length) + static_cast<size_t>(info.channel_count) + 1, '\0');
    const int errors_before = ShownMessages().errors;
    const unsigned char loaded = LoadAllChns(&buffers.result, names_out.data(), path.c_str());
    if (loaded != 1) FailAfterLibraryCall(errors_before, "cannot load " + path);
    const size_t end = names_out.find('\0');
    if (end == std::string::npos) FailChanged(path);
    names_out.resize(end);
    if (names_out != JoinNames(names)) FailChanged(path);
    std::vector<size_t> indices(names.size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    return ToColumns(path, buffers, names, indices, info.points, info.max_points);
}

LoadedColumns LoadNamedColumns(const std::string& path, const RecordingInfo& info,
                               const std::vector<std::string>& names, const std::string& list) {
    // The buffer must hold what the library will deliver: each piece of the list picks the
    // first channel of that name, as in the library.
    const std::vector<std::string> pieces = SplitNameList(list);
    std::vector<int32_t> expected_points;
    std::vector<size_t> indices;
    for (const std::string& piece : pieces) {
        const auto match = std::find(names.begin(), names.end(), piece);
        if (match != names.end()) {
            indices.push_back(static_cast<size_t>(match - names.begin()));
            expected_points.push_back(info.points[indices.back()]);
        }
    }
    LoadBuffers buffers(expected_points);
    const int errors_before = ShownMessages().errors;
    const int notices_before = ShownMessages().notices;
    const unsigned char loaded = LoadChnsByNames(&buffers.result, list.c_str(), path.c_str());
    if (loaded != 1) FailAfterLibraryCall(errors_before, "cannot load " + path);
    // Each name that matched nothing has been shown as a notice; nothing is exported then.
    if (ShownMessages().notices > notices_before) FailReported();
    if (expected_points.size() != pieces.size()) FailChanged(path);
    return ToColumns(path, buffers, pieces, indices, expected_points, info.max_points);
}

}  // namespace kq3tool
