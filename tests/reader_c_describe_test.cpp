// kq3_describe, kq3_check and kq3_strerror as a C caller uses them: what a sound file is
// described as, and the code, section, field and channel of the first defect of a broken one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include "kq3/kq3.h"
#include "kq3/kq3_format.h"
#include "reader_c_files.h"
#include "reader_test_support.h"

namespace {

using reader_test::Bytes;
using reader_test::PutLittle;

// The channel table follows the header directly, so these are the file offsets of the entries of
// channels 0 and 1: 64 and 64 + 128 = 192. Adding a kEntry... offset gives one field of one entry.
constexpr size_t kFirst = kq3::kHeaderSize;
constexpr size_t kSecond = kq3::kHeaderSize + kq3::kEntrySize;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Channel 0 float64 of 10 points, channel 1 int16 "Belt Force" of 10 points; with
// checksums unless flags say otherwise.
void WriteSoundFile(const std::string& path, uint32_t flags = 0) {
    // The byte offsets used throughout the tests depend on this layout: 64 bytes of header, two
    // entries of 128, then 10 * 8 bytes of float64 from offset 320 and 10 * 2 bytes of int16 from
    // 400, 420 bytes in all. Changing a channel here moves them.
    const std::vector<reader_test::Channel> channels = {
        {"Sled Accel", "g", 0.001, KQ3_STORED_FLOAT64, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"Belt Force", "kN", 0.002, KQ3_STORED_INT16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    // WriteChannels returns its error text, empty on success. A failed ASSERT leaves only this
    // helper, so the calling test still runs on and fails at its next use of the file.
    ASSERT_EQ(reader_test::WriteChannels(path, channels, "02-29-2024", "23:59:58", 101, flags), "");
}

TEST(CDescribe, DescribesASoundFile) {
    reader_test::TempDir dir;
    const std::string path = dir.path("sound.kq3");
    WriteSoundFile(path);
    // On success the description belongs to the caller, who gives it back with kq3_free_file_info.
    kq3_file_info* info = nullptr;
    kq3_defect defect;
    ASSERT_EQ(kq3_describe(path.c_str(), &info, &defect), KQ3_OK) << defect.message;
    // Asserted, because the lines below dereference the pointer.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(defect.code, KQ3_OK);
    EXPECT_STREQ(defect.message, "");
    EXPECT_EQ(info->file_size, reader_test::ReadBytes(path).size());
    EXPECT_EQ(info->version, 1u);
    EXPECT_EQ(info->table_offset, kq3::kHeaderSize);
    EXPECT_STREQ(info->date_text, "02-29-2024");
    EXPECT_STREQ(info->time_text, "23:59:58");
    EXPECT_EQ(info->trigger_point, 101);
    ASSERT_EQ(info->channel_count, 2);
    const kq3_channel_info& accel = info->channels[0];
    EXPECT_STREQ(accel.name, "Sled Accel");
    EXPECT_STREQ(accel.unit, "g");
    EXPECT_EQ(accel.dt, 0.001);
    EXPECT_EQ(accel.points, 10);
    EXPECT_EQ(accel.stored_type, KQ3_STORED_FLOAT64);
    // Float64 samples are stored as they are, so scale and offset are the neutral 1 and 0.
    EXPECT_EQ(accel.scale, 1.0);
    EXPECT_EQ(accel.offset, 0.0);
    // Samples start right behind the table: 64 + 2 * 128 = 320.
    EXPECT_EQ(accel.data_offset, kq3::kHeaderSize + 2 * kq3::kEntrySize);
    EXPECT_EQ(accel.data_size, 80u);
    const kq3_channel_info& force = info->channels[1];
    EXPECT_STREQ(force.name, "Belt Force");
    EXPECT_EQ(force.stored_type, KQ3_STORED_INT16);
    // The int16 offset is the middle of the channel's range: the samples run from 0 to 9, so (0 +
    // 9) / 2 = 4.5.
    EXPECT_EQ(force.offset, 4.5);
    // Channel 1 follows without a gap, at 320 + 80 = 400, and takes 2 bytes for each of its 10
    // points.
    EXPECT_EQ(force.data_offset, accel.data_offset + 80);
    EXPECT_EQ(force.data_size, 20u);
    // The references accel and force point into this memory, so it is freed only after their last
    // use.
    kq3_free_file_info(info);

    // Only the verdict, with neither output.
    EXPECT_EQ(kq3_describe(path.c_str(), nullptr, nullptr), KQ3_OK);
    EXPECT_EQ(kq3_check(path.c_str(), 0, nullptr), KQ3_OK);
    // Freeing null is allowed; the tests below rely on it after a describe that failed.
    kq3_free_file_info(nullptr);
}

// A file with no channels is sound. Its array pointer is null, so a caller has to go by
// channel_count before touching channels.
TEST(CDescribe, AFileWithoutChannelsHasNoChannelArray) {
    reader_test::TempDir dir;
    const std::string path = dir.path("empty.kq3");
    ASSERT_EQ(reader_test::WriteChannels(path, {}), "");
    kq3_file_info* info = nullptr;
    ASSERT_EQ(kq3_describe(path.c_str(), &info, nullptr), KQ3_OK);
    EXPECT_EQ(info->channel_count, 0);
    EXPECT_EQ(info->channels, nullptr);
    kq3_free_file_info(info);
}

// A row damages a copy of the sound file in one way and lists what the defect record must then
// say.
struct DefectCase {
    const char* label;
    // Edits the bytes in place and may also change their number, which is how the truncated files
    // are made.
    std::function<void(Bytes*)> spoil;
    kq3_error code;
    const char* section;
    const char* field;
    // It is -1 when the defect belongs to the file as a whole and not to one channel.
    int channel;
    // This can be empty although channel is set: an unknown stored type is reported for channel 1
    // without its name.
    const char* channel_name;
    bool describe_fails;  // false: only kq3_check reports it
};

// The rows also pin the order of the checks. A file cut to 40 bytes keeps its magic and is a bad
// header, while four foreign bytes are already no .kq3 file. A count of 40000 is blamed on
// channel_count, although its table would not fit in the file either. A cut at 192 + 5 = 197 bytes
// ends inside the table, which needs 320. Removing the last byte leaves channel 1 one byte short.
// The last five rows damage values but not the layout, so kq3_describe still succeeds on them.
const DefectCase kDefects[] = {
    {"empty file", [](Bytes* b) { b->clear(); }, KQ3_ERR_NOT_KQ3, "header", "size", -1, "", true},
    {"some other file",
     [](Bytes* b) {
         *b = {'%', 'P', 'D', 'F'};
     },
     KQ3_ERR_NOT_KQ3, "header", "magic", -1, "", true},
    {"header cut short", [](Bytes* b) { b->resize(40); }, KQ3_ERR_HEADER, "header", "size", -1, "",
     true},
    {"wrong magic", [](Bytes* b) { (*b)[3] ^= 1; }, KQ3_ERR_NOT_KQ3, "header", "magic", -1, "",
     true},
    {"version 7", [](Bytes* b) { PutLittle<uint32_t>(b, kq3::kHeaderVersion, 7); }, KQ3_ERR_VERSION,
     "header", "version", -1, "", true},
    {"channel count 40000",
     [](Bytes* b) { PutLittle<int32_t>(b, kq3::kHeaderChannelCount, 40000); }, KQ3_ERR_HEADER,
     "header", "channel_count", -1, "", true},
    {"table past the end", [](Bytes* b) { b->resize(kSecond + 5); }, KQ3_ERR_TABLE, "table",
     "table_offset", -1, "", true},
    {"unknown stored type", [](Bytes* b) { PutLittle<uint32_t>(b, kSecond + kq3::kEntryType, 9); },
     KQ3_ERR_TABLE, "table", "type", 1, "", true},
    {"samples past the end", [](Bytes* b) { b->pop_back(); }, KQ3_ERR_DATA_PAST_END, "data",
     "data_offset", 1, "Belt Force", true},
    {"date not a date",
     [](Bytes* b) { std::memcpy(b->data() + kq3::kHeaderDate, "2024-02-29", 10); }, KQ3_ERR_HEADER,
     "header", "date", -1, "", false},
    {"time not a time", [](Bytes* b) { std::memcpy(b->data() + kq3::kHeaderTime, "25:00:00", 8); },
     KQ3_ERR_HEADER, "header", "time", -1, "", false},
    {"dt NaN", [](Bytes* b) { PutLittle<double>(b, kFirst + kq3::kEntryDt, kNaN); }, KQ3_ERR_TABLE,
     "table", "dt", 0, "Sled Accel", false},
    {"dt -1", [](Bytes* b) { PutLittle<double>(b, kSecond + kq3::kEntryDt, -1.0); }, KQ3_ERR_TABLE,
     "table", "dt", 1, "Belt Force", false},
    {"int16 scale 0", [](Bytes* b) { PutLittle<double>(b, kSecond + kq3::kEntryScale, 0.0); },
     KQ3_ERR_TABLE, "table", "scale", 1, "Belt Force", false},
};

TEST(CDescribe, NamesTheFirstDefect) {
    reader_test::TempDir dir;
    const std::string path = dir.path("broken.kq3");
    // Without checksums, as from a writer that leaves them out: the damage is then judged
    // by the fields alone (checksummed files are the next tests' subject).
    WriteSoundFile(path, KQ3_WRITE_NO_CHECKSUMS);
    // Read once and copied for each row, so that no damage carries over into the next.
    const Bytes sound = reader_test::ReadBytes(path);
    for (const DefectCase& c : kDefects) {
        SCOPED_TRACE(c.label);
        Bytes broken = sound;
        c.spoil(&broken);
        reader_test::WriteBytes(path, broken);

        // The start value is a non-null pointer to a live object. A failing kq3_describe that left
        // it alone would be caught by the null check below.
        kq3_file_info* info = reinterpret_cast<kq3_file_info*>(&broken);  // must be reset
        kq3_defect described;
        const kq3_error result = kq3_describe(path.c_str(), &info, &described);
        if (c.describe_fails) {
            EXPECT_EQ(result, c.code);
            EXPECT_EQ(info, nullptr);
        } else {
            EXPECT_EQ(result, KQ3_OK);
            // Only a successful describe hands out memory, so only this branch frees it.
            kq3_free_file_info(info);
        }

        kq3_defect defect;
        // The filler makes a field that kq3_check leaves unset stand out: channel, for one, would
        // not read as -1 or as a small index.
        std::memset(&defect, 0x55, sizeof defect);
        // Both modes must agree here. The quick check leaves out only the verification of sample
        // data, and without checksums there is none to do.
        for (const uint32_t flags : {0u, KQ3_CHECK_QUICK}) {
            EXPECT_EQ(kq3_check(path.c_str(), flags, &defect), c.code);
            EXPECT_EQ(defect.code, c.code);
            EXPECT_STREQ(defect.section, c.section);
            EXPECT_STREQ(defect.field, c.field);
            EXPECT_EQ(defect.channel, c.channel);
            EXPECT_STREQ(defect.channel_name, c.channel_name);
            EXPECT_GT(std::strlen(defect.message), 0u);
            // The file was opened and read without trouble, so no system error may be reported
            // with the defect.
            EXPECT_EQ(defect.system_error, 0);
        }
    }
}

// Time zero may lie before the first sample or after the last: the writer writes every trigger
// point, and the check finds none a defect.
TEST(CDescribe, EveryTriggerPointIsSound) {
    reader_test::TempDir dir;
    const std::string path = dir.path("sound.kq3");
    const std::vector<reader_test::Channel> channels = {
        {"Sled Accel", "g", 0.001, KQ3_STORED_FLOAT64, {0, 1, 2}}};
    // The limits of int32_t are included to show that the value passes through writer, check and
    // description without being clamped or wrapped.
    for (const int32_t trigger :
         {0, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(trigger);
        // The same path is written again in each round, so the writer must replace the file left
        // by the round before.
        ASSERT_EQ(reader_test::WriteChannels(path, channels, "02-29-2024", "23:59:58", trigger, 0),
                  "");
        kq3_defect defect;
        EXPECT_EQ(kq3_check(path.c_str(), 0, &defect), KQ3_OK) << defect.message;
        kq3_file_info* info = nullptr;
        ASSERT_EQ(kq3_describe(path.c_str(), &info, &defect), KQ3_OK);
        EXPECT_EQ(info->trigger_point, trigger);
        kq3_free_file_info(info);
    }
}

// A failure to open carries the system's errno beside the library's code, so a caller can tell the
// reasons apart.
TEST(CDescribe, AMissingFileGivesTheSystemsReason) {
    reader_test::TempDir dir;
    const std::string path = dir.path("missing.kq3");
    kq3_defect defect;
    EXPECT_EQ(kq3_describe(path.c_str(), nullptr, &defect), KQ3_ERR_OPEN);
    EXPECT_EQ(defect.system_error, ENOENT);
    // The message is built from the action, the path as given and the system's text for ENOENT.
    EXPECT_EQ(std::string(defect.message), "cannot open " + path + ": No such file or directory");
    // A directory exists but is no file to read: the code is the same as for a missing file, and
    // only system_error differs.
    EXPECT_EQ(kq3_check(dir.dir().c_str(), 0, &defect), KQ3_ERR_OPEN);
    EXPECT_EQ(defect.system_error, EISDIR);
}

// A bad argument is reported through the defect record too, not just by the returned code.
TEST(CDescribe, RefusesBadArguments) {
    kq3_defect defect;
    kq3_file_info* info = nullptr;
    EXPECT_EQ(kq3_describe(nullptr, &info, &defect), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(defect.code, KQ3_ERR_ARGUMENT);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(kq3_check(nullptr, 0, &defect), KQ3_ERR_ARGUMENT);
    reader_test::TempDir dir;
    const std::string path = dir.path("sound.kq3");
    WriteSoundFile(path);
    // The path leads to a sound file, so the flag value 0x100 is all there is to refuse.
    // Unsupported flag bits are an error and are not ignored.
    EXPECT_EQ(kq3_check(path.c_str(), 0x100, &defect), KQ3_ERR_ARGUMENT);
}

// Walks the list of codes by index until kq3_error_at refuses one, then compares the list with
// kq3_strerror and with the last known code.
TEST(CStrerror, EveryCodeHasItsOwnText) {
    std::set<std::string> texts;
    std::set<std::string> names;
    int32_t index = 0;
    // Starts at a value that no index has, so a call that succeeds without setting the code fails
    // the comparison with index 0.
    kq3_error code = -1;
    const char* name = nullptr;
    const char* text = nullptr;
    for (; kq3_error_at(index, &code, &name, &text) == KQ3_OK; ++index) {
        // Null must be ruled out before the texts are turned into std::string for the sets.
        ASSERT_NE(text, nullptr);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(code, index) << "the codes run from 0 without gaps";
        EXPECT_STREQ(kq3_strerror(code), text) << name;
        // insert reports false for a text already present, so two codes sharing one text fail
        // here; the names are tested in the same way.
        EXPECT_TRUE(texts.insert(text).second) << code << ": " << text;
        EXPECT_TRUE(names.insert(name).second) << code << ": " << name;
    }
    // The loop ends with index equal to the number of codes. KQ3_ERR_CHANGED has to be the last
    // one, so a code added after it requires a change here.
    EXPECT_EQ(index, KQ3_ERR_CHANGED + 1);
    EXPECT_STREQ(kq3_strerror(KQ3_ERR_NOT_KQ3), "not a .kq3 file");
    EXPECT_STREQ(kq3_strerror(-1), "unknown error");
    // After the loop, index is the first value past the list, which gets the same text as a
    // negative code.
    EXPECT_STREQ(kq3_strerror(index), "unknown error");
    EXPECT_EQ(kq3_error_at(-1, &code, &name, &text), KQ3_ERR_ARGUMENT);
    // The output for the code is required, even when the index is valid.
    EXPECT_EQ(kq3_error_at(0, nullptr, &name, &text), KQ3_ERR_ARGUMENT);
    ASSERT_EQ(kq3_error_at(KQ3_ERR_OPEN, &code, &name, &text), KQ3_OK);
    EXPECT_STREQ(name, "KQ3_ERR_OPEN");
}

}  // namespace

namespace {

// A float32 signalling NaN widens as the IEEE conversion does: sign and payload kept, the
// quiet bit set.
TEST(CFormat, Float32SignallingNanWidensQuiet) {
    reader_test::TempDir dir;
    const std::string path = dir.path("nan.kq3");
    // The zeros only reserve room for two samples. The writer takes doubles, so the float32 bit
    // patterns are put into the file afterwards.
    const std::vector<reader_test::Channel> channels = {
        {"f", "", 1.0, KQ3_STORED_FLOAT32, {0.0, 0.0}}};
    ASSERT_EQ(reader_test::WriteChannels(path, channels), "");
    Bytes bytes = reader_test::ReadBytes(path);
    // With a single channel the samples start at 64 + 128 = 192.
    const size_t data = kq3::kHeaderSize + kq3::kEntrySize;
    // All exponent bits are set, the quiet bit is clear and the payload is 1: a signalling NaN.
    PutLittle<uint32_t>(&bytes, data, 0x7F800001u);
    // This one is negative and already quiet, with payload 2, so widening must keep its sign and
    // its quiet bit.
    PutLittle<uint32_t>(&bytes, data + 4, 0xFFC00002u);
    reader_test::WriteBytes(path, bytes);
    reader_test::ReadBack read;
    reader_test::ReadTables(path, &read);
    std::vector<double> values;
    ASSERT_EQ(reader_test::ReadData(path, read, 0, &values), 0);
    uint64_t bits[2];
    // The bits are compared, since a NaN is unequal even to itself.
    std::memcpy(bits, values.data(), sizeof bits);
    // The 23-bit fraction moves up by 29 places to fill 52 bits: payload 1 becomes 0x20000000, and
    // the quiet bit adds 0x0008000000000000. In the second sample payload 2 becomes 0x40000000 in
    // the same way.
    EXPECT_EQ(bits[0], 0x7FF8000020000000u);
    EXPECT_EQ(bits[1], 0xFFF8000040000000u);
}

}  // namespace

namespace {

// A row flips one bit of a checksummed file and names the checksum that must notice it.
struct ChecksumCase {
    const char* label;
    size_t at;  // byte to flip
    const char* section;
    const char* field;
    int channel;
    // The quick check verifies the header and table checksums but not those of the samples, so
    // this is false just for damage in sample bytes.
    bool quick_sees_it;
};

// Channel 0's samples start after the table: 64 + 2 * 128; channel 1's 80 bytes later.
constexpr size_t kData = kq3::kHeaderSize + 2 * kq3::kEntrySize;

// Offset 320 + 17 lies in the third sample of channel 0, and 320 + 80 + 19 = 419 is the last byte
// of the file. A data checksum damaged in the table is reported as entry_checksum, because the
// entry's checksum covers that field and is compared first. Damage to a stored checksum itself
// also counts as a mismatch of that checksum.
const ChecksumCase kFlips[] = {
    {"a sample byte of channel 0", kData + 17, "data", "data_checksum", 0, false},
    {"the last sample byte of channel 1", kData + 80 + 19, "data", "data_checksum", 1, false},
    {"a name byte in the table", kSecond + 3, "table", "entry_checksum", 1, true},
    {"a data checksum in the table", kFirst + kq3::kEntryChecksum, "table", "entry_checksum", 0,
     true},
    {"a reserved byte of an entry", kFirst + kq3::kEntryTail + 5, "table", "entry_checksum", 0,
     true},
    {"an entry's own checksum", kSecond + kq3::kEntryOwnChecksum + 2, "table", "entry_checksum", 1,
     true},
    {"the header checksum itself", kq3::kHeaderChecksum + 1, "header", "header_checksum", -1, true},
    {"the trigger point", kq3::kHeaderTriggerPoint + 1, "header", "header_checksum", -1, true},
};

TEST(CChecksums, WrittenByDefaultAndReported) {
    reader_test::TempDir dir;
    const std::string path = dir.path("summed.kq3");
    WriteSoundFile(path);
    kq3_file_info* info = nullptr;
    ASSERT_EQ(kq3_describe(path.c_str(), &info, nullptr), KQ3_OK);
    EXPECT_EQ(info->flags, KQ3_FLAG_CHECKSUMS);
    EXPECT_NE(info->header_checksum, 0u);
    // The channels hold the same ten values but store them as float64 and int16. The sums cover
    // the stored bytes, so they differ.
    EXPECT_NE(info->channels[0].data_checksum, info->channels[1].data_checksum);
    kq3_free_file_info(info);
}

TEST(CChecksums, CheckNamesTheDamagedSectionOrChannel) {
    reader_test::TempDir dir;
    const std::string path = dir.path("damaged.kq3");
    WriteSoundFile(path);
    const Bytes sound = reader_test::ReadBytes(path);
    for (const ChecksumCase& c : kFlips) {
        SCOPED_TRACE(c.label);
        Bytes damaged = sound;
        // Exclusive-or with a nonzero mask changes the byte whatever it held, so no row can turn
        // out to be without damage.
        damaged[c.at] ^= 0x10;
        reader_test::WriteBytes(path, damaged);
        kq3_defect defect;
        EXPECT_EQ(kq3_check(path.c_str(), 0, &defect), KQ3_ERR_CHECKSUM);
        EXPECT_STREQ(defect.section, c.section);
        EXPECT_STREQ(defect.field, c.field);
        EXPECT_EQ(defect.channel, c.channel);
        EXPECT_NE(std::strstr(defect.message, "checksum"), nullptr) << defect.message;
        EXPECT_EQ(kq3_check(path.c_str(), KQ3_CHECK_QUICK, &defect),
                  c.quick_sees_it ? KQ3_ERR_CHECKSUM : KQ3_OK);
        // The header and table checksums cover bytes that every opening reads: describing
        // the file and the reader calls verify them. The samples are verified only on request:
        // the reader calls still read damaged samples.
        kq3_file_info* info = nullptr;
        EXPECT_EQ(kq3_describe(path.c_str(), &info, &defect),
                  c.quick_sees_it ? KQ3_ERR_CHECKSUM : KQ3_OK);
        // When the describe fails info is null, which the free accepts, so both outcomes share
        // this line.
        kq3_free_file_info(info);
        char scratch[KQ3_READER_SCRATCH_SIZE];
        reader_test::ReadBack read;
        // Reading the header succeeds even in the rows that damage the header's checksum or its
        // trigger point. The refusal comes from _rdchannel, so a caller must not take the header
        // as verified before that call has succeeded.
        ASSERT_EQ(_rdheader(&read.header, path.c_str(), scratch), 0);
        // The count comes from the header, so the records can be sized only after _rdheader and
        // must be in place before _rdchannel fills them.
        read.records.assign(static_cast<size_t>(read.header.channel_count), ChannelRecord{});
        const int32_t table = _rdchannel(&read.header, read.records.data(), path.c_str(), scratch);
        if (c.quick_sees_it) {
            EXPECT_NE(table, 0);
            continue;
        }
        ASSERT_EQ(table, 0);
        // The output type is the caller's choice and is set after _rdchannel has filled the
        // records, before any samples are read.
        for (ChannelRecord& record : read.records) record.out_type = KQ3_OUT_FLOAT64;
        std::vector<double> values;
        EXPECT_EQ(reader_test::ReadData(path, read, 0, &values), 0);
    }
}

// Every single bit of a small file with checksums, flipped one at a time, the flag bit
// included: the full check finds each one (the flag protects itself, as a file whose flag is
// clear must hold no checksum), and none passes the reader calls with other table values.
TEST(CChecksums, EverySingleBitFlipIsCaughtByTheFullCheck) {
    reader_test::TempDir dir;
    const std::string path = dir.path("flipped.kq3");
    WriteSoundFile(path);
    const Bytes sound = reader_test::ReadBytes(path);
    reader_test::ReadBack expected;
    // The table of the undamaged file is the reference for whatever the reader calls still accept
    // below.
    reader_test::ReadTables(path, &expected);
    int missed = 0, table_changed = 0;
    // The file has 420 bytes, so 3360 damaged versions are written and checked one by one.
    for (size_t at = 0; at < sound.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes damaged = sound;
            damaged[at] = static_cast<unsigned char>(damaged[at] ^ (1u << bit));
            reader_test::WriteBytes(path, damaged);
            // No defect record is requested, as only the verdict matters; the failure message
            // names the byte and bit.
            if (kq3_check(path.c_str(), 0, nullptr) == KQ3_OK) {
                ++missed;
                ADD_FAILURE() << "byte " << at << " bit " << bit << " passed the check";
            }
            char scratch[KQ3_READER_SCRATCH_SIZE];
            reader_test::ReadBack read;
            // A refusal by either reader call is a good outcome, so the round ends there. What
            // remains are flips that the reader calls accept, such as those in the samples.
            if (_rdheader(&read.header, path.c_str(), scratch) != 0) continue;
            // The count may itself be the damaged field, so the records are sized from what this
            // header claims and not from the expected two.
            read.records.assign(static_cast<size_t>(read.header.channel_count), ChannelRecord{});
            if (_rdchannel(&read.header, read.records.data(), path.c_str(), scratch) != 0) continue;
            for (size_t i = 0; i < read.records.size(); ++i) {
                // The whole 48-byte name field is compared, including what follows a terminator,
                // and dt by its bits, so that even a NaN or a changed sign of zero is noticed.
                if (std::memcmp(read.records[i].name, expected.records[i].name, 48) != 0 ||
                    read.records[i].points != expected.records[i].points ||
                    std::memcmp(&read.records[i].dt, &expected.records[i].dt, 8) != 0) {
                    ++table_changed;
                }
            }
        }
    }
    EXPECT_EQ(missed, 0) << "of " << sound.size() * 8 << " flips";
    EXPECT_EQ(table_changed, 0);
}

TEST(CChecksums, FilesWithoutThemCheckAsBefore) {
    reader_test::TempDir dir;
    const std::string path = dir.path("plain.kq3");
    const double samples[] = {1.0, 2.0};
    const kq3_channel_input channel = {"A", "", 0.5, KQ3_STORED_FLOAT64, samples, 2};
    // The flag goes straight to the C writer, so the result does not depend on the test helper.
    ASSERT_EQ(kq3_write_file_ex(path.c_str(), "06-12-2006", "14:05:09", 1, &channel, 1,
                                KQ3_WRITE_NO_CHECKSUMS, nullptr, 0),
              KQ3_OK);
    Bytes bytes = reader_test::ReadBytes(path);
    kq3_file_info* info = nullptr;
    ASSERT_EQ(kq3_describe(path.c_str(), &info, nullptr), KQ3_OK);
    // Without checksums the flag bit and the stored sums are all zero, so a reader can tell a file
    // that has none from one whose sums are wrong.
    EXPECT_EQ(info->flags, 0u);
    EXPECT_EQ(info->header_checksum, 0u);
    EXPECT_EQ(info->channels[0].data_checksum, 0u);
    kq3_free_file_info(info);
    // Silent damage goes unnoticed where there is nothing to compare with.
    bytes.back() ^= 0x10;
    // The last byte belongs to the sample 2.0, stored as 0x4000000000000000. It turns from 0x40
    // into 0x50, which makes the sample 2 to the power of 257: still a valid double, and no header
    // or table field has changed.
    reader_test::WriteBytes(path, bytes);
    EXPECT_EQ(kq3_check(path.c_str(), 0, nullptr), KQ3_OK);
}

}  // namespace
