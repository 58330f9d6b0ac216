// Fuzz target: name-list splitting and channel selection on any table of names and any
// request list, in the single-byte and the UTF-8 locale. The loader must give exactly the
// pieces and the first-match selection that a plain reading of the rules gives, one notice per
// piece that matches nothing, and only indices inside the table.
//
// Input: byte 0 picks the locale (bit 0) and byte 1 the number of channels (0 to 39); bytes 2
// and 3 are the bounds of a range selection (signed); then that many names, each ended by a
// zero byte and cut to 47 bytes; the rest, up to a zero byte, is the request list.
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "chn_loader.h"
#include "control_bytes.h"
#include "fuzz_support.h"
#include "presenter.h"
#include "split_names.h"

namespace {

std::vector<std::string> notices;

void Record(int kind, const char* /*title*/, const char* text, void* /*context*/) {
    FUZZ_REQUIRE(kind == KQ_MESSAGE_NOTICE);
    notices.emplace_back(text);
}

struct Request {
    bool utf8 = false;
    std::vector<std::string> names;
    std::string list;
    int32_t first = 0;
    int32_t last = 0;
};

Request Decode(const uint8_t* data, size_t size) {
    Request request;
    if (size < 4) return request;
    request.utf8 = (data[0] & 1) != 0;
    const size_t count = data[1] % 40;
    request.first = static_cast<int8_t>(data[2]);
    request.last = static_cast<int8_t>(data[3]);
    size_t at = 4;
    for (size_t i = 0; i < count; ++i) {
        const size_t start = at;
        while (at < size && data[at] != 0) ++at;
        request.names.emplace_back(reinterpret_cast<const char*>(data + start),
                                   std::min<size_t>(at - start, 47));
        if (at < size) ++at;
    }
    const size_t start = at;
    while (at < size && data[at] != 0) ++at;
    request.list.assign(reinterpret_cast<const char*>(data + start), at - start);
    return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Request request = Decode(data, size);
    FUZZ_REQUIRE(std::setlocale(LC_CTYPE, request.utf8 ? "C.UTF-8" : "C") != nullptr ||
                 request.utf8);
    const std::vector<std::string> pieces = fuzz::Pieces(request.list);

    std::vector<std::string> split{"kept"};
    loadkq::SplitNames(split, request.list);
    FUZZ_REQUIRE(split.size() == pieces.size() + 1 && split[0] == "kept");
    FUZZ_REQUIRE(std::equal(pieces.begin(), pieces.end(), split.begin() + 1));

    loadkq::ChnLoader loader;
    const int32_t count = static_cast<int32_t>(request.names.size());
    std::vector<ChannelRecord> table(request.names.size(), ChannelRecord{});
    for (size_t i = 0; i < request.names.size(); ++i) {
        std::memcpy(table[i].name, request.names[i].data(), request.names[i].size());
    }
    loader.UseTable(std::move(table));

    notices.clear();
    loadkq::SetMessageHandler(Record, nullptr);
    loader.SelectByNames(request.list);
    loadkq::SetMessageHandler(nullptr, nullptr);
    const std::vector<int32_t> expected = fuzz::Selection(request.names, pieces);
    FUZZ_REQUIRE(loader.Selection() == expected);
    FUZZ_REQUIRE(loader.SelectedCount() == static_cast<int32_t>(expected.size()));
    FUZZ_REQUIRE(loader.RequestedNames() == pieces);
    std::vector<std::string> unmatched;
    for (const std::string& piece : pieces) {
        if (fuzz::Selection(request.names, {piece}).empty()) {
            unmatched.push_back("Failed to find Channel " + loadkq::EscapeControlBytes(piece) +
                                " !");
        }
    }
    FUZZ_REQUIRE(notices == unmatched);

    loader.SelectAll();
    FUZZ_REQUIRE(loader.Selection().size() == request.names.size());
    for (int32_t i = 0; i < count; ++i)
        FUZZ_REQUIRE(loader.Selection()[static_cast<size_t>(i)] == i);

    loader.SelectRange(request.first, request.last);
    const size_t range =
        request.first <= request.last ? static_cast<size_t>(request.last - request.first + 1) : 0;
    FUZZ_REQUIRE(loader.Selection().size() == range);
    for (size_t i = 0; i < range; ++i) {
        FUZZ_REQUIRE(loader.Selection()[i] == request.first + static_cast<int32_t>(i));
    }
    loader.Reset();
    return 0;
}
