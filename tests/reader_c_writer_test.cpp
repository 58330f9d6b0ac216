// kq3_write_file's own checks, its error codes and text, the integer scaling it chooses and
// the permissions of what it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "kq3/kq3_reader.h"
#include "kq3/kq3_writer_c.h"
#include "reader_c_files.h"
#include "reader_test_support.h"

namespace {

// Static storage matters: channel descriptions carry a bare pointer to these samples, so the array
// has to outlive each Call that refers to it.
const double kSamples[] = {1.0, 2.0, 3.0};
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A complete set of arguments that the writer accepts as it stands. Tests change one aspect of a
// fresh Call, so the outcome can be put down to that change. The channel is int16 with 3 points,
// so a replacement sample array needs at least three elements unless points changes too.
struct Call {
    const char* date = "06-12-2006";
    const char* time = "14:05:09";
    int32_t trigger = 1;
    std::vector<kq3_channel_input> channels{{"Force", "kN", 0.001, KQ3_STORED_INT16, kSamples, 3}};
    uint32_t flags = 0;
};

// The function edits a default Call in place; the label goes into the trace, so a failing
// assertion tells which row it came from.
struct RefusedCase {
    const char* label;
    std::function<void(Call*)> spoil;
};

// Three elements each, matching the default points of 3, with the bad value in the middle so that
// a check of just the first or last sample would miss it.
const double kWithNan[] = {1.0, kNan, 3.0};
const double kWithInf[] = {1.0, -kInf, 3.0};

// Each row starts from the sound Call and makes it invalid in one respect. Numeric and text limits
// are hit at the first bad value: 1 << 31 is 2147483648, one above INT32_MAX, and the long name
// has 48 characters, which leaves no room for a terminator in a 48-byte field. With so large a
// point count the three samples must not be read before the count is refused.
const RefusedCase kRefused[] = {
    {"stored type 0", [](Call* c) { c->channels[0].stored_type = 0; }},
    {"stored type 5", [](Call* c) { c->channels[0].stored_type = 5; }},
    {"negative points", [](Call* c) { c->channels[0].points = -1; }},
    {"points above INT32_MAX", [](Call* c) { c->channels[0].points = int64_t{1} << 31; }},
    {"null samples", [](Call* c) { c->channels[0].samples = nullptr; }},
    {"null name", [](Call* c) { c->channels[0].name = nullptr; }},
    {"name of 48 bytes",
     [](Call* c) { c->channels[0].name = "123456789012345678901234567890123456789012345678"; }},
    {"unit of 16 bytes", [](Call* c) { c->channels[0].unit = "1234567890123456"; }},
    {"dt 0", [](Call* c) { c->channels[0].dt = 0; }},
    {"dt -1", [](Call* c) { c->channels[0].dt = -1; }},
    {"dt NaN", [](Call* c) { c->channels[0].dt = kNan; }},
    {"dt infinite", [](Call* c) { c->channels[0].dt = kInf; }},
    {"NaN sample as int16", [](Call* c) { c->channels[0].samples = kWithNan; }},
    {"infinite sample as int32",
     [](Call* c) {
         // The default stored type is int16, so this row changes the type as well and covers the
         // other integer format, with negative infinity instead of NaN.
         c->channels[0].samples = kWithInf;
         c->channels[0].stored_type = KQ3_STORED_INT32;
     }},
    {"date written YYYY-MM-DD", [](Call* c) { c->date = "2024-02-29"; }},
    {"date with a one-digit month", [](Call* c) { c->date = "6-12-2006"; }},
    {"date with a trailing letter", [](Call* c) { c->date = "06-12-2006Z"; }},
    {"February 29 of a common year", [](Call* c) { c->date = "02-29-2023"; }},
    {"February 29 of 1900", [](Call* c) { c->date = "02-29-1900"; }},
    {"month 13", [](Call* c) { c->date = "13-01-2006"; }},
    {"day 0", [](Call* c) { c->date = "01-00-2006"; }},
    {"April 31", [](Call* c) { c->date = "04-31-2006"; }},
    {"year 0000", [](Call* c) { c->date = "01-01-0000"; }},
    {"empty date", [](Call* c) { c->date = ""; }},
    {"hour 24", [](Call* c) { c->time = "24:00:00"; }},
    {"minute 60", [](Call* c) { c->time = "12:60:00"; }},
    {"time without seconds", [](Call* c) { c->time = "12:30"; }},
    {"time with blanks", [](Call* c) { c->time = " 9: 8: 7"; }},
    {"null date", [](Call* c) { c->date = nullptr; }},
    {"unknown flag", [](Call* c) { c->flags = 0x80; }},
    {"a name twice, unique names asked",
     [](Call* c) {
         // The copy shares its name and sample pointer with the first channel. The duplicate alone
         // is accepted, as a row of AcceptsTheEdgesOfWhatIsValid shows; the flag on the next line
         // is what turns it into an error.
         c->channels.push_back(c->channels[0]);
         c->flags = KQ3_WRITE_UNIQUE_NAMES;
     }},
};

// Passes a Call on unchanged. The count comes from the vector, so an empty vector gives a count of
// 0, while a count that disagrees with the array needs a direct call to the writer.
kq3_error Write(const std::string& path, const Call& call, char* error, size_t error_size) {
    return kq3_write_file_ex(path.c_str(), call.date, call.time, call.trigger, call.channels.data(),
                             static_cast<int32_t>(call.channels.size()), call.flags, error,
                             error_size);
}

TEST(CWriter, RefusesBadValuesAndLeavesTheTargetAlone) {
    reader_test::TempDir dir;
    const std::string target = dir.path("target.kq3");
    const reader_test::Bytes before = {'k', 'e', 'e', 'p'};
    // Four bytes that are no valid recording stand in for a user's existing file. Comparing them
    // after each refusal shows that arguments are checked before the target is touched.
    reader_test::WriteBytes(target, before);
    for (const RefusedCase& c : kRefused) {
        SCOPED_TRACE(c.label);
        // Built anew in each round, so one row's damage can't carry over and cause the next row's
        // refusal.
        Call call;
        c.spoil(&call);
        // Starts empty, so a length above 0 afterwards proves that the writer supplied a reason.
        char error[256] = "";
        EXPECT_EQ(Write(target, call, error, sizeof error), KQ3_ERR_ARGUMENT);
        EXPECT_GT(std::strlen(error), 0u);
        EXPECT_EQ(reader_test::ReadBytes(target), before);
    }
    char error[128] = "";
    const Call sound;
    const kq3_channel_input* one = sound.channels.data();
    // Call can't express these three: a null array with a count of 1, a negative count, and a null
    // path.
    EXPECT_EQ(kq3_write_file(target.c_str(), "06-12-2006", "14:05:09", 1, nullptr, 1, error,
                             sizeof error),
              KQ3_ERR_ARGUMENT);
    EXPECT_EQ(
        kq3_write_file(target.c_str(), "06-12-2006", "14:05:09", 1, one, -1, error, sizeof error),
        KQ3_ERR_ARGUMENT);
    EXPECT_EQ(kq3_write_file(nullptr, "06-12-2006", "14:05:09", 1, one, 1, error, sizeof error),
              KQ3_ERR_ARGUMENT);
    EXPECT_EQ(reader_test::ReadBytes(target), before);
    // The folder must hold nothing but the target, so a refusal may not leave a temporary file
    // behind either.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target.kq3"});
}

// The scale of an integer channel comes from its finite samples, so the refusal names the
// sample that is not finite rather than a sound one that would not fit without a scale.
TEST(CWriter, ANonFiniteIntegerSampleIsTheOneNamed) {
    reader_test::TempDir dir;
    // As int16, 1e6 is beyond 32767 and fits only once scaled. A range check made before the scale
    // is known would blame sample 0; the expected text names sample 1, counted from zero.
    const double samples[] = {1e6, kNan, 3.0};
    Call call;
    call.channels[0].samples = samples;
    char error[256] = "";
    EXPECT_EQ(Write(dir.path("target.kq3"), call, error, sizeof error), KQ3_ERR_ARGUMENT);
    EXPECT_NE(std::string(error).find("sample 1 is nan"), std::string::npos) << error;
}

// Counterparts of the refused rows, just inside the limits: 23:59:59 against 24:00:00, or February
// 29 of 2000, a leap year because 400 divides it, against 1900, which is not.
TEST(CWriter, AcceptsTheEdgesOfWhatIsValid) {
    reader_test::TempDir dir;
    const std::string target = dir.path("target.kq3");
    const std::pair<const char*, std::function<void(Call*)>> cases[] = {
        {"February 29 of a leap year", [](Call* c) { c->date = "02-29-2024"; }},
        {"February 29 of 2000", [](Call* c) { c->date = "02-29-2000"; }},
        {"the last second of a day", [](Call* c) { c->time = "23:59:59"; }},
        {"year 0001 and year 9999", [](Call* c) { c->date = "12-31-9999"; }},
        {"a large trigger point",
         [](Call* c) { c->trigger = std::numeric_limits<int32_t>::max(); }},
        // Time zero before the first sample or long after the last: sound recordings.
        {"trigger point 0", [](Call* c) { c->trigger = 0; }},
        {"trigger point -4", [](Call* c) { c->trigger = -4; }},
        {"the smallest trigger point",
         [](Call* c) { c->trigger = std::numeric_limits<int32_t>::min(); }},
        {"the smallest dt",
         [](Call* c) { c->channels[0].dt = std::numeric_limits<double>::denorm_min(); }},
        {"NaN as float32",
         [](Call* c) {
             // The same samples are refused as int16. A float32 can hold NaN itself, so here they
             // are valid.
             c->channels[0].samples = kWithNan;
             c->channels[0].stored_type = KQ3_STORED_FLOAT32;
         }},
        {"a name twice, unique names not asked",
         [](Call* c) { c->channels.push_back(c->channels[0]); }},
        {"no channels", [](Call* c) { c->channels.clear(); }},
    };
    for (const auto& [label, adjust] : cases) {
        SCOPED_TRACE(label);
        Call call;
        adjust(&call);
        // Starts non-empty, so the comparison with "" proves that a successful call clears the
        // text instead of leaving an old message standing.
        char error[256] = "x";
        EXPECT_EQ(Write(target, call, error, sizeof error), KQ3_OK) << error;
        EXPECT_STREQ(error, "");
    }
}

TEST(CWriter, ReportsTheSystemsReasonWhenItCannotWrite) {
    reader_test::TempDir dir;
    const Call call;
    char error[512] = "";
    // The arguments are sound and the parent folder is missing, so the failure has to come back as
    // a write error carrying the system's text, not as an argument error.
    EXPECT_EQ(Write(dir.path("no/such/dir/out.kq3"), call, error, sizeof error), KQ3_ERR_WRITE);
    EXPECT_NE(std::strstr(error, "No such file or directory"), nullptr) << error;
}

TEST(CWriter, NewFilesRespectTheUmask) {
    reader_test::TempDir dir;
    const std::string target = dir.path("out.kq3");
    const Call call;
    {
        // Where the system's own new files ignore the umask (Windows: the folder's access
        // rules decide), there is nothing to follow.
        const std::string probe = dir.path("probe");
        // The umask belongs to the whole process. It is put back before the first assertion, since
        // a failing ASSERT returns from the test at once and would leave the mask set for later
        // tests.
        const mode_t previous = ::umask(077);
        std::FILE* file = std::fopen(probe.c_str(), "w");
        ::umask(previous);
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        struct stat status {};
        ASSERT_EQ(::stat(probe.c_str(), &status), 0);
        // A umask of 077 clears all group and other permissions, so a single such bit left on the
        // probe means the mask had no effect here.
        if ((status.st_mode & 077) != 0) GTEST_SKIP() << "new files here ignore the umask";
    }
    // Expected modes are 0644, 0600 and 0664. From the second round on the target already exists,
    // yet it must get the mode of a new file: the 0644 left by the first round has to become 0600.
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        const mode_t previous = ::umask(mask);
        // The result is kept and judged after the umask is restored. A null error buffer of size 0
        // is allowed and must not stop the write.
        const kq3_error result = Write(target, call, nullptr, 0);
        ::umask(previous);
        ASSERT_EQ(result, KQ3_OK);
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
    }
}

TEST(CWriter, NarrowRangesAtLargeMagnitudesStoreAsInt32) {
    reader_test::TempDir dir;
    const std::string path = dir.path("narrow.kq3");
    // The ranges are tiny beside the values, so rounding in the scale and offset shows up. Doubles
    // near 1e15 lie 0.125 apart, which puts the third column on three neighbouring values; the
    // last column spans a single spacing.
    const std::vector<std::vector<double>> columns = {
        {647035.70, 647035.725, 647035.7125, 647035.71},
        {-647035.725, -647035.70},
        {1e15, 1e15 + 0.25, 1e15 + 0.125},
        {1.0, std::nextafter(1.0, 2.0)},
    };
    for (const std::vector<double>& column : columns) {
        SCOPED_TRACE(column[0]);
        for (int32_t type : {KQ3_STORED_INT32, KQ3_STORED_INT16}) {
            const std::vector<reader_test::Channel> channels = {{"x", "", 1.0, type, column}};
            ASSERT_EQ(reader_test::WriteChannels(path, channels), "") << "type " << type;
            reader_test::ReadBack read;
            reader_test::ReadTables(path, &read);
            std::vector<double> values;
            ASSERT_EQ(reader_test::ReadData(path, read, 0, &values), 0);
            const auto [low, high] = std::minmax_element(column.begin(), column.end());
            // The range divided by 2^32 - 2 or 2^16 - 2 steps. For the first column, 0.025 wide,
            // that is about 5.8e-12 as int32, finer than the 1.2e-10 between doubles there, so the
            // spacing sets the tolerance. As int16 the step is about 3.8e-7 and half of it
            // decides.
            const double step =
                (*high - *low) / (type == KQ3_STORED_INT32 ? 4294967294.0 : 65534.0);
            for (size_t i = 0; i < column.size(); ++i) {
                // Within half a step, or within the spacing of doubles there.
                const double slack = std::max(
                    step / 2,
                    2 * (std::nextafter(std::fabs(column[i]), kInf) - std::fabs(column[i])));
                EXPECT_NEAR(values[i], column[i], slack) << "type " << type << ", sample " << i;
            }
        }
    }
}

TEST(CWriter, ErrorTextIsTruncatedToTheBuffer) {
    reader_test::TempDir dir;
    const std::string path = dir.path("out.kq3");
    // Stored type 9 makes each call below fail, so there is always a message to deliver.
    const kq3_channel_input bad = {"Force", "kN", 0.001, 9, kSamples, 3};
    char error[16];
    // The filler makes any byte written past the stated size visible. The writer is told 8 of the
    // 16 bytes: 7 characters and a terminator fit, and the last 8 must still be '#'.
    std::memset(error, '#', sizeof error);
    EXPECT_NE(kq3_write_file(path.c_str(), "06-12-2006", "14:05:09", 1, &bad, 1, error, 8), 0);
    EXPECT_EQ(std::strlen(error), 7u);
    EXPECT_EQ(std::string(error + 8, 8), std::string(8, '#'));

    std::memset(error, '#', sizeof error);
    // With a size of 0 not even a terminator may be written, so the first byte stays '#'.
    EXPECT_NE(kq3_write_file(path.c_str(), "06-12-2006", "14:05:09", 1, &bad, 1, error, 0), 0);
    EXPECT_EQ(error[0], '#');
    // A null buffer must be tolerated even when the size claims 99 bytes; the call still reports
    // the bad channel.
    EXPECT_NE(kq3_write_file(path.c_str(), "06-12-2006", "14:05:09", 1, &bad, 1, nullptr, 99), 0);
}

}  // namespace

#ifndef _WIN32
namespace {

// Writes a one-channel file to path; the writer's reason on failure, "" on success.
std::string WriteSmall(const std::string& path) {
    return reader_test::WriteChannels(path, {{"A", "V", 0.5, KQ3_STORED_FLOAT64, {1.0, 2.0}}});
}

// A symbolic link stays a link: the file it names is replaced, in its own folder.
TEST(CWriterDestination, WritesThroughASymbolicLink) {
    reader_test::TempDir dir;
    const std::string real = dir.path("real.kq3");
    const std::string link = dir.path("link.kq3");
    // The old channel has another name than the one WriteSmall writes, so finding "A" in the real
    // file later proves that its content was replaced.
    ASSERT_EQ(reader_test::WriteChannels(real, {{"Old", "", 1.0, KQ3_STORED_FLOAT64, {9.0}}}), "");
    // The link text is relative, so it resolves against the link's folder and not the working
    // directory. A writer that follows it by hand has to do the same.
    ASSERT_EQ(::symlink("real.kq3", link.c_str()), 0);
    ASSERT_EQ(WriteSmall(link), "");
    struct stat status {};
    // lstat describes the link itself; stat would follow it and report a regular file whether or
    // not the link survived.
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    reader_test::ReadBack read;
    reader_test::ReadTables(real, &read);
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_STREQ(read.records[0].name, "A");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"link.kq3", "real.kq3"}));
}

// A character device (a copy of /dev/null made with mknod) and a FIFO are written through,
// as cp writes them, and stay what they are; no temporary file is made beside them.
TEST(CWriterDestination, DevicesAndFifosAreWrittenThroughNeverReplaced) {
    reader_test::TempDir dir;
    const std::string device = dir.path("null");
    // Creating a device node usually needs privileges, so a failure here skips this half instead
    // of failing the test. The node is removed afterwards because the folder listing below expects
    // the FIFO alone.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        EXPECT_EQ(WriteSmall(device), "");
        struct stat status {};
        ASSERT_EQ(::lstat(device.c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
        EXPECT_EQ(status.st_rdev, makedev(1, 3));
        ::unlink(device.c_str());
    } else {
        std::printf("no device node made here (%s): only the FIFO is tried\n",
                    std::strerror(errno));
    }

    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // Filled by the reader thread and looked at here only after join, so it needs no lock.
    std::vector<unsigned char> received;
    // The reader has to run beside the writer: opening a FIFO for writing normally blocks until
    // someone opens it for reading, and a pipe holds a limited amount before writes block.
    std::thread reader([&] {
        FILE* in = std::fopen(fifo.c_str(), "rb");
        if (in == nullptr) return;
        unsigned char buffer[4096];
        size_t n;
        // fread returns 0 once the writing end is closed, which ends the loop and lets join
        // return.
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
            received.insert(received.end(), buffer, buffer + n);
        }
        std::fclose(in);
    });
    // The reason is stored and checked after join. An ASSERT that returned earlier would destroy a
    // thread still joinable, which ends the whole program.
    const std::string reason = WriteSmall(fifo);
    reader.join();
    struct stat status {};
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO was replaced";
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"fifo"}) << reason;
    // The file is built where positioned writes work and then written through in order: the
    // reader at the FIFO's other end gets the whole file, and the FIFO stays.
    EXPECT_EQ(reason, "");
    // An ASSERT and not an EXPECT, because the indexing below would run past the end of a shorter
    // vector.
    ASSERT_GE(received.size(), size_t{64});
    EXPECT_EQ(received[1], 'K');
    EXPECT_EQ(received[2], 'Q');
    EXPECT_EQ(received[3], '3');
}

}  // namespace
#endif  // _WIN32
