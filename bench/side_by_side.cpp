// Every loading export beside the limits it is measured against, in one process, round after
// round. The program writes its own files (float64 samples and the same samples as int16,
// int32 and float32, files of 1000 and 32767 channels, and a WAV of the int16 samples), so
// they sit in the page cache, and then times, per round:
//   - the limits: pread of the same bytes into a page-aligned buffer, memcpy, the best
//     conversion kernel this program carries, open+fstat+pread+close per channel, one read
//     of a channel table;
//   - every loading export and the information calls, with destinations 0, 8, 16, 24 and 64
//     bytes past a page start;
//   - libsndfile reading the WAV into channel-after-channel doubles.
// Each row prints its median time and GB/s of output doubles, its ratio to its limit taken in
// the same round (min and median over the rounds; above 1 is faster than the limit) and the
// peak RSS of one call beyond what was resident before it. Timings are never asserted here.
//
// Usage: bench_side_by_side [--mib N] [--thread-mib N] [--rounds N] [--markdown]
//   --mib: float64 data in MiB over 8 channels (default 512); --thread-mib: the file of each
//   thread of the thread rows (default 128); --rounds: default 7.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_files.h"
#include "bench_rows.h"
#include "conversion_kernels.h"
#include "kq3/kq3_inspect.h"
#include "kq3/kq3_writer.h"
#include "limit_reads.h"
#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"
#include "message_counter.h"

namespace {

constexpr int kChannels = 8;
using bench::Block;
using bench::Row;

using bench::Die;
using bench::OpenOrDie;
using bench::PreadAll;

// --- Files ---------------------------------------------------------------------------------

struct Layout {
    std::string path;
    std::vector<uint64_t> offsets;  // each channel's data offset
    std::vector<int32_t> points;
    std::vector<double> scale, offset;
    uint64_t table_offset = 0;
    int32_t max_points = 0;
    int64_t total_points = 0;
    std::string all_names, last_name;
};

Layout Describe(const std::string& path) {
    kq3::FileDescription description;
    kq3::Defect defect;
    if (!kq3::Inspect(path, &description, &defect)) Die(path + ": " + defect.message);
    Layout layout;
    layout.path = path;
    for (const kq3::ChannelInfo& c : description.channels) {
        layout.offsets.push_back(c.data_offset);
        layout.points.push_back(c.points);
        layout.scale.push_back(c.scale);
        layout.offset.push_back(c.offset);
        layout.max_points = std::max(layout.max_points, c.points);
        layout.total_points += c.points;
        if (!layout.all_names.empty()) layout.all_names += ',';
        layout.all_names += c.name;
        layout.last_name = c.name;
    }
    std::ifstream in(path, std::ios::binary);
    in.seekg(48);  // the table offset in the header
    in.read(reinterpret_cast<char*>(&layout.table_offset), sizeof layout.table_offset);
    return layout;
}

// Raw int16 values spread over the whole range; every stored type keeps them exactly
// (float32 to its precision).
double SampleValue(size_t i, int channel) {
    const long raw =
        static_cast<long>((i * 2654435761u + static_cast<size_t>(channel) * 40503u) % 65535u) -
        32767;
    return static_cast<double>(raw) * (500.0 / 32767.0);
}

void WriteTypedFile(const std::string& path, kq3::StoredType type, size_t points) {
    kq3::FileData data = bench::UniformFile(0, 0);
    for (int c = 0; c < kChannels; ++c) {
        // bench::Channel chooses the integer types' scaling for values in -500..500.
        kq3::ChannelData channel = bench::Channel("Chn" + std::to_string(c), 0, type);
        channel.samples.resize(points);
        for (size_t i = 0; i < points; ++i) channel.samples[i] = SampleValue(i, c);
        data.channels.push_back(std::move(channel));
    }
    bench::WriteOrDie(path, data);
}

void WriteWav(const std::string& path, size_t frames) {
    SF_INFO info{};
    info.samplerate = 10000;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) Die("cannot write " + path);
    std::vector<short> block(65536 * kChannels);
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min<size_t>(65536, frames - done);
        for (size_t f = 0; f < n; ++f) {
            for (int c = 0; c < kChannels; ++c) {
                block[f * kChannels + static_cast<size_t>(c)] =
                    static_cast<short>(std::lround(SampleValue(done + f, c) * 32767.0 / 500.0));
            }
        }
        sf_writef_short(file, block.data(), static_cast<sf_count_t>(n));
        done += n;
    }
    sf_close(file);
}

// --- The limits ----------------------------------------------------------------------------

// One plain read of every channel's samples, one after another, into dest.
void PreadChannels(const Layout& f, size_t sample_size, void* dest) {
    const int fd = OpenOrDie(f.path);
    auto* out = static_cast<unsigned char*>(dest);
    for (size_t c = 0; c < f.points.size(); ++c) {
        const size_t bytes = static_cast<size_t>(f.points[c]) * sample_size;
        PreadAll(fd, out, bytes, f.offsets[c]);
        out += bytes;
    }
    ::close(fd);
}

// What a load of one channel cannot go below: open, fstat, pread, close, per channel.
void OpenReadClosePerChannel(const Layout& f, double* dest) {
    for (size_t c = 0; c < f.points.size(); ++c) {
        const int fd = OpenOrDie(f.path);
        struct stat status {};
        ::fstat(fd, &status);
        const size_t bytes = static_cast<size_t>(f.points[c]) * sizeof(double);
        PreadAll(fd, dest, bytes, f.offsets[c]);
        dest += f.points[c];
        ::close(fd);
    }
}

void ReadTable(const Layout& f, void* dest) {
    const int fd = OpenOrDie(f.path);
    struct stat status {};
    ::fstat(fd, &status);
    PreadAll(fd, dest, f.points.size() * 128, f.table_offset);
    ::close(fd);
}

// What one load of many channels cannot go below: one descriptor, one pread per channel.
void OneDescriptorPreadPerChannel(const Layout& f, double* dest) {
    const int fd = OpenOrDie(f.path);
    struct stat status {};
    ::fstat(fd, &status);
    for (size_t c = 0; c < f.points.size(); ++c) {
        const size_t bytes = static_cast<size_t>(f.points[c]) * sizeof(double);
        PreadAll(fd, dest, bytes, f.offsets[c]);
        dest += f.points[c];
    }
    ::close(fd);
}

// What one LoadIthChns cannot go below: open, one pread of the header and the table, one
// pread of the channel, close.
void OpenTableAndChannel(const Layout& f, size_t channel, unsigned char* table, double* dest) {
    const int fd = OpenOrDie(f.path);
    struct stat status {};
    ::fstat(fd, &status);
    PreadAll(fd, table, f.table_offset + f.points.size() * 128, 0);
    PreadAll(fd, dest, static_cast<size_t>(f.points[channel]) * sizeof(double), f.offsets[channel]);
    ::close(fd);
}

// The samples of one channel to dest through the chunk buffer, each piece placed at the
// destination's place in a cache line and then copied.
void PreadBounced(const Layout& f, size_t channel, unsigned char* chunk, double* dest) {
    const int fd = OpenOrDie(f.path);
    constexpr size_t kPiece = 256 * 1024 - 64;
    const size_t bytes = static_cast<size_t>(f.points[channel]) * sizeof(double);
    auto* out = reinterpret_cast<unsigned char*>(dest);
    for (size_t done = 0; done < bytes;) {
        const size_t n = std::min(kPiece, bytes - done);
        unsigned char* at = chunk + (reinterpret_cast<uintptr_t>(out + done) & 63);
        PreadAll(fd, at, n, f.offsets[channel] + done);
        std::memcpy(out + done, at, n);
        done += n;
    }
    ::close(fd);
}

void PreadOne(const Layout& f, size_t channel, double* dest) {
    const int fd = OpenOrDie(f.path);
    PreadAll(fd, dest, static_cast<size_t>(f.points[channel]) * sizeof(double), f.offsets[channel]);
    ::close(fd);
}

// Runs work(i) on threads threads at once and waits for all.
void OnThreads(int threads, const std::function<void(int)>& work) {
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i) running.emplace_back(work, i);
    for (std::thread& t : running) t.join();
}

// The kernel this program carries: chunked reads into an aligned buffer and a vector
// conversion, with streaming stores or without.
void KernelLoad(const Layout& f, bench::Stored type, bool streaming, unsigned char* chunk,
                double* dest) {
    const int fd = OpenOrDie(f.path);
    const size_t size = bench::StoredSize(type);
    constexpr size_t kChunk = 256 * 1024;
    for (size_t c = 0; c < f.points.size(); ++c) {
        const size_t count = static_cast<size_t>(f.points[c]);
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(kChunk / size, count - done);
            PreadAll(fd, chunk, n * size, f.offsets[c] + done * size);
            bench::Convert(type, chunk, n, f.scale[c], f.offset[c], dest + done, streaming);
            done += n;
        }
        dest += count;
    }
    bench::Fence();
    ::close(fd);
}

// libsndfile's reading of the WAV, de-interleaved into channel-after-channel doubles.
void SndfileLoad(const std::string& path, size_t frames, double* dest) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != kChannels) Die("cannot read " + path);
    static std::vector<double> block(8192 * kChannels);
    for (size_t done = 0; done < frames;) {
        const sf_count_t got = sf_readf_double(file, block.data(), 8192);
        if (got <= 0) Die("short WAV read");
        for (sf_count_t f = 0; f < got; ++f) {
            for (int c = 0; c < kChannels; ++c) {
                dest[static_cast<size_t>(c) * frames + done + static_cast<size_t>(f)] =
                    block[static_cast<size_t>(f) * kChannels + static_cast<size_t>(c)];
            }
        }
        done += static_cast<size_t>(got);
    }
    sf_close(file);
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = 512;
    size_t thread_mib = 128;
    int rounds = 7;
    bool markdown = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mib" && i + 1 < argc) {
            mib = static_cast<size_t>(std::atol(argv[++i]));
        } else if (arg == "--thread-mib" && i + 1 < argc) {
            thread_mib = static_cast<size_t>(std::atol(argv[++i]));
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--markdown") {
            markdown = true;
        } else {
            Die("usage: bench_side_by_side [--mib N] [--thread-mib N] [--rounds N] [--markdown]");
        }
    }
    if (mib == 0 || thread_mib == 0 || rounds < 1) {
        Die("--mib, --thread-mib and --rounds must be positive");
    }
    bench::MessageCounter messages;
    bench::ScratchDir dir;

    const size_t points = (mib << 20) / sizeof(double) / kChannels;
    const size_t out_bytes = points * kChannels * sizeof(double);
    std::fprintf(stderr, "writing files: %d channels x %zu samples ...\n", kChannels, points);
    const std::string f64 = dir.File("float64.kq3"), i16 = dir.File("int16.kq3"),
                      i32 = dir.File("int32.kq3"), f32 = dir.File("float32.kq3"),
                      wav = dir.File("int16.wav"), many = dir.File("1000.kq3"),
                      most = dir.File("32767.kq3");
    WriteTypedFile(f64, kq3::StoredType::float64, points);
    WriteTypedFile(i16, kq3::StoredType::int16, points);
    WriteTypedFile(i32, kq3::StoredType::int32, points);
    WriteTypedFile(f32, kq3::StoredType::float32, points);
    WriteWav(wav, points);
    bench::WriteOrDie(many, bench::UniformFile(1000, 1024));
    bench::WriteOrDie(most, bench::UniformFile(32767, 1));
    const std::string single = dir.File("1.kq3");
    bench::WriteOrDie(single, bench::UniformFile(1, 1));
    const std::string wide = dir.File("10000.kq3");
    bench::WriteOrDie(wide, bench::UniformFile(10000, 1000));
    const Layout lwide = Describe(wide);
    const Layout lf64 = Describe(f64), li16 = Describe(i16), li32 = Describe(i32),
                 lf32 = Describe(f32), lmany = Describe(many), lmost = Describe(most);

    // Destinations, all touched: one region for the loads and the pread limit (which reads into
    // its page-aligned start), one for the other limits.
    // Room for the largest load: the float64 file with its time channel, the 10,000 channels
    // or the eight int16 channels of 2 Mi samples.
    const size_t region_bytes =
        std::max({out_bytes + (points + 64) * sizeof(double),
                  static_cast<size_t>(lwide.total_points) * sizeof(double) + 64 * sizeof(double),
                  (size_t{16} << 20) * sizeof(double) + 64 * sizeof(double)});
    Block region(region_bytes);
    Block limit_region(region_bytes);
    Block chunk(256 * 1024);
    Block chunk_table(32768 * 128 + 4096);
    std::vector<int32_t> counts(32768);
    std::vector<char> names(32767 * 10 + 1);
    std::vector<int32_t> info_points(32768);

    std::vector<Row> rows;
    auto add = [&](Row row) {
        rows.push_back(std::move(row));
        return static_cast<int>(rows.size() - 1);
    };
    auto result_at = [&](size_t align) {
        LoadResult result{};
        result.data = region.At(align);
        result.points = counts.data();
        return result;
    };
    auto check = [](unsigned char ok, const char* what) {
        if (ok == 0) Die(std::string(what) + " failed");
    };

    // float64: every load against one pread of the same bytes.
    const int pread_row =
        add({"float64", "pread into page-aligned buffer (limit)",
             [&] { PreadChannels(lf64, 8, limit_region.At(0)); }, static_cast<double>(out_bytes)});
    add({"float64", "memcpy, page-aligned",
         [&] { std::memcpy(region.At(0), limit_region.At(0), out_bytes); },
         static_cast<double>(out_bytes), pread_row});
    for (const size_t align : {size_t{0}, size_t{8}, size_t{16}, size_t{24}, size_t{64}}) {
        const std::string at = " @+" + std::to_string(align);
        add({"float64", "LoadAllChns" + at,
             [&, align] {
                 LoadResult r = result_at(align);
                 check(LoadAllChns(&r, names.data(), f64.c_str()), "LoadAllChns");
             },
             static_cast<double>(out_bytes), pread_row, 0.95});
        add({"float64", "LoadChnsByNames (all)" + at,
             [&, align] {
                 LoadResult r = result_at(align);
                 check(LoadChnsByNames(&r, lf64.all_names.c_str(), f64.c_str()), "LoadChnsByNames");
             },
             static_cast<double>(out_bytes), pread_row, 0.95});
        add({"float64", "LoadSomeChns (all)" + at,
             [&, align] {
                 LoadResult r = result_at(align);
                 check(LoadSomeChns(&r, 0, kChannels - 1, names.data(), f64.c_str()),
                       "LoadSomeChns");
             },
             static_cast<double>(out_bytes), pread_row, 0.95});
        add({"float64", "LoadAllChns_1D" + at,
             [&, align] {
                 LoadSummary s{};
                 check(LoadAllChns_1D(&s, names.data(), f64.c_str(), region.At(align)),
                       "LoadAllChns_1D");
             },
             static_cast<double>(out_bytes), pread_row, 0.95});
    }
    add({"float64", "LoadAllChnsPlusTimeChan @+16 (+ time channel)",
         [&] {
             LoadResult r = result_at(16);
             check(LoadAllChnsPlusTimeChan(&r, names.data(), f64.c_str()),
                   "LoadAllChnsPlusTimeChan");
         },
         static_cast<double>(out_bytes + points * sizeof(double)), pread_row});
    add({"float64", "LoadIthChns, each channel @+16",
         [&] {
             double* at = region.At(16);
             for (int c = 0; c < kChannels; ++c) {
                 LoadResult r{};
                 r.data = at;
                 r.points = counts.data();
                 check(LoadIthChns(&r, c, names.data(), f64.c_str()), "LoadIthChns");
                 at += lf64.points[static_cast<size_t>(c)];
             }
         },
         static_cast<double>(out_bytes), pread_row});

    // Verifying the whole file (kq3 check, kq_check_file): the CRC-32C of every entry, the
    // header and every channel's samples, against one pread of the samples. No load does this.
    add({"float64", "kq_check_file (every checksum)",
         [&] {
             if (kq_check_file(f64.c_str(), 0, nullptr) != KQ_OK) Die("kq_check_file failed");
         },
         static_cast<double>(out_bytes), pread_row, 0.5});

    // Converted types: against the best kernel of this program, and int16 against libsndfile.
    struct Typed {
        const char* name;
        const Layout* layout;
        const std::string* path;
        bench::Stored type;
    };
    const Typed typed[] = {{"int16", &li16, &i16, bench::Stored::int16},
                           {"int32", &li32, &i32, bench::Stored::int32},
                           {"float32", &lf32, &f32, bench::Stored::float32}};
    int int16_load_row = -1;
    for (const Typed& t : typed) {
        const int cached =
            add({t.name, "kernel, cached stores",
                 [&, t] {
                     KernelLoad(*t.layout, t.type, false, chunk.data.get(), limit_region.At(16));
                 },
                 static_cast<double>(out_bytes)});
        const int streamed = add(
            {t.name, "kernel, streaming stores",
             [&, t] { KernelLoad(*t.layout, t.type, true, chunk.data.get(), limit_region.At(16)); },
             static_cast<double>(out_bytes)});
        // The limit: the faster of the two kernels in each round.
        Row best_row{t.name, "best kernel (limit)", nullptr, static_cast<double>(out_bytes)};
        best_row.best_of = {cached, streamed};
        const int best = add(best_row);
        for (const size_t align : {size_t{0}, size_t{16}}) {
            const std::string at = " @+" + std::to_string(align);
            const int load =
                add({t.name, "LoadAllChns" + at,
                     [&, t, align] {
                         LoadResult r = result_at(align);
                         check(LoadAllChns(&r, names.data(), t.path->c_str()), "LoadAllChns");
                     },
                     static_cast<double>(out_bytes), best, 0.95});
            if (t.type == bench::Stored::int16 && align == 16) int16_load_row = load;
        }
        add({t.name, "LoadAllChns_1D @+16",
             [&, t] {
                 LoadSummary s{};
                 check(LoadAllChns_1D(&s, names.data(), t.path->c_str(), region.At(16)),
                       "LoadAllChns_1D");
             },
             static_cast<double>(out_bytes), best, 0.95});
    }
    const int sndfile_row = add({"int16", "libsndfile, WAV int16 to doubles",
                                 [&] { SndfileLoad(wav, points, limit_region.At(16)); },
                                 static_cast<double>(out_bytes)});
    {
        Row versus = rows[static_cast<size_t>(int16_load_row)];
        versus.name = "LoadAllChns @+16 vs libsndfile";
        versus.limit = sndfile_row;
        versus.target = 1.8;
        add(versus);
    }

    // Many channels.
    const double many_bytes = static_cast<double>(lmany.total_points) * sizeof(double);
    add({"1000 channels", "open+fstat+pread+close per channel",
         [&] { OpenReadClosePerChannel(lmany, limit_region.At(0)); }, many_bytes});
    const int floor_row =
        add({"1000 channels", "one descriptor, one pread per channel (limit)",
             [&] { OneDescriptorPreadPerChannel(lmany, limit_region.At(0)); }, many_bytes});
    const int many_all = add({"1000 channels", "LoadAllChns",
                              [&] {
                                  LoadResult r = result_at(16);
                                  check(LoadAllChns(&r, names.data(), many.c_str()), "LoadAllChns");
                              },
                              many_bytes, floor_row, 1 / 1.5});
    add({"1000 channels", "LoadAllChns_1D",
         [&] {
             LoadSummary s{};
             check(LoadAllChns_1D(&s, names.data(), many.c_str(), region.At(16)), "LoadAllChns_1D");
         },
         many_bytes, floor_row, 1 / 1.5});
    add({"1000 channels", "LoadChnsByNames (all)",
         [&] {
             LoadResult r = result_at(16);
             check(LoadChnsByNames(&r, lmany.all_names.c_str(), many.c_str()), "LoadChnsByNames");
         },
         many_bytes, floor_row, 1 / 1.5});
    add({"1000 channels", "LoadIthChns once per channel (limit: one LoadAllChns)",
         [&] {
             double* at = region.At(16);
             for (int c = 0; c < 1000; ++c) {
                 LoadResult r{};
                 r.data = at;
                 r.points = counts.data();
                 check(LoadIthChns(&r, c, names.data(), many.c_str()), "LoadIthChns");
                 at += lmany.points[static_cast<size_t>(c)];
             }
         },
         many_bytes, many_all, 0.5});
    {
        const size_t middle = 500;
        const int once =
            add({"1000 channels", "open + pread of header and table + pread of one channel (limit)",
                 [&, middle] {
                     OpenTableAndChannel(lmany, middle, chunk_table.data.get(), limit_region.At(0));
                 }});
        add({"1000 channels", "LoadIthChns, one call",
             [&, middle] {
                 LoadResult r = result_at(16);
                 check(LoadIthChns(&r, static_cast<int32_t>(middle), names.data(), many.c_str()),
                       "LoadIthChns");
             },
             0, once, 1 / 1.5});
    }

    // 10,000 channels of 1000 samples: the opening, per channel, against one descriptor.
    const double wide_bytes = static_cast<double>(lwide.total_points) * sizeof(double);
    const int wide_floor =
        add({"10000 channels", "one descriptor, one pread per channel (limit)",
             [&] { OneDescriptorPreadPerChannel(lwide, limit_region.At(0)); }, wide_bytes});
    add({"10000 channels", "open+fstat+pread+close per channel",
         [&] { OpenReadClosePerChannel(lwide, limit_region.At(0)); }, wide_bytes, wide_floor});
    add({"10000 channels", "LoadAllChns",
         [&] {
             LoadResult r = result_at(16);
             check(LoadAllChns(&r, names.data(), wide.c_str()), "LoadAllChns");
         },
         wide_bytes, wide_floor, 0.8});
    add({"10000 channels", "LoadAllChns_1D",
         [&] {
             LoadSummary s{};
             check(LoadAllChns_1D(&s, names.data(), wide.c_str(), region.At(16)), "LoadAllChns_1D");
         },
         wide_bytes, wide_floor, 0.8});

    const int table_row = add({"32767 channels", "one read of the table (limit)",
                               [&] { ReadTable(lmost, limit_region.At(0)); }});
    auto info_of = [&](const std::string& path) {
        FileInfo info{};
        info.points = info_points.data();
        check(get_kq_info(&info, path.c_str()), "get_kq_info");
    };
    // Each thread keeps the last table it parsed: a call on the file asked about just before
    // (the usual order: information, names, then loads) finds it; the first call after
    // another file parses the table afresh. Both are rows, the second as a call on a
    // one-channel file and then on this one, less the call on the one-channel file. The
    // records are kept once a table is seen a second time, so a row "parsed before" is
    // prepared by two calls.
    auto same_again = [](Row row) {
        row.prepare = [run = row.run] {
            run();
            run();
        };
        return row;
    };
    add(same_again({"32767 channels", "get_kq_info, the table parsed before",
                    [&] { info_of(most); }, 0, table_row, 0.8}));
    add(same_again({"32767 channels", "getAllChnNames, the table parsed before",
                    [&] { getAllChnNames(names.data(), most.c_str()); }, 0, table_row, 0.8}));
    {
        const int small =
            add({"32767 channels", "get_kq_info of a one-channel file", [&] { info_of(single); }});
        const int both =
            add({"32767 channels", "get_kq_info of a one-channel file, then this one", [&] {
                     info_of(single);
                     info_of(most);
                 }});
        Row fresh("32767 channels", "get_kq_info after another file's table", nullptr, 0,
                  table_row);
        fresh.minus = {both, small};
        add(std::move(fresh));
    }
    {
        const size_t middle = 16383;
        const int once =
            add({"32767 channels",
                 "open + pread of header and table + pread of one channel (limit)", [&, middle] {
                     OpenTableAndChannel(lmost, middle, chunk_table.data.get(), limit_region.At(0));
                 }});
        add(same_again({"32767 channels", "LoadIthChns, one call, the table parsed before",
                        [&, middle] {
                            LoadResult r = result_at(16);
                            check(LoadIthChns(&r, static_cast<int32_t>(middle), names.data(),
                                              most.c_str()),
                                  "LoadIthChns");
                        },
                        0, once, 1 / 1.5}));
    }
    add(same_again({"32767 channels", "LoadChnsByNames, the last name, the table parsed before",
                    [&] {
                        LoadResult r = result_at(16);
                        check(LoadChnsByNames(&r, lmost.last_name.c_str(), most.c_str()),
                              "LoadChnsByNames");
                    },
                    0, table_row, 1 / 3.0}));
    add({"32767 channels", "kq_check_file, KQ_CHECK_QUICK (no samples)",
         [&] {
             if (kq_check_file(most.c_str(), KQ_CHECK_QUICK, nullptr) != KQ_OK) {
                 Die("kq_check_file failed");
             }
         },
         0, table_row});

    // Threads: each loads its own file into its own buffer, all at once, against the same
    // number of threads doing the limit's work into the same buffers.
    constexpr int kMostThreads = 6;
    const size_t thread_points = (thread_mib << 20) / sizeof(double) / kChannels;
    const size_t thread_bytes = thread_points * kChannels * sizeof(double);
    std::vector<std::string> thread_f64, thread_i16;
    std::vector<Layout> thread_lf64, thread_li16;
    std::vector<std::unique_ptr<Block>> thread_out, thread_chunk;
    for (int t = 0; t < kMostThreads; ++t) {
        thread_f64.push_back(dir.File("thread" + std::to_string(t) + ".kq3"));
        thread_i16.push_back(dir.File("thread" + std::to_string(t) + "-int16.kq3"));
        WriteTypedFile(thread_f64.back(), kq3::StoredType::float64, thread_points);
        WriteTypedFile(thread_i16.back(), kq3::StoredType::int16, thread_points);
        thread_lf64.push_back(Describe(thread_f64.back()));
        thread_li16.push_back(Describe(thread_i16.back()));
        thread_out.push_back(std::make_unique<Block>(thread_bytes));
        thread_chunk.push_back(std::make_unique<Block>(256 * 1024));
    }
    std::vector<std::vector<int32_t>> thread_counts(kMostThreads, std::vector<int32_t>(64));
    std::vector<std::vector<char>> thread_names(kMostThreads, std::vector<char>(4096));
    auto thread_load = [&](const std::vector<std::string>& paths) {
        return [&](int i) {
            LoadResult r{};
            r.data = thread_out[static_cast<size_t>(i)]->At(0);
            r.points = thread_counts[static_cast<size_t>(i)].data();
            check(LoadAllChns(&r, thread_names[static_cast<size_t>(i)].data(),
                              paths[static_cast<size_t>(i)].c_str()),
                  "LoadAllChns");
        };
    };
    for (const int threads : {1, 2, 4, kMostThreads}) {
        const std::string group =
            std::to_string(threads) + " threads, " + std::to_string(thread_mib) + " MiB each";
        const double bytes = static_cast<double>(thread_bytes) * threads;
        const double target = threads == kMostThreads ? 0.8 : 0;
        const int limit = add({group, "float64: pread per thread (limit)",
                               [&, threads] {
                                   OnThreads(threads, [&](int i) {
                                       PreadChannels(thread_lf64[static_cast<size_t>(i)], 8,
                                                     thread_out[static_cast<size_t>(i)]->At(0));
                                   });
                               },
                               bytes});
        add({group, "float64: LoadAllChns per thread",
             [&, threads] { OnThreads(threads, thread_load(thread_f64)); }, bytes, limit, target});
        const int cached =
            add({group, "int16: kernel, cached stores",
                 [&, threads] {
                     OnThreads(threads, [&](int i) {
                         const auto at = static_cast<size_t>(i);
                         KernelLoad(thread_li16[at], bench::Stored::int16, false,
                                    thread_chunk[at]->data.get(), thread_out[at]->At(0));
                     });
                 },
                 bytes});
        const int streamed =
            add({group, "int16: kernel, streaming stores",
                 [&, threads] {
                     OnThreads(threads, [&](int i) {
                         const auto at = static_cast<size_t>(i);
                         KernelLoad(thread_li16[at], bench::Stored::int16, true,
                                    thread_chunk[at]->data.get(), thread_out[at]->At(0));
                     });
                 },
                 bytes});
        Row best_row{group, "int16: best kernel per thread (limit)", nullptr, bytes};
        best_row.best_of = {cached, streamed};
        const int best = add(best_row);
        add({group, "int16: LoadAllChns per thread",
             [&, threads] { OnThreads(threads, thread_load(thread_i16)); }, bytes, best, target});
    }

    // Relative alignment: samples at file offsets 64, 4096 and 4096 + 8 (modulo a page) into
    // destinations 0, 8, 16, 24 and 64 bytes past a page, against the fastest of a plain pread
    // and a pread through the chunk buffer and a copy, to the same place, in the same round.
    const size_t aligned_points = size_t{2} << 20;
    std::vector<Layout> aligned;
    for (const uint64_t wanted : {uint64_t{64}, uint64_t{4096}, uint64_t{4096 + 8}}) {
        const std::string path = dir.File("at" + std::to_string(wanted) + ".kq3");
        auto write = [&](size_t pad) {
            kq3::FileData data = bench::UniformFile(0, 0);
            data.channels.push_back(bench::Channel("Pad", pad));
            data.channels.push_back(bench::Channel("Samples", aligned_points));
            bench::WriteOrDie(path, data);
            return Describe(path);
        };
        const Layout probe = write(1);
        const uint64_t first = probe.offsets[0];
        const size_t pad =
            static_cast<size_t>((wanted - first) % bench::kPage) / 8 + bench::kPage / 8;
        Layout layout = write(pad);
        if (layout.offsets[1] % bench::kPage != wanted % bench::kPage)
            Die("cannot place the samples");
        aligned.push_back(layout);
    }
    for (const Layout& f : aligned) {
        const std::string group =
            "samples at " +
            std::to_string(f.offsets[1] % bench::kPage == 0 ? bench::kPage
                                                            : f.offsets[1] % bench::kPage) +
            " mod 4096";
        const double bytes = static_cast<double>(aligned_points) * sizeof(double);
        for (const size_t align : {size_t{0}, size_t{8}, size_t{16}, size_t{24}, size_t{64}}) {
            const std::string at = " @+" + std::to_string(align);
            const int direct =
                add({group, "pread" + at, [&, align] { PreadOne(f, 1, region.At(align)); }, bytes});
            const int bounced = add(
                {group, "pread through the chunk buffer, copy" + at,
                 [&, align] { PreadBounced(f, 1, chunk.data.get(), region.At(align)); }, bytes});
            Row best_row{group, "fastest" + at + " (limit)", nullptr, bytes};
            best_row.best_of = {direct, bounced};
            const int best = add(best_row);
            add({group, "LoadIthChns" + at,
                 [&, align] {
                     LoadResult r = result_at(align);
                     check(LoadIthChns(&r, 1, names.data(), f.path.c_str()), "LoadIthChns");
                 },
                 bytes, best, 0.9});
        }
    }

    // Eight int16 channels of moderate length: the call's whole output, not one channel's,
    // decides on streaming stores.
    for (const size_t per_channel : {size_t{64} << 10, size_t{256} << 10, size_t{2} << 20}) {
        const std::string path = dir.File("i16-" + std::to_string(per_channel) + ".kq3");
        WriteTypedFile(path, kq3::StoredType::int16, per_channel);
        const Layout layout = Describe(path);
        const std::string group = "int16, 8 x " + std::to_string(per_channel >> 10) + " Ki";
        const double bytes = static_cast<double>(per_channel) * kChannels * sizeof(double);
        const int limit = add({group, "kernel, streaming stores (limit)",
                               [&, layout] {
                                   KernelLoad(layout, bench::Stored::int16, true, chunk.data.get(),
                                              region.At(16));
                               },
                               bytes});
        add({group, "kernel, cached stores",
             [&, layout] {
                 KernelLoad(layout, bench::Stored::int16, false, chunk.data.get(), region.At(16));
             },
             bytes, limit});
        add({group, "LoadAllChns @+16",
             [&, path] {
                 LoadResult r = result_at(16);
                 check(LoadAllChns(&r, names.data(), path.c_str()), "LoadAllChns");
             },
             bytes, limit, 0.95});
    }

    bench::RunRounds(rows, rounds);

    std::printf("float64: %d channels x %zu samples (%zu MiB); %d rounds\n\n", kChannels, points,
                mib, rounds);
    bench::Print(rows);
    (void)markdown;
    return messages.ExitStatus();
}
