// Memory that runs out is reported as memory at every headroom: forked children each load
// the 32767-channel file with their address space limited to what they use plus a headroom,
// walked in steps. Each call either succeeds or says it ran out of memory; none reports the
// file as unreadable. Not under the sanitizers, whose shadow memory an address-space limit
// would not leave room for.
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"
#include "support/kq3_files.h"
#include "support/test_env.h"

namespace {

class MemoryHeadroomTest : public testenv::ScratchDirTest {};

// Bytes of address space this process has mapped now.
size_t MappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long pages = 0;
    const int got = std::fscanf(statm, "%lu", &pages);
    std::fclose(statm);
    return got == 1 ? pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Exit codes of a child: 0 a call said memory ran out and none failed otherwise, 3 every call
// succeeded, 1 a call failed otherwise, 2 the limit could not be set.
int LoadWithHeadroom(const std::string& path, size_t headroom, std::vector<int32_t>& points,
                     std::vector<double>& data) {
    const size_t limit = MappedBytes() + headroom;
    const rlimit as{limit, limit};
    if (setrlimit(RLIMIT_AS, &as) != 0) return 2;
    const std::string memory = "Out of memory while reading file " + path + " !";
    kq_error error{};
    int status = 3;
    auto ran_out = [&] {
        if (status == 3) status = 0;
    };
    FileInfo info{};
    info.points = points.data();
    if (get_kq_info(&info, path.c_str()) == 0) {
        kq_file_info sized{};
        if (kq_get_file_info(&sized, nullptr, 0, nullptr, 0, path.c_str(), &error) != KQ_OK) {
            if (error.code == KQ_E_NO_MEMORY && error.message == memory) {
                ran_out();
            } else {
                std::fprintf(stderr, "headroom %zu: kq_get_file_info: %s\n", headroom,
                             error.message);
                status = 1;
            }
        }
    }
    kq_load load{};
    load.data = data.data();
    load.data_capacity = data.size();
    if (kq_load_all(&load, 0, path.c_str(), &error) != KQ_OK) {
        if (error.code == KQ_E_NO_MEMORY && error.message == memory) {
            ran_out();
        } else {
            std::fprintf(stderr, "headroom %zu: kq_load_all: %d %s\n", headroom, error.code,
                         error.message);
            status = 1;
        }
    }
    return status;
}

TEST_F(MemoryHeadroomTest, EveryHeadroomGivesSuccessOrOutOfMemory) {
    const std::string path = Path("wide.kq3");
    std::vector<std::string> names;
    for (int i = 0; i < 32767; ++i) names.push_back(std::string("c").append(std::to_string(i)));
    testenv::Write(path, testenv::FileOf(names, std::vector<int>(32767, 1)));
    std::vector<int32_t> points(32767);
    std::vector<double> data(32767);
    kq_set_log_file(nullptr);
    int succeeded = 0, ran_out = 0;
    for (size_t headroom = 256 * 1024; headroom <= 24u * 1024 * 1024; headroom += 512 * 1024) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(LoadWithHeadroom(path, headroom, points, data));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "headroom " << headroom;
        if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no address-space limit here";
        EXPECT_NE(WEXITSTATUS(status), 1) << "headroom " << headroom;
        if (WEXITSTATUS(status) == 0) ++ran_out;
        if (WEXITSTATUS(status) == 3) ++succeeded;
    }
    kq_set_log_file(KQ_DEFAULT_LOG_FILE);
    // The walk spans both: headrooms too small for the table and ones large enough.
    EXPECT_GT(ran_out, 0);
    EXPECT_GT(succeeded, 0);
    std::printf("headrooms: %d ran out of memory, %d loaded\n", ran_out, succeeded);
}

}  // namespace
#endif
