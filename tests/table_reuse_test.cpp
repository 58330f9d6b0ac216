// A table read again on the same thread: the records of an unchanged table are reused, and any
// change of its bytes, however small, is read as the new table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loadkq/loadkq.h"
#include "support/kq3_files.h"
#include "support/test_env.h"

namespace {

using testenv::FileOf;

class TableReuseTest : public testenv::ScratchDirTest {
  protected:
    std::string Names(const std::string& path) {
        char names[256] = "untouched";
        getAllChnNames(names, path.c_str());
        return names;
    }
    std::vector<int32_t> Points(const std::string& path) {
        std::vector<int32_t> points(8, -1);
        FileInfo info{};
        info.points = points.data();
        if (!get_kq_info(&info, path.c_str())) return {};
        points.resize(static_cast<size_t>(info.channel_count));
        return points;
    }
    // Loads channel index of path; its first sample, or NaN on failure.
    double FirstSample(const std::string& path, int32_t index) {
        std::vector<double> data(64, -1.0);
        int32_t points[1] = {-1};
        LoadResult r{-1, -1, 0.0, data.data(), points};
        char name[64];
        return LoadIthChns(&r, index, name, path.c_str()) ? data[0] : -1.0;
    }
};

TEST_F(TableReuseTest, EveryChangeOfTheTableIsSeen) {
    const std::string path = Path("t.kq3");
    struct Version {
        std::vector<std::string> names;
        std::vector<int> counts;
    };
    // Same count of channels throughout, so that only the bytes tell the tables apart.
    const Version versions[] = {
        {{"A", "B", "C"}, {10, 20, 30}}, {{"A", "X", "C"}, {10, 20, 30}},  // one byte of one name
        {{"A", "X", "C"}, {10, 21, 30}},  // one count, and so the places of the samples
        {{"A", "X", "C"}, {10, 21, 30}},  // the same again
        {{"A", "B", "C"}, {10, 20, 30}},  // back to the first
    };
    for (const Version& v : versions) {
        kq3::FileData data = FileOf(v.names, v.counts);
        testenv::Write(path, data);
        std::string joined;
        for (const std::string& n : v.names) joined += (joined.empty() ? "" : ",") + n;
        EXPECT_EQ(Names(path), joined);
        EXPECT_EQ(Points(path), std::vector<int32_t>(v.counts.begin(), v.counts.end()));
        EXPECT_EQ(FirstSample(path, 2), data.channels[2].samples[0]) << joined;
    }
    // Another file with the same table bytes is read as what it is.
    const std::string other = Path("other.kq3");
    testenv::Write(other, FileOf({"A", "B", "C"}, {10, 20, 30}));
    EXPECT_EQ(Names(other), "A,B,C");
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace
