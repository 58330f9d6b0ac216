// File and memory byte sources answer the same range requests the same way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "kq3/file_byte_source.h"
#include "kq3/memory_byte_source.h"
#include "reader_test_support.h"

namespace {

using reader_test::Bytes;
using reader_test::TempDir;

// Puts one table of range requests to a file source and a memory source holding the same ten
// bytes, so both must accept, refuse and copy alike. The fixture's bool parameter picks the source
// in SetUp, and the shared test reaches it only through kq3::ByteSource. The remaining tests cover
// what only a file can do: fail to open, or shrink while open.
const Bytes kContent = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

struct RangeCase {
    const char* label;
    uint64_t offset;
    size_t length;
    bool inside;
};

// The last two rows catch a check written as offset + length <= size: UINT64_MAX - 1 + 4 wraps to
// 2, and with a 64-bit size_t 2 + (SIZE_MAX - 1) wraps to 0, both of which would look inside.
const RangeCase kRanges[] = {
    {"whole source", 0, 10, true},
    {"last byte", 9, 1, true},
    {"empty range at the end", 10, 0, true},
    {"one byte past the end", 9, 2, false},
    {"offset past the end", 11, 0, false},
    {"offset near 2^64", UINT64_MAX - 1, 4, false},
    {"length that wraps the offset", 2, SIZE_MAX - 1, false},
};

class ByteSourceRanges : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            reader_test::WriteBytes(dir_.path("content"), kContent);
            auto file = std::make_unique<kq3::FileByteSource>(dir_.path("content").c_str());
            ASSERT_TRUE(file->is_open());
            source_ = std::move(file);
        } else {
            source_ = std::make_unique<kq3::MemoryByteSource>(kContent.data(), kContent.size());
        }
    }

    TempDir dir_;
    // Declared after dir_, so the source is destroyed before its directory is removed.
    std::unique_ptr<kq3::ByteSource> source_;
};

TEST_P(ByteSourceRanges, ReadsInsideAndRefusesOutside) {
    EXPECT_EQ(source_->size(), kContent.size());
    for (const RangeCase& range : kRanges) {
        SCOPED_TRACE(range.label);
        // Longer than the largest accepted range, and 0xEE occurs nowhere in kContent, so a stray
        // write shows.
        Bytes dest(16, 0xEE);
        const bool read = source_->read_at(range.offset, range.length, dest.data());
        EXPECT_EQ(read, range.inside);
        if (!range.inside) {
            EXPECT_EQ(dest, Bytes(16, 0xEE)) << "a refused range wrote into dest";
        } else {
            for (size_t i = 0; i < range.length; ++i)
                EXPECT_EQ(dest[i], kContent[range.offset + i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, ByteSourceRanges, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(FileByteSource, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    kq3::FileByteSource missing(dir.path("missing").c_str());
    EXPECT_FALSE(missing.is_open());
    EXPECT_EQ(missing.error_number(), ENOENT);

    kq3::FileByteSource directory(dir.dir().c_str());
    EXPECT_FALSE(directory.is_open());

    kq3::FileByteSource null_path(nullptr);
    EXPECT_FALSE(null_path.is_open());
}

TEST(FileByteSource, SizeIsTakenWhenOpened) {
    TempDir dir;
    reader_test::WriteBytes(dir.path("content"), kContent);
    kq3::FileByteSource source(dir.path("content").c_str());
    ASSERT_TRUE(source.is_open());
    // The file shrinks after opening: reads of the vanished bytes fail rather than return
    // stale or short data.
    reader_test::WriteBytes(dir.path("content"), Bytes(kContent.begin(), kContent.begin() + 4));
    unsigned char dest[10];
    // WriteBytes truncates the same file in place, so the open source sees the four bytes left.
    EXPECT_TRUE(source.read_at(0, 4, dest));
    EXPECT_FALSE(source.read_at(0, 10, dest));
}

}  // namespace
