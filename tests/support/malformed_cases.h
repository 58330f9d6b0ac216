// The one table of damaged .kq3 files (tests/malformed/cases.json): each case is the sound
// file with one field broken, and what every layer makes of it.
#pragma once

#include <string>
#include <vector>

namespace malformed {

using Bytes = std::vector<unsigned char>;

// The first reader call that fails for a case, or none.
enum class FailsAt { kHeader, kTable, kData, kNothing };

struct Case {
    std::string name;
    Bytes bytes;  // the damaged file
    FailsAt fails_at;
    std::vector<int> bad_channels;  // for kData: exactly the channels whose samples fail
    std::string library;            // the library's message, {path} for the path; "" if none
    std::string check;              // kq3 check's text after "PATH: ", or "ok"
    int check_code = 0;             // what kq3_check returns (KQ3_OK or a KQ3_ERR_* value)
};

struct SoundChannel {
    std::string name;
    std::vector<double> values;
};

struct Table {
    Bytes sound;                         // the sound file every case starts from
    std::vector<SoundChannel> channels;  // what it holds, in table order
    std::vector<Case> cases;             // in table order
};

// Read once, from the directory given at build time.
const Table& Cases();

// text with every "{path}" replaced by path.
std::string WithPath(const std::string& text, const std::string& path);

}  // namespace malformed
