// Reader throughput: _rddata on one long channel of each stored type, into a destination from
// malloc and into a page-aligned one. Built once per float64 strategy (BENCH_READER_VARIANT);
// header and channel table are read once, outside the timed loop, as a host does.
//
// bytes_per_second counts the stored bytes read from the file, items_per_second the samples.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench_files.h"
#include "kq3/kq3_reader.h"

namespace {

constexpr size_t kLongPoints = size_t{1} << 23;  // 8M samples
constexpr size_t kShortPoints = 4096;
constexpr size_t kPage = 4096;

struct OpenChannel {
    std::string path;
    FileHeader header{};
    ChannelRecord record{};
    unsigned char scratch[KQ3_READER_SCRATCH_SIZE] = {};
};

std::unique_ptr<OpenChannel> Open(const std::string& path) {
    auto open = std::make_unique<OpenChannel>();
    open->path = path;
    if (_rdheader(&open->header, path.c_str(), open->scratch) != 0 ||
        open->header.channel_count != 1 ||
        _rdchannel(&open->header, &open->record, path.c_str(), open->scratch) != 0) {
        std::fprintf(stderr, "cannot read the table of %s\n", path.c_str());
        std::exit(1);
    }
    open->record.out_type = KQ3_OUT_FLOAT64;
    return open;
}

// Where _rddata writes: a block from malloc as a host would get it, or a page-aligned block
// with the values starting `offset` bytes into it.
struct Dest {
    const char* name;
    bool from_malloc;
    size_t offset;
};

struct Buffer {
    void* block = nullptr;
    double* values = nullptr;
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(block); }
};

void Allocate(const Dest& kind, size_t points, Buffer* buffer) {
    const size_t bytes = points * sizeof(double) + kind.offset;
    buffer->block = kind.from_malloc
                        ? std::malloc(bytes)
                        : std::aligned_alloc(kPage, (bytes + kPage - 1) / kPage * kPage);
    if (buffer->block == nullptr) std::exit(1);
    std::memset(buffer->block, 0, bytes);  // fault the pages in before timing
    buffer->values =
        reinterpret_cast<double*>(static_cast<unsigned char*>(buffer->block) + kind.offset);
}

// Drops the file's pages from the page cache, so the next read goes to the device.
void Evict(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void ReadData(benchmark::State& state, OpenChannel* open, size_t stored_size, const Dest& kind,
              bool cold) {
    const auto points = static_cast<size_t>(open->record.points);
    Buffer dest;
    Allocate(kind, points, &dest);
    state.SetLabel(std::string(BENCH_READER_VARIANT) + ", dest % 4096 = " +
                   std::to_string(reinterpret_cast<uintptr_t>(dest.values) % kPage));
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            Evict(open->path);
            state.ResumeTiming();
        }
        if (_rddata(&open->header, &open->record, dest.values, open->path.c_str(), 1,
                    open->record.points, open->scratch) != 0) {
            state.SkipWithError("_rddata failed");
            break;
        }
        benchmark::DoNotOptimize(dest.values);
        benchmark::ClobberMemory();
    }
    const auto n = static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(points);
    state.SetItemsProcessed(n);
    state.SetBytesProcessed(n * static_cast<int64_t>(stored_size));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    bench::ScratchDir dir;
    struct TypeCase {
        const char* name;
        kq3::StoredType type;
        size_t stored_size;
    };
    const TypeCase types[] = {{"float64", kq3::StoredType::float64, 8},
                              {"float32", kq3::StoredType::float32, 4},
                              {"int32", kq3::StoredType::int32, 4},
                              {"int16", kq3::StoredType::int16, 2}};
    const Dest dests[] = {{"malloc", true, 0}, {"aligned", false, 0}};
    // Only the offset into a page tells these apart, for the strategy that copies out of a
    // page-aligned chunk.
    const Dest offsets[] = {
        {"aligned+16", false, 16}, {"aligned+64", false, 64}, {"aligned+2048", false, 2048}};

    std::vector<std::unique_ptr<OpenChannel>> opened;
    auto make = [&](const std::string& file, kq3::StoredType type, size_t points) {
        kq3::FileData data = bench::UniformFile(0, 0);
        data.channels.push_back(bench::Channel("Long", points, type));
        bench::WriteOrDie(dir.File(file), data);
        opened.push_back(Open(dir.File(file)));
        return opened.back().get();
    };

    for (const TypeCase& t : types) {
        OpenChannel* open = make(std::string(t.name) + ".kq3", t.type, kLongPoints);
        for (const auto& d : dests) {
            benchmark::RegisterBenchmark(
                (std::string("rddata/") + t.name + "/8M/" + d.name).c_str(),
                [=](benchmark::State& state) { ReadData(state, open, t.stored_size, d, false); })
                ->Unit(benchmark::kMillisecond);
        }
        if (t.type == kq3::StoredType::float64) {
            for (const auto& d : offsets) {
                benchmark::RegisterBenchmark(
                    (std::string("rddata/float64/8M/") + d.name).c_str(),
                    [=](benchmark::State& state) { ReadData(state, open, 8, d, false); })
                    ->Unit(benchmark::kMillisecond);
            }
            for (const auto& d : dests) {
                benchmark::RegisterBenchmark(
                    (std::string("rddata/float64/8M/") + d.name + "/cold").c_str(),
                    [=](benchmark::State& state) { ReadData(state, open, 8, d, true); })
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    OpenChannel* short_channel = make("short.kq3", kq3::StoredType::float64, kShortPoints);
    for (const auto& d : dests) {
        benchmark::RegisterBenchmark(
            (std::string("rddata/float64/4K/") + d.name).c_str(),
            [=](benchmark::State& state) { ReadData(state, short_channel, 8, d, false); })
            ->Unit(benchmark::kMicrosecond);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
