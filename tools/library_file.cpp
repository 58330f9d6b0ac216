/*
 * Reads a recording's counts, and its samples as columns, through library calls that report the
 * sizes they need. LoadAllColumns and LoadNamedColumns each wrap one such call in a closure for
 * Load, which sizes the buffers and runs it, and ToColumns then cuts the single run of samples
 * into one slice per channel. Each call is given the path again, so the file may have changed
 * since the caller read its channel names or count. Results are therefore compared with what the
 * caller passed in, and a mismatch in the counts becomes a failure that names label.
 */
#include "library_file.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "failure.h"
#include "loadkq/loadkq_ext.h"
#include "message_relay.h"

namespace kq3tool {
namespace {

// A load is tried again this often when the file grows between sizing and loading.
constexpr int kLoadAttempts = 3;

[[noreturn]] void FailLibrary(const kq_error& error) {
    FailInLibrary(ShownLibraryText(error.message));
}

[[noreturn]] void FailChanged(const std::string& label) {
    FailFile(label + ": the file changed while it was being read");
}

// The library's notices of a successful call, one "kq3: " line each.
void ShowNotices(const kq_error& error) {
    std::string text = error.message;
    // Empty lines are skipped, so "a\n\nb" prints two notices. After the last line start lies past
    // the end, which stops the loop.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            std::fprintf(stderr, "kq3: %s\n",
                         ShownLibraryText(text.substr(start, end - start)).c_str());
        }
        start = end + 1;
    }
}

using LoadCall = std::function<int32_t(kq_load*, kq_error*)>;

// Runs call once to learn what it needs, then with buffers of that size; again when the file
// grew in between.
struct Delivery {
    std::vector<double> samples;
    std::vector<int32_t> points;
    std::string names;
    // Points into the buffers above during the second call; callers read the buffers themselves.
    kq_load load{};
};

Delivery Load(const std::string& label, const LoadCall& call) {
    for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
        Delivery delivery;
        kq_error error{};
        kq_load& load = delivery.load;
        int32_t code = call(&load, &error);
        // The first call offers no buffers, so "too small" is its normal answer and not a failure.
        if (code != KQ_OK && code != KQ_E_TOO_SMALL) FailLibrary(error);
        // At least one element each, so that no buffer is null.
        delivery.samples.resize(std::max<size_t>(load.data_needed, 1));
        delivery.points.resize(std::max<size_t>(load.points_needed, 1));
        delivery.names.assign(std::max<size_t>(load.names_needed, 1), '\0');
        // Clears the results of the sizing call, so that what is read afterwards comes from the
        // second call alone.
        load = kq_load{};
        load.data = delivery.samples.data();
        load.data_capacity = delivery.samples.size();
        load.points = delivery.points.data();
        load.points_capacity = delivery.points.size();
        load.names = delivery.names.data();
        load.names_capacity = delivery.names.size();
        error = kq_error{};
        code = call(&load, &error);
        // The file needs more room than a moment ago; the next attempt measures it afresh with new
        // buffers.
        if (code == KQ_E_TOO_SMALL) continue;
        if (code != KQ_OK) FailLibrary(error);
        // Unmatched names come with a success code, so they need a test of their own. The notices
        // are printed first, then the load fails.
        if (load.unmatched_count > 0) {
            ShowNotices(error);
            FailReported();
        }
        // Shrinks the array to the channels delivered, dropping the spare element when there are
        // none. A negative count is taken as 0, since converting it would give a huge size.
        delivery.points.resize(static_cast<size_t>(std::max(load.channel_count, 0)));
        delivery.names.resize(delivery.names.find('\0'));
        return delivery;
    }
    FailFile(label + ": the file kept growing while it was being read");
}

LoadedColumns ToColumns(const std::string& label, Delivery& delivery,
                        const std::vector<size_t>& channels,
                        const std::vector<std::string>& names) {
    if (delivery.points.size() != channels.size()) FailChanged(label);
    LoadedColumns loaded;
    size_t first = 0;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (delivery.points[i] < 0) FailChanged(label);
        const size_t count = static_cast<size_t>(delivery.points[i]);
        // Keeps each slice inside the buffer. With 5 samples, counts 3 and 2 give [0, 3) and [3,
        // 5); counts 3 and 3 would reach 6 and fail.
        if (first + count > delivery.samples.size()) FailChanged(label);
        loaded.columns.push_back(Column{names[channels[i]], channels[i], first, count});
        first += count;
    }
    loaded.samples = std::move(delivery.samples);
    return loaded;
}

// Empty pieces are kept: "a,,b" gives three pieces, and an empty text gives one empty piece.
std::vector<std::string> SplitAtCommas(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
        pieces.push_back(text.substr(start, comma - start));
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace

RecordingInfo ReadRecordingInfo(const std::string& path, const std::string& label,
                                size_t channel_count) {
    std::vector<int32_t> points(std::max<size_t>(channel_count, 1));
    kq_file_info raw{};
    kq_error error{};
    const int32_t code =
        kq_get_file_info(&raw, points.data(), points.size(), nullptr, 0, path.c_str(), &error);
    if (code == KQ_E_TOO_SMALL) FailChanged(label);
    if (code != KQ_OK) FailLibrary(error);
    // A file that now has fewer channels still fits the array and succeeds, so the count must be
    // compared too.
    if (raw.channel_count != static_cast<int32_t>(channel_count)) FailChanged(label);
    RecordingInfo info;
    info.channel_count = raw.channel_count;
    info.max_points = raw.max_points;
    info.year = raw.year;
    info.month = raw.month;
    info.day = raw.day;
    info.hour = raw.hour;
    info.minute = raw.minute;
    info.second = raw.second;
    info.trigger_point = raw.trigger_point;
    info.points.assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(channel_count));
    return info;
}

LoadedColumns LoadAllColumns(const std::string& path, const std::string& label,
                             const std::vector<std::string>& names) {
    Delivery delivery = Load(label, [&](kq_load* load, kq_error* error) {
        return kq_load_all(load, 0, path.c_str(), error);
    });
    // Delivered channel i is channel i of the table, so names go by position, which requires equal
    // counts.
    std::vector<size_t> channels(delivery.points.size());
    for (size_t i = 0; i < channels.size(); ++i) channels[i] = i;
    if (channels.size() != names.size()) FailChanged(label);
    return ToColumns(label, delivery, channels, names);
}

LoadedColumns LoadNamedColumns(const std::string& path, const std::string& label,
                               const std::vector<std::string>& names, const std::string& list) {
    Delivery delivery = Load(label, [&](kq_load* load, kq_error* error) {
        return kq_load_names(load, list.c_str(), 0, path.c_str(), error);
    });
    // A name chosen from a list holds no comma, so the delivered list splits into the
    // delivered names; each is the first channel of that name.
    std::vector<size_t> channels;
    // With no channels the name list is empty, and splitting it would yield one empty name to look
    // up.
    if (!delivery.points.empty()) {
        for (const std::string& name : SplitAtCommas(delivery.names)) {
            const auto match = std::find(names.begin(), names.end(), name);
            // A delivered name that the caller's earlier table lacks means the table has been
            // altered since.
            if (match == names.end()) FailChanged(label);
            channels.push_back(static_cast<size_t>(match - names.begin()));
        }
    }
    return ToColumns(label, delivery, channels, names);
}

}  // namespace kq3tool
