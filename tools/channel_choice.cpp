/*
 * Turns a channel list into indices by one search of the table per comma-separated piece. A piece
 * that matches nothing does not stop the loop, so the user sees all the wrong names in one run
 * before the command fails.
 */
#include "channel_choice.h"

#include <algorithm>
#include <cstdio>

#include "control_bytes.h"
#include "failure.h"

namespace kq3tool {

std::vector<size_t> ChooseChannels(const FileTable& table, const std::optional<std::string>& list) {
    std::vector<size_t> chosen;
    if (!list) {
        for (size_t c = 0; c < table.channels.size(); ++c) chosen.push_back(c);
        return chosen;
    }
    constexpr const char* kWhiteSpace = " \t\n\v\f\r";
    bool all_found = true;
    size_t start = 0;
    for (;;) {
        const size_t comma = list->find(',', start);
        // After the last comma, npos serves as the count and takes the rest of the list.
        std::string piece = list->substr(start, comma == std::string::npos ? comma : comma - start);
        // For a blank piece the search gives npos, so this erases all of it; the next line then
        // computes npos + 1 = 0 and erases nothing more. A blank piece is still looked up like any
        // other name.
        piece.erase(0, piece.find_first_not_of(kWhiteSpace));
        piece.erase(piece.find_last_not_of(kWhiteSpace) + 1);
        const auto match = std::find_if(table.channels.begin(), table.channels.end(),
                                        [&](const ChannelEntry& c) { return c.name == piece; });
        if (match == table.channels.end()) {
            // The loads' notice for such a name; like theirs it is shown, not logged.
            const std::string line = "Failed to find Channel " + piece + " !";
            std::fprintf(stderr, "kq3: %s\n", loadkq::EscapeControlBytes(line).c_str());
            all_found = false;
        } else {
            // Repeats are kept: with table channels a, b the list "b,a,b" gives 1, 0, 1.
            chosen.push_back(static_cast<size_t>(match - table.channels.begin()));
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (!all_found) FailReported();
    return chosen;
}

}  // namespace kq3tool
