// Faults from outside on real files: allocations that fail part way through a call, a log file
// that cannot be written, a file that shrinks or is replaced between the reader calls of one
// opening, and a disk that fills up while the writer writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"
#include "support/failing_new.h"
#include "support/kq3_files.h"
#include "support/reader_hooks.h"
#include "support/test_env.h"

namespace {

using reader_hooks::Call;
using reader_hooks::When;
using testenv::FileOf;
using testenv::Write;

constexpr double kUnwritten = -12345.0;

struct Buffers {
    explicit Buffers(size_t values = 4096) : data(values, kUnwritten), points(64, -1) {
        result.data = data.data();
        result.points = points.data();
        result.channel_count = -1;
        result.max_points = -1;
        result.dt = -1.0;
        std::strcpy(names, "untouched");
    }
    std::vector<double> data;
    std::vector<int32_t> points;
    LoadResult result{};
    char names[256];
};

// One loading export on a file, through Buffers.
struct Export {
    const char* name;
    std::function<unsigned char(Buffers&, const char*)> run;
};

const std::vector<Export>& LoadingExports() {
    static const std::vector<Export> exports = {
        {"LoadChnsByNames",
         [](Buffers& b, const char* p) { return LoadChnsByNames(&b.result, "A,B,C", p); }},
        {"LoadChnsByNamesPlusTimeChn",
         [](Buffers& b, const char* p) {
             return LoadChnsByNamesPlusTimeChn(&b.result, "A,B,C", p);
         }},
        {"LoadAllChns",
         [](Buffers& b, const char* p) { return LoadAllChns(&b.result, b.names, p); }},
        {"LoadAllChnsPlusTimeChan",
         [](Buffers& b, const char* p) { return LoadAllChnsPlusTimeChan(&b.result, b.names, p); }},
        {"LoadAllChns_1D",
         [](Buffers& b, const char* p) {
             LoadSummary summary{-1, -1, -1.0};
             const unsigned char ok = LoadAllChns_1D(&summary, b.names, p, b.data.data());
             b.result.channel_count = summary.channel_count;
             b.result.max_points = summary.max_points;
             return ok;
         }},
        {"LoadIthChns",
         [](Buffers& b, const char* p) { return LoadIthChns(&b.result, 1, b.names, p); }},
        {"LoadSomeChns",
         [](Buffers& b, const char* p) { return LoadSomeChns(&b.result, 0, 2, b.names, p); }},
    };
    return exports;
}

std::vector<std::string> Temporaries(const std::filesystem::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) found.push_back(name);
    }
    return found;
}

class FaultTest : public testenv::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        Write(abc, FileOf({"A", "B", "C"}, {10, 20, 30}));
    }
    void TearDown() override {
        reader_hooks::Set({});
        reader_hooks::UseOpeningSteps(false);
        failing_new::FailFrom(0);
        ScratchDirTest::TearDown();
    }
    // Runs hook_action once, at the given point of the next opening.
    void At(Call call, When when, int data_call, std::function<void()> action) {
        reader_hooks::Set([=, done = false](Call c, When w, int d) mutable {
            if (done || c != call || w != when || (c == Call::data && d != data_call)) return;
            done = true;
            action();
        });
    }
    std::string OutOfMemory(const std::string& path) const {
        return "Out of memory while reading file " + path + " !";
    }
    const std::string abc = Path("abc.kq3");
};

// An allocation that fails is reported as out of memory; the caller's record and names are
// left alone, and the library works again at once.
TEST_F(FaultTest, FailedAllocationsAreReportedAndLeaveTheCallerAlone) {
    std::vector<std::string> many_names;
    for (int i = 0; i < 3000; ++i) many_names.push_back(std::string("c").append(std::to_string(i)));
    Write(Path("wide.kq3"), FileOf(many_names, std::vector<int>(many_names.size(), 1)));
    Write(Path("tall.kq3"), FileOf({"A", "B"}, {4, 200000}));

    // The channel table of 3000 records (312 000 bytes), allocated after the header is read.
    At(Call::header, When::after, 0, [] { failing_new::FailFrom(100000); });
    FileInfo info{};
    info.channel_count = 77;
    EXPECT_EQ(get_kq_info(&info, Path("wide.kq3").c_str()), 0);
    failing_new::FailFrom(0);
    EXPECT_EQ(info.channel_count, 77);

    // The flat load reads straight into the caller's buffer: no allocation the size of a
    // channel is made, so it still succeeds when such allocations would fail.
    At(Call::channels, When::after, 0, [] { failing_new::FailFrom(1 << 20); });
    Buffers tall(200010);
    LoadSummary summary{-1, -1, -1.0};
    EXPECT_EQ(LoadAllChns_1D(&summary, tall.names, Path("tall.kq3").c_str(), tall.data.data()), 1);
    failing_new::FailFrom(0);
    EXPECT_EQ(summary.channel_count, 2);
    EXPECT_STREQ(tall.names, "A,B");

    EXPECT_EQ(LogLines(), (std::vector<std::string>{OutOfMemory(Path("wide.kq3"))}));
    EXPECT_EQ(recorder.Count(KQ_MESSAGE_ERROR), 1u);

    reader_hooks::Set({});
    std::vector<int32_t> points(3000);
    info.points = points.data();
    EXPECT_EQ(get_kq_info(&info, Path("wide.kq3").c_str()), 1);
    EXPECT_EQ(info.channel_count, 3000);
    EXPECT_EQ(LoadAllChns_1D(&summary, tall.names, Path("tall.kq3").c_str(), tall.data.data()), 1);
    EXPECT_EQ(tall.data[4 + 199999], 1000.0 + 199999);
}

// Each allocation of each export fails in turn, from the first to the last: the call fails as
// out of memory with the caller's record and names untouched, and the next call works.
TEST_F(FaultTest, EveryAllocationOfEveryExportMayFail) {
    const std::set<std::string> allowed = {
        OutOfMemory(abc),
        "Failed to read file " + abc + " header !",
        "Failed to read file " + abc + " channels' info !",
        "Failed to load 0th channel 'A' data !",
        "Failed to load 1th channel 'B' data !",
        "Failed to load 2th channel 'C' data !",
    };
    std::map<std::string, int> messages;
    int injected = 0;
    for (const Export& e : LoadingExports()) {
        Buffers expected;
        ASSERT_EQ(e.run(expected, abc.c_str()), 1) << e.name;
        for (long n = 0;; ++n) {
            ASSERT_LT(n, 1000) << e.name;
            std::remove("recod.log");
            Buffers b;
            failing_new::FailNth(n);
            const unsigned char ok = e.run(b, abc.c_str());
            const bool reached = !failing_new::Pending();
            failing_new::FailNth(-1);
            if (!reached) {
                // Every allocation of the call has had its turn.
                ASSERT_EQ(ok, 1) << e.name;
                EXPECT_EQ(b.data, expected.data) << e.name;
                break;
            }
            ++injected;
            EXPECT_EQ(ok, 0) << e.name << ", allocation " << n;
            EXPECT_EQ(b.result.channel_count, -1) << e.name << ", allocation " << n;
            EXPECT_EQ(b.result.max_points, -1) << e.name << ", allocation " << n;
            EXPECT_STREQ(b.names, "untouched") << e.name << ", allocation " << n;
            // The library's own allocations fail as out of memory; the reader's make its call
            // fail, which the library reports as the read that failed.
            const std::vector<std::string> lines = LogLines();
            ASSERT_EQ(lines.size(), 1u) << e.name << ", allocation " << n;
            EXPECT_TRUE(allowed.count(lines[0]) == 1) << lines[0];
            ++messages[lines[0]];
        }
    }
    EXPECT_GT(messages[OutOfMemory(abc)], 0);
    std::printf("allocation failures injected: %d\n", injected);
    for (const auto& [line, count] : messages) std::printf("  %5d x %s\n", count, line.c_str());
}

// The sized calls of loadkq_ext.h, each allocation failing in turn: KQ_E_NO_MEMORY in the
// result and in the error record, the out-of-memory line in the log, channel_count not
// written; the call after works.
TEST_F(FaultTest, EveryAllocationOfTheSizedCallsMayFail) {
    struct SizedCall {
        const char* name;
        std::function<int32_t(kq_load&, kq_error&)> run;
    };
    const std::string path = abc;
    const SizedCall calls[] = {
        {"kq_get_file_info",
         [&](kq_load& load, kq_error& error) {
             kq_file_info info{};
             info.channel_count = -1;
             int32_t points[8];
             char names[64];
             const int32_t code =
                 kq_get_file_info(&info, points, 8, names, sizeof names, path.c_str(), &error);
             load.channel_count = info.channel_count;
             return code;
         }},
        {"kq_load_names",
         [&](kq_load& load, kq_error& error) {
             return kq_load_names(&load, "C, A", KQ_WITH_TIME, path.c_str(), &error);
         }},
        {"kq_load_all",
         [&](kq_load& load, kq_error& error) {
             return kq_load_all(&load, KQ_WITH_TIME, path.c_str(), &error);
         }},
        {"kq_load_index",
         [&](kq_load& load, kq_error& error) {
             return kq_load_index(&load, 1, 0, path.c_str(), &error);
         }},
        {"kq_load_range",
         [&](kq_load& load, kq_error& error) {
             return kq_load_range(&load, 0, 2, 0, path.c_str(), &error);
         }},
    };
    int injected = 0;
    std::map<int32_t, int> codes;
    for (const SizedCall& call : calls) {
        for (long n = 0;; ++n) {
            ASSERT_LT(n, 1000) << call.name;
            std::remove("recod.log");
            std::vector<double> data(256, kUnwritten);
            std::vector<int32_t> points(8, -1);
            char names[64] = "untouched";
            kq_load load{};
            load.data = data.data();
            load.data_capacity = data.size();
            load.points = points.data();
            load.points_capacity = points.size();
            load.names = names;
            load.names_capacity = sizeof names;
            load.channel_count = -1;
            kq_error error{};
            failing_new::FailNth(n);
            const int32_t code = call.run(load, error);
            const bool reached = !failing_new::Pending();
            failing_new::FailNth(-1);
            if (!reached) {
                EXPECT_EQ(code, KQ_OK) << call.name << ": " << error.message;
                break;
            }
            ++injected;
            // The library's own allocations give KQ_E_NO_MEMORY; the reader's make its call
            // fail, which the library reports as the read that failed.
            const std::string at =
                std::string(call.name) + std::string(", allocation ").append(std::to_string(n));
            EXPECT_EQ(error.code, code) << at;
            EXPECT_EQ(load.channel_count, -1) << at;
            EXPECT_STREQ(names, "untouched") << at;
            const std::vector<std::string> lines = LogLines();
            ASSERT_EQ(lines.size(), 1u) << at;
            EXPECT_EQ(error.message, lines[0]) << at;
            if (code == KQ_E_NO_MEMORY) {
                EXPECT_EQ(lines[0], OutOfMemory(abc)) << at;
            } else {
                EXPECT_TRUE(code == KQ_E_CANNOT_READ || code == KQ_E_READ_FAILED) << at;
                EXPECT_EQ(lines[0].rfind("Failed to ", 0), 0u) << at;
            }
            ++codes[code];
        }
    }
    EXPECT_EQ(recorder.boxes.size(), 0u);
    EXPECT_GT(codes[KQ_E_NO_MEMORY], 0);
    std::printf("allocation failures injected into the sized calls: %d\n", injected);
    for (const auto& [code, count] : codes) std::printf("  %5d x %s\n", count, kq_strerror(code));
}

// The time channel is written straight into the caller's buffer: it needs no memory.
TEST_F(FaultTest, TheTimeChannelNeedsNoMemoryOfItsOwn) {
    Write(Path("tall.kq3"), FileOf({"A", "B"}, {10, 100000}));
    At(Call::data, When::after, 0, [] { failing_new::FailFrom(1); });
    Buffers b(100020);
    const unsigned char ok = LoadChnsByNamesPlusTimeChn(&b.result, "A", Path("tall.kq3").c_str());
    failing_new::FailFrom(0);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(b.result.channel_count, 2);
    EXPECT_EQ(b.data[9], 9.0);
    for (int i = 0; i < 100000; i += 9999) EXPECT_EQ(b.data[10 + i], i * 0.5);
    EXPECT_EQ(b.data[10 + 99999], 99999 * 0.5);
    EXPECT_EQ(b.data[10 + 100000], kUnwritten);
}

// Each allocation of the writer fails in turn: the writer fails with a clear reason and the
// old file whole, or (for what comes after the rename) succeeds with the new file whole; no
// temporary file is left either way.
TEST_F(FaultTest, WriterOutOfMemoryKeepsTheOldFile) {
    const kq3::FileData data = FileOf({"A", "B"}, {300000, 7});
    Write(Path("new.kq3"), data);
    const std::string new_bytes = testenv::ReadAll(Path("new.kq3"));
    const std::string target = Path("target.kq3");
    Write(target, FileOf({"old"}, {5}));
    const std::string old_bytes = testenv::ReadAll(target);
    int failed = 0;
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 1000);
        std::string error;
        failing_new::FailNth(n);
        const bool written = kq3::WriteFile(target, data, &error);
        const bool reached = !failing_new::Pending();
        failing_new::FailNth(-1);
        EXPECT_TRUE(Temporaries(dir).empty()) << n;
        if (!reached) {
            EXPECT_TRUE(written) << error;
            break;
        }
        if (written) {
            EXPECT_TRUE(testenv::ReadAll(target) == new_bytes) << n;
            Write(target, FileOf({"old"}, {5}));
            continue;
        }
        ++failed;
        EXPECT_EQ(error, "out of memory") << n;
        EXPECT_TRUE(testenv::ReadAll(target) == old_bytes) << n;
    }
    EXPECT_GT(failed, 0);
    std::printf("writer allocations failed in turn: %d\n", failed);
}

// A file-size limit stands for a disk that fills up half way through the new file.
TEST_F(FaultTest, WriterOnAFullDiskKeepsTheOldFile) {
    const std::string target = Path("target.kq3");
    Write(target, FileOf({"old"}, {5}));
    const std::string old_bytes = testenv::ReadAll(target);
    const kq3::FileData data = FileOf({"A", "B"}, {100000, 7});

    struct sigaction ignore {
    }, previous_action{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous_action), 0);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string error;
    const bool written = kq3::WriteFile(target, data, &error);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
    sigaction(SIGXFSZ, &previous_action, nullptr);

    EXPECT_FALSE(written);
    EXPECT_EQ(error.rfind("cannot write " + target + ".tmp", 0), 0u) << error;
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    EXPECT_TRUE(testenv::ReadAll(target) == old_bytes);
    EXPECT_TRUE(Temporaries(dir).empty());
}

// The log cannot take the line: the call still returns and the box still shows the message.
TEST_F(FaultTest, LogOnAFullDiskStillShowsTheBox) {
    struct sigaction ignore {
    }, previous_action{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous_action), 0);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    FileInfo info{};
    const unsigned char ok = get_kq_info(&info, "missing.kq3");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
    sigaction(SIGXFSZ, &previous_action, nullptr);

    EXPECT_EQ(ok, 0);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, "Failed to read file missing.kq3 header !\n");
    EXPECT_TRUE(LogLines().empty());
}

int boxes_in_child = 0;
void CountBox(int, const char*, const char*, void*) {
    ++boxes_in_child;
}

// A directory the process may not write in. Root may write anywhere, so when run as root the
// check runs in a child that has given up root for the "nobody" user first.
TEST_F(FaultTest, LogInAReadOnlyDirectoryStillShowsTheBox) {
    const std::filesystem::path locked = dir / "locked";
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(
        locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                    std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    std::filesystem::permissions(dir, std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes: 0 passed, 2 the line was written, 3 the box did not show, 4 the call
        // did not fail, 5 not unprivileged, 6 cannot enter the directory.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(5);
        if (chdir(locked.c_str()) != 0) _exit(6);
        kq_set_message_handler(CountBox, nullptr);
        FileInfo info{};
        if (get_kq_info(&info, "missing.kq3") != 0) _exit(4);
        if (boxes_in_child != 1) _exit(3);
        _exit(access("recod.log", F_OK) == 0 ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 5) GTEST_SKIP() << "cannot become an unprivileged user here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(locked / "recod.log"));
}

// Between _rdheader and _rdchannel, or between two _rddata calls, the file loses its end:
// the call fails, saying that the file changed.
TEST_F(FaultTest, AFileThatShrinksMidOpeningFailsTheCall) {
    const std::string header_failure = "File " + abc + " changed while being read !";
    At(Call::header, When::after, 0, [this] { std::filesystem::resize_file(abc, 64 + 128); });
    FileInfo info{};
    info.channel_count = 77;
    EXPECT_EQ(get_kq_info(&info, abc.c_str()), 0);
    EXPECT_EQ(info.channel_count, 77);
    EXPECT_EQ(LogLines(), std::vector<std::string>{header_failure});

    for (const Export& e : LoadingExports()) {
        std::remove("recod.log");
        Write(abc, FileOf({"A", "B", "C"}, {10, 20, 30}));
        // Before the read of B (the first read of LoadIthChns), cut into B's samples.
        const int b_read = std::string(e.name) == "LoadIthChns" ? 0 : 1;
        At(Call::data, When::before, b_read,
           [this] { std::filesystem::resize_file(abc, 64 + 3 * 128 + 10 * 8 + 5 * 8); });
        Buffers b;
        EXPECT_EQ(e.run(b, abc.c_str()), 0) << e.name;
        EXPECT_EQ(b.result.channel_count, -1) << e.name;
        EXPECT_STREQ(b.names, "untouched") << e.name;
        EXPECT_EQ(LogLines(),
                  std::vector<std::string>{"File " + abc + " changed while being read !"})
            << e.name;
    }
}

// Between the reader calls of one opening the path is renamed onto from a file of the same
// shape but other values, as a writer replaces a file. No call may mix the two files: each
// fails, saying that the file changed.
TEST_F(FaultTest, AFileReplacedMidOpeningNeverGivesMixedData) {
    const kq3::FileData old_data = FileOf({"A", "B", "C"}, {10, 20, 30});
    kq3::FileData new_data = old_data;
    for (auto& channel : new_data.channels) {
        for (double& v : channel.samples) v = -v - 1;
    }
    const std::string replacement = Path("replacement.kq3");
    const std::string table_failure = "File " + abc + " changed while being read !";

    At(Call::header, When::after, 0, [&] {
        Write(replacement, new_data);
        std::filesystem::rename(replacement, abc);
    });
    int32_t points[3] = {-1, -1, -1};
    FileInfo info{};
    info.channel_count = 77;
    info.points = points;
    EXPECT_EQ(get_kq_info(&info, abc.c_str()), 0);
    EXPECT_EQ(info.channel_count, 77);
    EXPECT_EQ(LogLines(), std::vector<std::string>{table_failure});

    for (const Export& e : LoadingExports()) {
        Write(abc, old_data);
        Buffers expected;
        ASSERT_EQ(e.run(expected, abc.c_str()), 1) << e.name;
        std::remove("recod.log");
        // After the first read of the call (before it, for the one read of LoadIthChns).
        const bool single = std::string(e.name) == "LoadIthChns";
        At(Call::data, single ? When::before : When::after, 0, [&] {
            Write(replacement, new_data);
            std::filesystem::rename(replacement, abc);
        });
        Buffers b;
        const unsigned char ok = e.run(b, abc.c_str());
        EXPECT_EQ(ok, 0) << e.name;
        EXPECT_EQ(b.result.channel_count, -1) << e.name;
        EXPECT_STREQ(b.names, "untouched") << e.name;
        EXPECT_EQ(LogLines(),
                  std::vector<std::string>{"File " + abc + " changed while being read !"})
            << e.name;
    }
}

// With the opening steps the reader keeps the file it opened for the whole call and proves
// the samples once, when the opening ends. A file replaced by rename (the kept file loses its
// name) or rewritten in place with its own bytes after the call's last read is caught there:
// the call fails, saying that the file changed.
TEST_F(FaultTest, AKeptFileChangedAfterTheLastReadFailsTheCall) {
    reader_hooks::UseOpeningSteps(true);
    const kq3::FileData data = FileOf({"A", "B", "C"}, {10, 20, 30});
    const std::string replacement = Path("replacement.kq3");
    const std::map<std::string, std::function<void()>> changes = {
        {"replaced",
         [&] {
             Write(replacement, data);
             std::filesystem::rename(replacement, abc);
         }},
        {"rewritten in place",
         [&] {
             const std::string bytes = testenv::ReadAll(abc);
             std::FILE* f = std::fopen(abc.c_str(), "r+b");
             ASSERT_NE(f, nullptr);
             ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
             std::fclose(f);
         }},
    };
    for (const auto& [how, change] : changes) {
        for (const Export& e : LoadingExports()) {
            Write(abc, data);
            Buffers whole;
            ASSERT_EQ(e.run(whole, abc.c_str()), 1) << e.name;
            std::remove("recod.log");
            const int last_read = std::string(e.name) == "LoadIthChns" ? 0 : 2;
            At(Call::data, When::after, last_read, change);
            Buffers b;
            EXPECT_EQ(e.run(b, abc.c_str()), 0) << e.name << ", " << how;
            EXPECT_EQ(LogLines(),
                      std::vector<std::string>{"File " + abc + " changed while being read !"})
                << e.name << ", " << how;
        }
    }
}

}  // namespace
