// Choosing the channels that a loading call delivers, and in which order.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "chn_loader.h"
#include "message_log.h"
#include "split_names.h"

namespace loadkq {

namespace {

// Whether a record's name is exactly piece, without measuring the name first: its end, then
// the last eight bytes of piece (where names of one file mostly differ), then the rest.
bool NameIs(const ChannelRecord& record, const std::string& piece) {
    const size_t length = piece.size();
    if (length > sizeof record.name) return false;
    if (length < sizeof record.name && record.name[length] != '\0') return false;
    if (length >= 8) {
        uint64_t mine;
        uint64_t wanted;
        std::memcpy(&mine, record.name + length - 8, sizeof mine);
        std::memcpy(&wanted, piece.data() + length - 8, sizeof wanted);
        if (mine != wanted) return false;
    }
    return std::memcmp(record.name, piece.data(), length) == 0;
}

}  // namespace

void ChnLoader::SelectByNames(const std::string& names) {
    requested_names.clear();
    selection.clear();
    SplitNames(requested_names, names);
    // A short list scans the table once per name; a long one first builds an index of the
    // table (name to its first channel), so that it costs no more than one pass over the
    // table. Either way a later channel of the same name is never found.
    constexpr size_t kScannedNames = 8;
    auto report_missing = [](const std::string& piece) {
        ShowNotice(FormatMessage("Failed to find Channel %s !", piece.c_str()));
    };
    if (requested_names.size() <= kScannedNames) {
        for (const std::string& piece : requested_names) {
            int32_t found = -1;
            for (int32_t i = 0; i < channel_count && found < 0; ++i) {
                if (NameIs(channels[static_cast<size_t>(i)], piece)) found = i;
            }
            if (found >= 0) {
                selection.push_back(found);
            } else {
                report_missing(piece);
            }
        }
    } else {
        std::unordered_map<std::string_view, int32_t> first_of_name;
        first_of_name.reserve(static_cast<size_t>(channel_count));
        for (int32_t i = 0; i < channel_count; ++i) {
            first_of_name.emplace(ChannelName(channels[static_cast<size_t>(i)]), i);
        }
        for (const std::string& piece : requested_names) {
            const auto found = first_of_name.find(piece);
            if (found != first_of_name.end()) {
                selection.push_back(found->second);
            } else {
                report_missing(piece);
            }
        }
    }
    selected_count = static_cast<int32_t>(selection.size());
}

void ChnLoader::SelectAll() {
    selection.clear();
    for (int32_t i = 0; i < channel_count; ++i) selection.push_back(i);
    selected_count = static_cast<int32_t>(selection.size());
}

void ChnLoader::SelectRange(int32_t first, int32_t last) {
    selection.clear();
    // 64-bit counter, so that last == INT32_MAX ends the loop.
    for (int64_t i = first; i <= last; ++i) selection.push_back(static_cast<int32_t>(i));
}

bool ChnLoader::CheckIndex(int32_t index) {
    if (index >= 0 && index < channel_count) return true;
    theLog.AddMessage(FormatMessage("Channel index %d is out of range for file %s (%d channels) !",
                                    index, path_text.c_str(), channel_count),
                      3);
    return false;
}

bool ChnLoader::CheckRange(int32_t first, int32_t last) {
    if (first > last) return true;
    return CheckIndex(first) && CheckIndex(last);
}

bool ChnLoader::TransferWritesValues(bool with_time) const {
    if (with_time && window_end > window_start) return true;
    for (const int32_t c : selection) {
        if (items[static_cast<size_t>(c)].record->points > 0) return true;
    }
    return false;
}

}  // namespace loadkq
