// Calls made from inside a box, on the thread that shows it, as a window timer, a paint
// handler or the host's own handler makes them: each returns normally with what it gives
// anywhere else, and the call that showed the box goes on undisturbed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"
#include "support/kq3_files.h"
#include "support/test_env.h"

namespace {

using testenv::FileOf;

struct Loaded {
    unsigned char ok = 0;
    int32_t channel_count = -1;
    std::vector<double> data = std::vector<double>(256, -1.0);
    std::vector<int32_t> points = std::vector<int32_t>(8, -1);
    std::string names;
    bool operator==(const Loaded&) const = default;
};

Loaded LoadAll(const std::string& path) {
    Loaded l;
    LoadResult r{-1, -1, 0.0, l.data.data(), l.points.data()};
    char names[64] = "";
    l.ok = LoadAllChns(&r, names, path.c_str());
    l.channel_count = r.channel_count;
    l.names = names;
    return l;
}

Loaded LoadByNames(const std::string& path, const char* list) {
    Loaded l;
    LoadResult r{-1, -1, 0.0, l.data.data(), l.points.data()};
    l.ok = LoadChnsByNames(&r, list, path.c_str());
    l.channel_count = r.channel_count;
    return l;
}

// What the handler does inside each box: loads, reads the information, fails a call (which
// shows a box of its own, one level deeper) and records everything it got.
struct Inner {
    std::string good, other, missing;
    int depth = 0;
    int boxes = 0;
    std::vector<Loaded> loads;
    std::vector<int32_t> counts;
    std::vector<int32_t> codes;

    static void Handle(int, const char*, const char*, void* context) {
        auto* self = static_cast<Inner*>(context);
        ++self->boxes;
        if (self->depth >= 2) return;
        ++self->depth;
        self->loads.push_back(LoadAll(self->good));
        self->loads.push_back(LoadAll(self->other));
        FileInfo info{};
        std::vector<int32_t> points(8);
        info.points = points.data();
        get_kq_info(&info, self->missing.c_str());  // an error box inside the box
        self->counts.push_back(get_kq_info(&info, self->good.c_str()) ? info.channel_count : -1);
        kq_load load{};
        kq_error error{};
        self->codes.push_back(kq_load_all(&load, 0, self->missing.c_str(), &error));
        --self->depth;
    }
};

class ReentryTest : public testenv::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        testenv::Write(Path("abc.kq3"), FileOf({"A", "B", "C"}, {10, 20, 30}));
        testenv::Write(Path("xy.kq3"), FileOf({"X", "Y"}, {7, 5}));
        inner.good = Path("abc.kq3");
        inner.other = Path("xy.kq3");
        inner.missing = Path("missing.kq3");
    }
    void TearDown() override {
        kq_set_message_handler(nullptr, nullptr);
        ScratchDirTest::TearDown();
    }
    Inner inner;
};

TEST_F(ReentryTest, CallsFromInsideABoxReturnAndLeaveTheOuterCallAlone) {
    // What each call gives with no box open.
    const Loaded all = LoadAll(inner.good);
    const Loaded other = LoadAll(inner.other);
    const Loaded by_names = LoadByNames(inner.good, "C,nope,A");
    ASSERT_EQ(all.ok, 1);
    ASSERT_EQ(by_names.ok, 1);
    std::remove("recod.log");

    kq_set_message_handler(Inner::Handle, &inner);
    // A notice box in the middle of a load, between its table and its samples.
    EXPECT_EQ(LoadByNames(inner.good, "C,nope,A"), by_names);
    // An error box while the log's lock is held.
    EXPECT_EQ(LoadAll(inner.missing).ok, 0);
    kq_set_message_handler(nullptr, nullptr);

    // Two outer boxes, each with two loads and one nested level of the same.
    ASSERT_EQ(inner.loads.size(), 8u);
    for (size_t i = 0; i < inner.loads.size(); i += 2) {
        EXPECT_EQ(inner.loads[i], all) << i;
        EXPECT_EQ(inner.loads[i + 1], other) << i;
    }
    EXPECT_EQ(inner.counts, std::vector<int32_t>(4, 3));
    EXPECT_EQ(inner.codes, std::vector<int32_t>(4, KQ_E_CANNOT_READ));
    // Each of the two outer boxes, the error box of the failing call inside it, and that one's
    // own inner error box; the sized call hands its error to the program instead.
    EXPECT_EQ(inner.boxes, 2 * 3);
    const std::string header = "Failed to read file " + inner.missing + " header !";
    // Every failing legacy call added its line, whole, the outer one's included.
    for (const std::string& line : LogLines()) EXPECT_EQ(line, header);
}

}  // namespace
