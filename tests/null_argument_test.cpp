// The fifteen exports given a null record or buffer where they need one: the call fails with
// its message (the log line and the box, as any failure), and nothing is written anywhere.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "loadkq/loadkq.h"
#include "support/kq3_files.h"
#include "support/test_env.h"

namespace {

// The base class supplies the scratch path and the recorder of message boxes, from which the test
// reads what a failing call told its user.
class NullArgumentTest : public testenv::ScratchDirTest {};

// One row is one call with a single null pointer and otherwise usable arguments, so the message
// can only be about that pointer.
struct NullCase {
    const char* label;
    // The text holds the call's own name too. The loop adds the common ending, so "getKqInfo: no
    // names buffer was given" is expected in the box as "getKqInfo: no names buffer was given (a
    // null pointer) !" and a newline.
    const char* message;                       // after "CALL: "
    // The exports signal failure in different ways, so each row maps its own to 0: a returned
    // status, a count left in a record, an emptied buffer or a special return value.
    std::function<int(const char* path)> run;  // 0: the call failed
};

TEST_F(NullArgumentTest, EachNeededPointerThatIsNullFailsTheCallWithItsMessage) {
    const std::string file = Path("abc.kq3");
    // The file is sound and holds the channel "A" that the rows ask for, so a failure comes from
    // the null pointer and not from the file.
    testenv::Write(file, testenv::FileOf({"A", "B", "C"}, {10, 20, 30}));
    // The size leaves room for a real load: 10 + 20 + 30 samples and a time channel of 30 points
    // need 90 of the 200 elements. The fill values here and in points show any write.
    std::vector<double> data(200, 0.25);
    std::vector<int32_t> points(8, -7);
    char names[64] = "untouched";
    // Builds a fresh record per call with the chosen pointers null; the remaining fields start at
    // zero.
    auto result = [&](bool with_data, bool with_points) {
        LoadResult r{};
        r.data = with_data ? data.data() : nullptr;
        r.points = with_points ? points.data() : nullptr;
        return r;
    };
    const NullCase cases[] = {
        {"get_kq_info, no record", "get_kq_info: no information record was given",
         [&](const char* p) { return static_cast<int>(get_kq_info(nullptr, p)); }},
        {"get_kq_info, no points", "get_kq_info: no points array was given",
         [&](const char* p) {
             // Value initialization leaves info.points null, which is the pointer this row is
             // about.
             FileInfo info{};
             return static_cast<int>(get_kq_info(&info, p));
         }},
        {"getKqInfo, no names", "getKqInfo: no names buffer was given",
         [&](const char* p) {
             // The outcome is read from the record. It starts at zero, so the row accepts a count
             // that was left alone as well as one set to 0.
             FileSummary summary{};
             getKqInfo(&summary, nullptr, p);
             return summary.channel_count;
         }},
        {"getKqInfo, no summary", "getKqInfo: no summary record was given",
         [&](const char* p) {
             // With no record to report in, failure shows in the names buffer: its first character
             // must have become the terminator. It still holds the 'u' of "untouched" here, as no
             // earlier row passes names, so the call itself has to empty it.
             getKqInfo(nullptr, names, p);
             return static_cast<int>(names[0]);
         }},
        {"getAllChnNames, no names", "getAllChnNames: no names buffer was given",
         [&](const char* p) {
             // The constant satisfies the outcome check, so this row is judged by its box and the
             // unchanged buffers alone.
             getAllChnNames(nullptr, p);
             return 0;
         }},
        {"LoadChnsByNames, no record", "LoadChnsByNames: no result record was given",
         [&](const char* p) { return static_cast<int>(LoadChnsByNames(nullptr, "A", p)); }},
        {"LoadChnsByNames, no data", "LoadChnsByNames: no data buffer was given",
         [&](const char* p) {
             LoadResult r = result(false, true);
             return static_cast<int>(LoadChnsByNames(&r, "A", p));
         }},
        {"LoadChnsByNames, no points", "LoadChnsByNames: no points array was given",
         [&](const char* p) {
             LoadResult r = result(true, false);
             return static_cast<int>(LoadChnsByNames(&r, "A", p));
         }},
        {"LoadChnsByNamesPlusTimeChn, no data",
         "LoadChnsByNamesPlusTimeChn: no data buffer was given",
         [&](const char* p) {
             LoadResult r = result(false, true);
             return static_cast<int>(LoadChnsByNamesPlusTimeChn(&r, "A", p));
         }},
        {"LoadAllChns, no names", "LoadAllChns: no names buffer was given",
         [&](const char* p) {
             LoadResult r = result(true, true);
             return static_cast<int>(LoadAllChns(&r, nullptr, p));
         }},
        {"LoadAllChns, no points", "LoadAllChns: no points array was given",
         [&](const char* p) {
             LoadResult r = result(true, false);
             return static_cast<int>(LoadAllChns(&r, names, p));
         }},
        {"LoadAllChnsPlusTimeChan, no record",
         "LoadAllChnsPlusTimeChan: no result record was given",
         [&](const char* p) {
             return static_cast<int>(LoadAllChnsPlusTimeChan(nullptr, names, p));
         }},
        {"LoadAllChns_1D, no data", "LoadAllChns_1D: no data buffer was given",
         [&](const char* p) {
             LoadSummary summary{};
             return static_cast<int>(LoadAllChns_1D(&summary, names, p, nullptr));
         }},
        {"LoadAllChns_1D, no summary", "LoadAllChns_1D: no summary record was given",
         [&](const char* p) {
             return static_cast<int>(LoadAllChns_1D(nullptr, names, p, data.data()));
         }},
        {"LoadIthChns, no name", "LoadIthChns: no name buffer was given",
         [&](const char* p) {
             LoadResult r = result(true, true);
             return static_cast<int>(LoadIthChns(&r, 1, nullptr, p));
         }},
        {"LoadIthChns, no data", "LoadIthChns: no data buffer was given",
         [&](const char* p) {
             LoadResult r = result(false, true);
             return static_cast<int>(LoadIthChns(&r, 1, names, p));
         }},
        {"LoadSomeChns, no data", "LoadSomeChns: no data buffer was given",
         [&](const char* p) {
             LoadResult r = result(false, true);
             // Channels 0 to 2 are the whole file, so the range gives no other reason to fail.
             return static_cast<int>(LoadSomeChns(&r, 0, 2, names, p));
         }},
        {"addStructByRef, no record", "addStructByRef: no record was given",
         [&](const char*) { return addStructByRef(nullptr) == 2.2 ? 0 : 1; }},
        {"string_test, no buffer", "string_test: no buffer was given",
         [&](const char*) {
             string_test(nullptr);
             return 0;
         }},
    };
    for (const NullCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Boxes of the previous row would otherwise be counted below, where exactly one box per
        // failing call is required.
        recorder.boxes.clear();
        EXPECT_EQ(c.run(file.c_str()), 0);
        // This must stop the test on a mismatch, because the next line reads boxes[0].
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, std::string(c.message) + " (a null pointer) !\n");
        // Both buffers are shared by the rows and compared whole after each one, so a stray write
        // is reported under the label of the call that made it.
        EXPECT_EQ(data, std::vector<double>(200, 0.25));
        EXPECT_EQ(points, std::vector<int32_t>(8, -7));
    }
    // Where null has a meaning it keeps it: a null name list is "".
    LoadResult r = result(true, true);
    recorder.boxes.clear();
    // An empty list selects no channel and still succeeds: the return is 1 with a channel count of
    // 0.
    EXPECT_EQ(LoadChnsByNames(&r, nullptr, file.c_str()), 1);
    EXPECT_EQ(r.channel_count, 0);
}

}  // namespace
