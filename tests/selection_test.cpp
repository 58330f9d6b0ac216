// Choosing channels by a name list, seen through LoadChnsByNames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loadkq/loadkq.h"
#include "support/kq3_files.h"
#include "support/test_env.h"

namespace {

using testenv::FileOf;
using testenv::Write;

struct SelectionCase {
    const char* list;
    std::vector<int> delivered;          // table indices, in delivery order
    std::vector<std::string> unmatched;  // pieces named in notices
};

class SelectionTest : public testenv::ScratchDirTest {
  protected:
    // Channels A, B, C, "a b", "A " (trailing space), "" (empty), A again.
    void SetUp() override {
        ScratchDirTest::SetUp();
        Write(Path("f.kq3"), FileOf({"A", "B", "C", "a b", "A ", "", "A"}, {1, 2, 3, 4, 5, 6, 7}));
    }

    void Check(const SelectionCase& c) {
        recorder.boxes.clear();
        std::vector<double> data(64, -1.0);
        std::vector<int32_t> points(16, -1);
        LoadResult result{};
        result.data = data.data();
        result.points = points.data();
        ASSERT_EQ(LoadChnsByNames(&result, c.list, Path("f.kq3").c_str()), 1) << c.list;
        EXPECT_EQ(result.channel_count, static_cast<int32_t>(c.delivered.size())) << c.list;
        size_t at = 0;
        for (size_t i = 0; i < c.delivered.size(); ++i) {
            const int channel = c.delivered[i];
            EXPECT_EQ(points[i], channel + 1) << c.list;
            EXPECT_EQ(data[at], 1000.0 * channel) << c.list;  // first sample of that channel
            at += static_cast<size_t>(channel + 1);
        }
        EXPECT_EQ(data[at], -1.0) << c.list;  // nothing written past the delivered channels
        std::vector<std::string> notices;
        for (const testenv::Box& box : recorder.boxes) {
            EXPECT_EQ(box.kind, 1);
            notices.push_back(box.text);
        }
        std::vector<std::string> expected;
        for (const std::string& name : c.unmatched) {
            expected.push_back("Failed to find Channel " + name + " !");
        }
        EXPECT_EQ(notices, expected) << c.list;
    }
};

TEST_F(SelectionTest, TableOfLists) {
    const SelectionCase cases[] = {
        {"A,C", {0, 2}, {}},
        {" C , A ", {2, 0}, {}},  // the list's order, trimmed
        {"A,A", {0, 0}, {}},      // delivered twice
        {"a", {}, {"a"}},         // case counts
        {"A,,B", {0, 5, 1}, {}},  // the empty piece matches the empty name
        {"", {5}, {}},
        {" \t\n", {5}, {}},
        {"A,", {0, 5}, {}},  // trailing comma
        {"a b", {3}, {}},    // inner white space kept
        {"\ta b\r", {3}, {}},
        {"A ", {0}, {}},  // trimmed to A, never "A "
        {"X,B,Y", {1}, {"X", "Y"}},
        {"C,B,A", {2, 1, 0}, {}},
    };
    for (const SelectionCase& c : cases) Check(c);
}

TEST_F(SelectionTest, FileWithoutChannelsMatchesNothing) {
    Write(Path("empty.kq3"), FileOf({}, {}));
    double data[1] = {-1.0};
    int32_t points[1] = {-1};
    LoadResult result{};
    result.data = data;
    result.points = points;
    ASSERT_EQ(LoadChnsByNames(&result, "A,B", Path("empty.kq3").c_str()), 1);
    EXPECT_EQ(result.channel_count, 0);
    EXPECT_EQ(result.max_points, 0);
    EXPECT_EQ(result.dt, 0.0);
    EXPECT_EQ(recorder.Count(1), 2u);
    EXPECT_EQ(points[0], -1);
}

}  // namespace
