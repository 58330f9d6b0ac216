// The libkq3 file handle beside its limits, in one process, round after round: opening and
// describing a file of 32767 channels against one read of its table; ranged reads of k
// samples against a pread of the same bytes into the same buffer (float64) and against this
// program's own best conversion kernel (int16), with what they cost beyond it; and whole
// channels. The program writes its own files, so they sit in the page cache. Timings are
// never asserted here.
//
// Usage: bench_handle [--mib N] [--rounds N]
//   --mib: the float64 channel in MiB (default 256; the int16 channel has as many samples);
//   --rounds: default 7.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_files.h"
#include "bench_rows.h"
#include "conversion_kernels.h"
#include "kq3/kq3.h"
#include "limit_reads.h"

namespace {

using bench::Block;
using bench::Row;

using bench::Die;
using bench::OpenOrDie;
using bench::PreadAll;

// Opens path with the given flags or ends the program with the library's message. The caller owns
// the handle and closes it with kq3_close.
kq3_file* OpenHandle(const std::string& path, uint32_t flags) {
    kq3_file* file = nullptr;
    kq3_defect defect;
    if (kq3_open(path.c_str(), flags, &file, &defect) != KQ3_OK) {
        Die(path + ": " + defect.message);
    }
    return file;
}

// Reads count values of channel 0 from first on, where first counts from 0, into dest, which must
// have room for count doubles.
void ReadOrDie(const kq3_file* file, int64_t first, int64_t count, double* dest) {
    kq3_defect defect;
    if (kq3_read_values(file, 0, first, count, dest, &defect) != KQ3_OK) {
        Die(std::string("kq3_read_values: ") + defect.message);
    }
}

// The kernel this program carries on k samples of a channel: chunked reads into an aligned
// buffer and a vector conversion, as the library's own path does.
void KernelRange(int fd, uint64_t at, size_t count, double scale, double offset,
                 unsigned char* chunk, double* dest, bool streaming) {
    // Must not exceed the chunk block that main allocates, which has the same 256 KiB.
    constexpr size_t kChunk = 256 * 1024;
    for (size_t done = 0; done < count;) {
        // Half the chunk's bytes is its capacity in int16 samples, 131072. A count of 300000 takes
        // rounds of 131072, 131072 and 37856 samples.
        const size_t n = std::min(kChunk / 2, count - done);
        // Two stored bytes a sample give the file offset, while dest advances by whole doubles.
        PreadAll(fd, chunk, n * 2, at + done * 2);
        bench::Convert(bench::Stored::int16, chunk, n, scale, offset, dest + done, streaming);
        done += n;
    }
    // Streaming stores are weakly ordered. One fence after the last chunk covers them all and
    // keeps its cost inside the timed call.
    if (streaming) bench::Fence();
}

// Labels a sample count in the largest binary unit that divides it: 4194304 gives "4 Mi", 16384
// gives "16 Ki" and 64 stays "64". Mi is tried first because its multiples also divide by 1024.
std::string CountText(size_t k) {
    if (k >= (1u << 20) && k % (1u << 20) == 0) return std::to_string(k >> 20) + " Mi";
    if (k >= 1024 && k % 1024 == 0) return std::to_string(k >> 10) + " Ki";
    return std::to_string(k);
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = 256;
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option without its value fails this test and ends at the usage message.
        if (arg == "--mib" && i + 1 < argc) {
            mib = static_cast<size_t>(std::atol(argv[++i]));
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--markdown") {
            // The table is markdown anyway; taken for bench/run's common options.
        } else {
            Die("usage: bench_handle [--mib N] [--rounds N]");
        }
    }
    // Text that is not a number parses as 0 and is turned away here too.
    if (mib == 0 || rounds < 1) Die("--mib and --rounds must be positive");
    bench::ScratchDir dir;
    // The default 256 MiB gives 33554432 samples. The int16 channel has the same number, so one
    // destination block fits both.
    const size_t points = (mib << 20) / sizeof(double);
    std::fprintf(stderr, "writing files: one channel of %zu samples, float64 and int16 ...\n",
                 points);
    const std::string f64 = dir.File("float64.kq3"), i16 = dir.File("int16.kq3"),
                      most = dir.File("32767.kq3");
    {
        kq3::FileData data = bench::UniformFile(1, points);
        bench::WriteOrDie(f64, data);
        // The same data is written again with its only channel replaced, so both files agree in
        // sample count and differ in stored type.
        data.channels[0] = bench::Channel("Chn0", points, kq3::StoredType::int16);
        bench::WriteOrDie(i16, data);
    }
    bench::WriteOrDie(most, bench::UniformFile(32767, 1));

    kq3_file* h64 = OpenHandle(f64, 0);
    kq3_file* h16 = OpenHandle(i16, 0);
    // A second handle on the float64 file, so that its row and the plain one read the same bytes
    // and differ only in the open flag.
    kq3_file* h64_verify = OpenHandle(f64, KQ3_OPEN_VERIFY_DATA);
    // The copies supply the file offsets, scale and offset that the limit rows need to read the
    // samples without the library.
    const kq3_channel_info c64 = kq3_file_description(h64)->channels[0];
    const kq3_channel_info c16 = kq3_file_description(h16)->channels[0];
    const int fd64 = OpenOrDie(f64), fd16 = OpenOrDie(i16);
    const uint64_t table_offset = kq3_file_description(h64)->table_offset;  // 64 in every file

    // One destination for every row, page-aligned and touched, so limit and handle write the
    // same buffer.
    Block dest(points * sizeof(double));
    Block chunk(256 * 1024);
    // One table entry takes 128 bytes, so this holds exactly the 4194176 bytes that the table row
    // reads.
    Block table(32767 * 128);

    std::vector<Row> rows;
    // Returns the new row's index. Later rows name their limit, or the rows they are computed
    // from, by that index, so a row must be added after those it refers to and the order of rows
    // must not change.
    auto add = [&](Row row) {
        rows.push_back(std::move(row));
        return static_cast<int>(rows.size() - 1);
    };

    // Opening: the table of 32767 entries, once.
    const int table_row =
        add({"32767 channels", "open+fstat+pread of the table+close (limit)", [&] {
                 const int fd = OpenOrDie(most);
                 struct stat status {};
                 ::fstat(fd, &status);
                 PreadAll(fd, table.data.get(), 32767 * 128, table_offset);
                 ::close(fd);
             }});
    // Builds the timed function for one set of open flags. That function runs only after this call
    // has returned, so it keeps flags by value and the rest by reference to main's variables.
    auto open_describe = [&](uint32_t flags) {
        return [&, flags] {
            kq3_file* file = OpenHandle(most, flags);
            const kq3_file_info* info = kq3_file_description(file);
            // Checks that each timed open really delivered the full table.
            if (info->channel_count != 32767) Die("wrong channel count");
            kq3_close(file);
        };
    };
    add({"32767 channels", "kq3_open (KQ3_OPEN_NO_VERIFY) + kq3_file_description + kq3_close",
         open_describe(KQ3_OPEN_NO_VERIFY), 0, table_row, 1 / 1.5});
    add({"32767 channels", "kq3_open verifying header and table checksums", open_describe(0), 0,
         table_row});
    add({"32767 channels", "kq3_describe + kq3_free_file_info",
         [&] {
             kq3_file_info* info = nullptr;
             // Goes from the path straight to a file description with no handle in between. No
             // defect is passed, so a failure is reported by the call's name alone.
             if (kq3_describe(most.c_str(), &info, nullptr) != KQ3_OK) Die("kq3_describe");
             kq3_free_file_info(info);
         },
         0, table_row});

    // Ranged reads of k samples from a third into the channel.
    const size_t first = points / 3;
    std::vector<size_t> ks = {1, 64, 1024, 16384, 65536, 262144, 1u << 20, 1u << 22};
    // Drops ranges that would run past the end of the channel. With --mib 1 there are 131072
    // samples and first is 43690, so 65536 still fits and 262144 goes.
    ks.erase(std::remove_if(ks.begin(), ks.end(), [&](size_t k) { return first + k > points; }),
             ks.end());
    // The timed functions run after this loop has ended, so they capture k by value; first, dest
    // and the handles live in main and are captured by reference.
    for (const size_t k : ks) {
        const std::string group = "float64, " + CountText(k) + " samples";
        const double bytes = static_cast<double>(k * sizeof(double));
        const int pread_row = add(
            {group, "pread of the same bytes (limit)",
             [&, k] { PreadAll(fd64, dest.At(0), k * 8, c64.data_offset + first * 8); }, bytes});
        const int read_row = add({group, "kq3_read_values",
                                  [&, k] {
                                      ReadOrDie(h64, static_cast<int64_t>(first),
                                                static_cast<int64_t>(k), dest.At(0));
                                  },
                                  bytes, pread_row, k >= 65536 ? 1 / 1.2 : 0});
        // Has no function to time: its figure comes from the two rows named in minus, the
        // library's read less the plain pread.
        Row beyond{group, "kq3_read_values beyond pread", nullptr};
        beyond.minus = {read_row, pread_row};
        add(beyond);
    }
    for (const size_t k : ks) {
        const std::string group = "int16, " + CountText(k) + " samples";
        // Counts the doubles delivered, 8 bytes a sample, and not the 2 stored bytes, so the int16
        // figures compare with the float64 ones.
        const double bytes = static_cast<double>(k * sizeof(double));
        // Skips first samples of 2 bytes each. It is captured by value below, since it ends with
        // this pass of the loop.
        const uint64_t at = c16.data_offset + first * 2;
        const int cached = add({group, "kernel, cached stores",
                                [&, k, at] {
                                    KernelRange(fd16, at, k, c16.scale, c16.offset,
                                                chunk.data.get(), dest.At(0), false);
                                },
                                bytes});
        const int streamed = add({group, "kernel, streaming stores",
                                  [&, k, at] {
                                      KernelRange(fd16, at, k, c16.scale, c16.offset,
                                                  chunk.data.get(), dest.At(0), true);
                                  },
                                  bytes});
        Row best_row{group, "best kernel (limit)", nullptr, bytes};
        // The limit is the better of the two store kinds, as either may win depending on the size
        // of the range.
        best_row.best_of = {cached, streamed};
        const int best = add(best_row);
        const int read_row =
            add({group, "kq3_read_values",
                 [&, k] {
                     kq3_defect defect;
                     if (kq3_read_values(h16, 0, static_cast<int64_t>(first),
                                         static_cast<int64_t>(k), dest.At(0), &defect) != KQ3_OK) {
                         Die(defect.message);
                     }
                 },
                 bytes, best, 1 / 1.2});
        // Takes the combined best row as its second term, so what remains is the library's time
        // over the faster kernel.
        Row beyond{group, "kq3_read_values beyond the best kernel", nullptr};
        beyond.minus = {read_row, best};
        add(beyond);
    }

    // Whole channels.
    {
        // The same comparison from sample 0 to the end, which fills dest completely; there is no
        // row for the difference here.
        const std::string group = "float64, whole channel";
        const double bytes = static_cast<double>(points * sizeof(double));
        const int pread_row =
            add({group, "pread of the channel (limit)",
                 [&] { PreadAll(fd64, dest.At(0), points * 8, c64.data_offset); }, bytes});
        add({group, "kq3_read_values",
             [&] { ReadOrDie(h64, 0, static_cast<int64_t>(points), dest.At(0)); }, bytes, pread_row,
             0.95});
        // Uses the handle opened for verifying and the same pread limit, so the gap to the row
        // above is the price of the checksums.
        add({group, "kq3_read_values with KQ3_OPEN_VERIFY_DATA (CRC-32C as it reads)",
             [&] { ReadOrDie(h64_verify, 0, static_cast<int64_t>(points), dest.At(0)); }, bytes,
             pread_row});
    }
    {
        const std::string group = "int16, whole channel";
        const double bytes = static_cast<double>(points * sizeof(double));
        const int cached = add({group, "kernel, cached stores",
                                [&] {
                                    // Starts at the channel's own data offset and passes through
                                    // the same 256 KiB chunk, so the stored samples are never held
                                    // whole in memory.
                                    KernelRange(fd16, c16.data_offset, points, c16.scale,
                                                c16.offset, chunk.data.get(), dest.At(0), false);
                                },
                                bytes});
        const int streamed = add({group, "kernel, streaming stores",
                                  [&] {
                                      KernelRange(fd16, c16.data_offset, points, c16.scale,
                                                  c16.offset, chunk.data.get(), dest.At(0), true);
                                  },
                                  bytes});
        Row best_row{group, "best kernel (limit)", nullptr, bytes};
        best_row.best_of = {cached, streamed};
        const int best = add(best_row);
        add({group, "kq3_read_values",
             [&] {
                 kq3_defect defect;
                 if (kq3_read_values(h16, 0, 0, static_cast<int64_t>(points), dest.At(0),
                                     &defect) != KQ3_OK) {
                     Die(defect.message);
                 }
             },
             bytes, best, 0.95});
    }

    // Everything above only collected rows; the timed functions run here. The handles, descriptors
    // and blocks they refer to must therefore stay alive until this returns.
    bench::RunRounds(rows, rounds);
    std::printf("file handle: one channel of %zu samples (float64: %zu MiB); %d rounds\n\n", points,
                mib, rounds);
    bench::Print(rows);
    kq3_close(h64);
    kq3_close(h16);
    kq3_close(h64_verify);
    ::close(fd64);
    ::close(fd16);
    return 0;
}
