#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "kq3/atomic_file.h"
#include "kq3/crc32c.h"
#include "kq3/kq3_checksums.h"
#include "kq3/kq3_stream_writer.h"
#include "little_endian.h"
#include "platform/file_access.h"
#include "platform/file_resize.h"
#include "writer_checks.h"

namespace kq3 {

namespace {

// Values are converted to stored bytes this many at a time.
constexpr size_t kEncodeSize = 256 * 1024;
// A write at least this long goes out at once, without a copy; shorter ones are gathered.
constexpr size_t kDirectSize = 64 * 1024;
// Chunks of the scratch file: each holds samples and, in its last kLinkSize bytes, the offset
// and size of the next chunk of the same channel, so that memory holds only the first and the
// current chunk of each channel. A channel's chunks grow with it, from kSmallestChunk to
// kLargestChunk, so that they take at most about twice its samples.
constexpr uint64_t kLinkSize = 16;
constexpr uint64_t kSmallestChunk = 4096;
constexpr uint64_t kLargestChunk = 64u << 20;

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// Copies length bytes at from_offset of from_fd to to_offset of to_fd through buffer (of
// buffer_size bytes). Through the caller's memory and not the kernel's copy_file_range: for
// the unaligned spans of a .kq3 file the kernel cannot share blocks, and its copy measured
// slower than reads and writes of 1 MiB (ext4 and tmpfs, docs/format.md).
bool CopyRange(int from_fd, uint64_t from_offset, int to_fd, uint64_t to_offset, uint64_t length,
               unsigned char* buffer, size_t buffer_size) {
    while (length > 0) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(length, buffer_size));
        errno = 0;
        if (!platform::ReadAt(from_fd, from_offset, piece, buffer)) {
            if (errno == 0) errno = EIO;  // the file ended early
            return false;
        }
        if (!platform::WriteAt(to_fd, to_offset, buffer, piece)) return false;
        from_offset += piece;
        to_offset += piece;
        length -= piece;
    }
    return true;
}

uint64_t NextChunkSize(uint64_t bytes_so_far) {
    uint64_t size = kSmallestChunk;
    while (size < kLargestChunk && size - kLinkSize < bytes_so_far) size *= 2;
    return size;
}

std::string SystemReason(const std::string& action, const std::string& path) {
    return action + " " + path + ": " + std::strerror(errno);
}

// The raws of count values of an integer channel at out; false when one does not fit (its raw
// is then written as 0). Without a branch per value, so that the compiler can vectorise it.
template <typename Raw>
bool EncodeRaws(const ChannelDefinition& channel, const double* values, size_t count,
                unsigned char* out) {
    const RawRange range = RawRangeOf(channel.type);
    const double scale = channel.scale;
    const double offset = channel.offset;
    unsigned bad = 0;
    for (size_t i = 0; i < count; ++i) {
        double raw;
        const bool fits = RawValue(values[i], range, scale, offset, &raw);
        bad |= fits ? 0u : 1u;
        StoreLittle<Raw>(static_cast<Raw>(static_cast<int32_t>(fits ? raw : 0.0)),
                         out + sizeof(Raw) * i);
    }
    return bad == 0;
}

// Converts count values to the stored type at out; false when an integer type's raw of some
// value does not fit (out then holds garbage for it).
bool EncodeValues(const ChannelDefinition& channel, const double* values, size_t count,
                  unsigned char* out) {
    switch (channel.type) {
        case StoredType::float64:
            for (size_t i = 0; i < count; ++i) StoreLittle<double>(values[i], out + 8 * i);
            return true;
        case StoredType::float32:
            for (size_t i = 0; i < count; ++i) {
                StoreLittle<float>(static_cast<float>(values[i]), out + 4 * i);
            }
            return true;
        case StoredType::int32:
            return EncodeRaws<int32_t>(channel, values, count, out);
        case StoredType::int16:
            return EncodeRaws<int16_t>(channel, values, count, out);
    }
    return false;
}

}  // namespace

struct StreamWriter::ChannelState {
    int64_t points = 0;
    uint64_t bytes = 0;  // of samples written so far (points times the sample size, mid-block)
    uint32_t crc = 0;
    uint64_t file_offset = 0;  // start of its samples in the file, once it has a place there
    // Bytes its place holds before the next channel's place begins: its expected samples, or
    // its bytes once a later channel took the place after them. The last channel in the file
    // grows past it.
    uint64_t room = 0;
    bool has_chunks = false;
    uint64_t first_chunk = 0;
    uint64_t first_capacity = 0;
    uint64_t chunk = 0;  // the chunk being filled
    uint64_t capacity = 0;
    uint64_t used = 0;
};

// Positioned writes to the file and the scratch file. Small writes that continue one another
// are gathered in one of kSlots slots, so that blocks appended to several channels in turn
// still reach the system in large writes: each channel's blocks continue each other in its
// chunk. A slot that cannot take a write is written out; all of them before a copy or at the
// end. The ranges of the slots never overlap: every byte of both files is written once.
class StreamWriter::Buffered {
  public:
    Buffered() : data_(new unsigned char[kSlots * kSlotSize]) {}

    bool Put(int fd, uint64_t offset, const unsigned char* bytes, size_t length) {
        if (length >= kDirectSize) {
            // A slot that this write continues goes first, so that the two meet.
            for (Slot& slot : slots_) {
                if (slot.size > 0 && slot.fd == fd && slot.offset + slot.size == offset &&
                    !FlushSlot(&slot)) {
                    return false;
                }
            }
            // In writes of at most kWriteSize: the kernel takes one huge write more slowly
            // (page-cache folios of a larger size, each cleared before it is filled).
            failed_fd_ = fd;
            for (size_t done = 0; done < length; done += kWriteSize) {
                const size_t piece = std::min(kWriteSize, length - done);
                if (!platform::WriteAt(fd, offset + done, bytes + done, piece)) return false;
            }
            return true;
        }
        Slot* chosen = nullptr;
        for (Slot& slot : slots_) {
            if (slot.size > 0 && slot.fd == fd && slot.offset + slot.size == offset) {
                chosen = &slot;
                break;
            }
        }
        if (chosen != nullptr && length > kSlotSize - chosen->size) {
            if (!FlushSlot(chosen)) return false;
            chosen = nullptr;
        }
        if (chosen == nullptr) {
            // An empty slot, or else the one written to longest ago.
            chosen = &slots_[0];
            for (Slot& slot : slots_) {
                if (slot.size == 0) {
                    chosen = &slot;
                    break;
                }
                if (slot.last_use < chosen->last_use) chosen = &slot;
            }
            if (!FlushSlot(chosen)) return false;
            chosen->fd = fd;
            chosen->offset = offset;
        }
        std::memcpy(data_.get() + static_cast<size_t>(chosen - slots_) * kSlotSize + chosen->size,
                    bytes, length);
        chosen->size += length;
        chosen->last_use = ++uses_;
        return true;
    }

    bool Flush() {
        for (Slot& slot : slots_) {
            if (!FlushSlot(&slot)) return false;
        }
        return true;
    }

    // The descriptor of the last write that went to the system, which is the one that
    // failed when Put or Flush returns false.
    int failed_fd() const { return failed_fd_; }

    // The slots' memory, for a copy between the files right after Flush (while nothing is
    // gathered in it): kSpaceSize bytes.
    unsigned char* space() { return data_.get(); }
    // Each slot holds at least two writes short of kDirectSize. The system's writes of 64 KiB
    // measured a quarter slower than of 128 KiB or more, most of it in the write-back at the
    // fsync (the page cache keeps a file's pages in pieces of the size written). 15 slots keep
    // the whole below 2 MiB, the size no allocation of the writer or the kq3 tool reaches.
    static constexpr size_t kSlots = 15;
    static constexpr size_t kSlotSize = 2 * kDirectSize;
    static constexpr size_t kSpaceSize = kSlots * kSlotSize;

  private:
    static constexpr size_t kWriteSize = 1024 * 1024;

    struct Slot {
        int fd = -1;
        uint64_t offset = 0;
        size_t size = 0;
        uint64_t last_use = 0;
    };

    bool FlushSlot(Slot* slot) {
        if (slot->size == 0) return true;
        failed_fd_ = slot->fd;
        const size_t size = slot->size;
        slot->size = 0;
        return platform::WriteAt(slot->fd, slot->offset,
                                 data_.get() + static_cast<size_t>(slot - slots_) * kSlotSize,
                                 size);
    }

    std::unique_ptr<unsigned char[]> data_;
    Slot slots_[kSlots];
    uint64_t uses_ = 0;
    int failed_fd_ = -1;
};

StreamWriter::StreamWriter(std::vector<ChannelDefinition> channels, const WriteOptions& options)
    : channels_(std::move(channels)), options_(options), state_(channels_.size()) {}

StreamWriter::~StreamWriter() {
    Abort();
}

kq3_error StreamWriter::Create(const std::string& path, const StreamHeader& header,
                               std::vector<ChannelDefinition> channels, const WriteOptions& options,
                               std::unique_ptr<StreamWriter>* writer, std::string* reason) {
    writer->reset();
    if (path.empty()) {
        *reason = "no path given";
        return KQ3_ERR_ARGUMENT;
    }
    if (!CheckHeaderFields(header, options, reason)) return KQ3_ERR_ARGUMENT;
    if (channels.size() > static_cast<size_t>(kMaxChannels)) {
        *reason = std::to_string(channels.size()) + " channels, at most " +
                  std::to_string(kMaxChannels) + " allowed";
        return KQ3_ERR_ARGUMENT;
    }
    for (size_t i = 0; i < channels.size(); ++i) {
        if (!CheckChannelNames(i, channels[i], reason)) return KQ3_ERR_ARGUMENT;
        if (!CheckChannelValues(i, channels[i], options, reason)) return KQ3_ERR_ARGUMENT;
    }
    if (options.unique_names && !CheckUniqueNames(channels, reason)) return KQ3_ERR_ARGUMENT;

    std::unique_ptr<StreamWriter> made(new StreamWriter(std::move(channels), options));
    made->header_ = header;
    made->buffered_ = std::make_unique<Buffered>();
    made->encoded_.reset(new unsigned char[kEncodeSize]);
    made->file_ = std::make_unique<AtomicFile>(path);
    if (!made->file_->created()) {
        *reason = made->file_->creation_error();
        made->done_ = true;
        return KQ3_ERR_WRITE;
    }
    // The header and table go in front of the samples at the finish, when the counts are
    // known; until then that part of the file is a hole. Every channel up to the last that
    // expects samples gets room for them, one after another (holes until they are written).
    uint64_t end = kHeaderSize + made->channels_.size() * kEntrySize;
    for (size_t k = 0; k < made->channels_.size(); ++k) {
        if (made->channels_[k].expected_points > 0) made->in_file_ = k + 1;
    }
    for (size_t k = 0; k < made->in_file_; ++k) {
        ChannelState& state = made->state_[k];
        state.file_offset = end;
        state.room = static_cast<uint64_t>(made->channels_[k].expected_points) *
                     SampleSize(static_cast<uint32_t>(made->channels_[k].type));
        end += state.room;
    }
    made->file_end_ = end;
    made->first_in_scratch_ = made->channels_.size();
    *writer = std::move(made);
    return KQ3_OK;
}

int64_t StreamWriter::points(int32_t channel) const {
    return state_[static_cast<size_t>(channel)].points;
}

const std::string& StreamWriter::temporary_path() const {
    static const std::string none;
    return done_ || file_ == nullptr ? none : file_->temporary_path();
}

kq3_error StreamWriter::Broken(kq3_error code, std::string reason, std::string* out) {
    failure_ = code;
    failure_reason_ = std::move(reason);
    *out = failure_reason_;
    return code;
}

kq3_error StreamWriter::CheckAppend(int32_t channel, int64_t count, std::string* reason) const {
    if (done_) {
        *reason = "the writer has already finished or been aborted";
        return KQ3_ERR_ARGUMENT;
    }
    if (failure_ != KQ3_OK) {
        *reason = "the writer failed earlier: " + failure_reason_;
        return failure_;
    }
    if (channel < 0 || static_cast<size_t>(channel) >= channels_.size()) {
        *reason = "channel " + std::to_string(channel) + " is not one of the file's " +
                  std::to_string(channels_.size()) + " channels";
        return KQ3_ERR_ARGUMENT;
    }
    const size_t index = static_cast<size_t>(channel);
    if (count < 0) {
        *reason = ChannelLabel(index, channels_[index].name) + ": sample count " +
                  std::to_string(count) + " is below 0";
        return KQ3_ERR_ARGUMENT;
    }
    const int64_t points = state_[index].points;
    if (count > std::numeric_limits<int32_t>::max() - points) {
        *reason = ChannelLabel(index, channels_[index].name) + ": " + std::to_string(count) +
                  " more samples after " + std::to_string(points) +
                  ", at most 2147483647 allowed in a channel";
        return KQ3_ERR_ARGUMENT;
    }
    // A block the address space cannot hold (on a 32-bit host) is no block of the caller's.
    const size_t sample_size = SampleSize(static_cast<uint32_t>(channels_[index].type));
    if (static_cast<uint64_t>(count) > std::numeric_limits<size_t>::max() / sample_size) {
        *reason = ChannelLabel(index, channels_[index].name) + ": " + std::to_string(count) +
                  " samples are more than this process can address";
        return KQ3_ERR_ARGUMENT;
    }
    return KQ3_OK;
}

std::string StreamWriter::FailureText() const {
    const int fd = buffered_->failed_fd();
    const std::string& path = scratch_ != nullptr && fd == scratch_->descriptor()
                                  ? scratch_->path()
                                  : file_->temporary_path();
    return SystemReason("cannot write", path);
}

kq3_error StreamWriter::Append(int32_t channel, const double* values, int64_t count,
                               std::string* reason) {
    if (const kq3_error refused = CheckAppend(channel, count, reason); refused != KQ3_OK) {
        return refused;
    }
    const size_t index = static_cast<size_t>(channel);
    const ChannelDefinition& definition = channels_[index];
    ChannelState& state = state_[index];
    if (count > 0 && values == nullptr) {
        *reason = ChannelLabel(index, definition.name) + ": values must not be null";
        return KQ3_ERR_ARGUMENT;
    }
    const size_t total = static_cast<size_t>(count);
    const size_t sample_size = SampleSize(static_cast<uint32_t>(definition.type));
    const size_t per_piece = kEncodeSize / sample_size;
    // A block larger than one piece is checked whole before its first piece is written; a
    // smaller one is checked as it is converted.
    const bool check_first = !trusted_values_ && total > per_piece;
    if (check_first && !CheckSamplesFit(index, definition, values, total, state.points, reason)) {
        return KQ3_ERR_ARGUMENT;
    }
    if (definition.type == StoredType::float64 && kLittleEndianHost) {
        // The values' bytes are the stored bytes: written as they are, without a copy.
        return AppendStored(channel, values, count, reason);
    }
    try {
        for (size_t done = 0; done < total;) {
            const size_t n = std::min(total - done, per_piece);
            if (!EncodeValues(definition, values + done, n, encoded_.get())) {
                // Only a block within one piece gets here, before anything of it is written.
                CheckSamplesFit(index, definition, values, total, state.points, reason);
                return KQ3_ERR_ARGUMENT;
            }
            if (options_.checksums) state.crc = Crc32c(state.crc, encoded_.get(), n * sample_size);
            if (!WriteSamples(index, encoded_.get(), n * sample_size)) {
                return Broken(KQ3_ERR_WRITE, failure_reason_, reason);
            }
            done += n;
        }
    } catch (const std::bad_alloc&) {
        return Broken(KQ3_ERR_MEMORY, "out of memory", reason);
    }
    state.points += count;
    return KQ3_OK;
}

kq3_error StreamWriter::AppendStored(int32_t channel, const void* samples, int64_t count,
                                     std::string* reason) {
    if (const kq3_error refused = CheckAppend(channel, count, reason); refused != KQ3_OK) {
        return refused;
    }
    const size_t index = static_cast<size_t>(channel);
    ChannelState& state = state_[index];
    if (count > 0 && samples == nullptr) {
        *reason = ChannelLabel(index, channels_[index].name) + ": samples must not be null";
        return KQ3_ERR_ARGUMENT;
    }
    const size_t length =
        static_cast<size_t>(count) * SampleSize(static_cast<uint32_t>(channels_[index].type));
    const auto* bytes = static_cast<const unsigned char*>(samples);
    try {
        if (options_.checksums) state.crc = Crc32c(state.crc, bytes, length);
        if (!WriteSamples(index, bytes, length)) {
            return Broken(KQ3_ERR_WRITE, failure_reason_, reason);
        }
    } catch (const std::bad_alloc&) {
        return Broken(KQ3_ERR_MEMORY, "out of memory", reason);
    }
    state.points += count;
    return KQ3_OK;
}

// The samples of channels [0, in_file_) lie in the file in table order, each at its place
// with its room, so that while a caller appends channel after channel, or blocks of channels
// whose room was reserved, each block goes straight to its final place (or a place that the
// finish moves down, for a channel before it that came up short). A block that does not fit
// its channel's room moves the channels after it to the scratch file (once: a byte moves at
// most once); a block for a channel that has chunks there, or comes after one that has, goes
// to its chunks.
bool StreamWriter::WriteSamples(size_t channel, const unsigned char* bytes, size_t length) {
    if (length == 0) return true;
    if (channel + 1 < in_file_ && length > state_[channel].room - state_[channel].bytes &&
        !MoveToScratch(channel)) {
        return false;
    }
    if (channel < in_file_ || channel < first_in_scratch_) {
        if (channel >= in_file_) {
            // After the last channel in the file, which keeps what it has and its room;
            // channels skipped on the way have no samples: empty spans at this point.
            if (in_file_ > 0) {
                ChannelState& last = state_[in_file_ - 1];
                last.room = std::max(last.room, last.bytes);
            }
            for (size_t k = in_file_; k <= channel; ++k) {
                state_[k].file_offset = file_end_;
                state_[k].room = 0;
            }
            in_file_ = channel + 1;
        }
        ChannelState& state = state_[channel];
        const uint64_t at = state.file_offset + state.bytes;
        if (!buffered_->Put(file_->descriptor(), at, bytes, length)) {
            failure_reason_ = FailureText();
            return false;
        }
        state.bytes += length;
        file_high_ = std::max(file_high_, at + length);
        if (channel + 1 == in_file_) {
            file_end_ = std::max(file_end_, state.file_offset + state.bytes);
        }
        return true;
    }
    return WriteToScratch(channel, bytes, length);
}

bool StreamWriter::MoveToScratch(size_t channel) {
    bool any = false;
    for (size_t k = channel + 1; k < in_file_; ++k) any = any || state_[k].bytes > 0;
    if (any && !buffered_->Flush()) {
        failure_reason_ = FailureText();
        return false;
    }
    if (any && scratch_ == nullptr) {
        scratch_ = std::make_unique<ScratchFile>(file_->temporary_path());
        if (!scratch_->created()) {
            failure_reason_ = scratch_->creation_error();
            scratch_.reset();
            return false;
        }
    }
    for (size_t k = channel + 1; k < in_file_; ++k) {
        ChannelState& state = state_[k];
        if (state.bytes == 0) continue;
        const uint64_t size =
            (state.bytes + kLinkSize + kSmallestChunk - 1) / kSmallestChunk * kSmallestChunk;
        state.has_chunks = true;
        state.first_chunk = state.chunk = scratch_end_;
        state.first_capacity = state.capacity = size - kLinkSize;
        state.used = state.bytes;
        scratch_end_ += size;
        if (!CopyRange(file_->descriptor(), state.file_offset, scratch_->descriptor(), state.chunk,
                       state.bytes, buffered_->space(), Buffered::kSpaceSize)) {
            failure_reason_ = SystemReason("cannot copy samples into", scratch_->path());
            return false;
        }
        first_in_scratch_ = std::min(first_in_scratch_, k);
    }
    in_file_ = channel + 1;
    file_end_ = state_[channel].file_offset + std::max(state_[channel].room, state_[channel].bytes);
    return true;
}

bool StreamWriter::WriteToScratch(size_t channel, const unsigned char* bytes, size_t length) {
    if (scratch_ == nullptr) {
        scratch_ = std::make_unique<ScratchFile>(file_->temporary_path());
        if (!scratch_->created()) {
            failure_reason_ = scratch_->creation_error();
            scratch_.reset();
            return false;
        }
    }
    first_in_scratch_ = std::min(first_in_scratch_, channel);
    ChannelState& state = state_[channel];
    const int fd = scratch_->descriptor();
    while (length > 0) {
        if (!state.has_chunks || state.used == state.capacity) {
            const uint64_t size = NextChunkSize(state.bytes);
            const uint64_t offset = scratch_end_;
            scratch_end_ += size;
            if (state.has_chunks) {
                unsigned char link[kLinkSize];
                StoreLittle<uint64_t>(offset, link);
                StoreLittle<uint64_t>(size - kLinkSize, link + 8);
                if (!buffered_->Put(fd, state.chunk + state.capacity, link, sizeof link)) {
                    failure_reason_ = FailureText();
                    return false;
                }
            } else {
                state.first_chunk = offset;
                state.first_capacity = size - kLinkSize;
            }
            state.has_chunks = true;
            state.chunk = offset;
            state.capacity = size - kLinkSize;
            state.used = 0;
        }
        const size_t piece =
            static_cast<size_t>(std::min<uint64_t>(length, state.capacity - state.used));
        if (!buffered_->Put(fd, state.chunk + state.used, bytes, piece)) {
            failure_reason_ = FailureText();
            return false;
        }
        state.used += piece;
        state.bytes += piece;
        bytes += piece;
        length -= piece;
    }
    return true;
}

bool StreamWriter::CopyScratchIntoFile(size_t channel, uint64_t to_offset) {
    const ChannelState& state = state_[channel];
    uint64_t chunk = state.first_chunk;
    uint64_t capacity = state.first_capacity;
    uint64_t remaining = state.bytes;
    while (remaining > 0) {
        const uint64_t piece = std::min(remaining, capacity);
        if (!CopyRange(scratch_->descriptor(), chunk, file_->descriptor(), to_offset, piece,
                       buffered_->space(), Buffered::kSpaceSize)) {
            failure_reason_ = SystemReason("cannot copy samples into", file_->temporary_path());
            return false;
        }
        to_offset += piece;
        remaining -= piece;
        if (remaining == 0) break;
        unsigned char link[kLinkSize];
        if (!platform::ReadAt(scratch_->descriptor(), chunk + capacity, sizeof link, link)) {
            if (errno == 0) errno = EIO;
            failure_reason_ = SystemReason("cannot read", scratch_->path());
            return false;
        }
        chunk = LoadLittle<uint64_t>(link);
        capacity = LoadLittle<uint64_t>(link + 8);
        if (capacity == 0 || capacity > kLargestChunk) {
            errno = EIO;
            failure_reason_ = SystemReason("cannot read", scratch_->path());
            return false;
        }
    }
    return true;
}

kq3_error StreamWriter::Finish(std::string* reason) {
    if (done_) {
        *reason = "the writer has already finished or been aborted";
        return KQ3_ERR_ARGUMENT;
    }
    if (failure_ != KQ3_OK) {
        const kq3_error code = failure_;
        *reason = failure_reason_;
        Abort();
        return code;
    }
    try {
        if (!buffered_->Flush()) {
            *reason = FailureText();
            Abort();
            return KQ3_ERR_WRITE;
        }
        // The channels in the file move down to close the room that those before them left
        // unused (each lies at or after its final place, so a copy forwards is safe); the
        // channels that live in the scratch file follow the last one in the file.
        uint64_t end = kHeaderSize + channels_.size() * kEntrySize;
        for (size_t k = 0; k < in_file_; ++k) {
            ChannelState& state = state_[k];
            if (state.file_offset < end) {
                *reason = "internal error: channel " + std::to_string(k) + " lies before its place";
                Abort();
                return KQ3_ERR_INTERNAL;
            }
            if (state.file_offset > end && state.bytes > 0 &&
                !CopyRange(file_->descriptor(), state.file_offset, file_->descriptor(), end,
                           state.bytes, buffered_->space(), Buffered::kSpaceSize)) {
                *reason = SystemReason("cannot move samples in", file_->temporary_path());
                Abort();
                return KQ3_ERR_WRITE;
            }
            state.file_offset = end;
            end += state.bytes;
        }
        for (size_t k = in_file_; k < channels_.size(); ++k) {
            state_[k].file_offset = end;
            if (state_[k].has_chunks && !CopyScratchIntoFile(k, end)) {
                *reason = failure_reason_;
                Abort();
                return KQ3_ERR_WRITE;
            }
            end += state_[k].bytes;
        }
        if (file_high_ > end && !platform::SetFileSize(file_->descriptor(), end)) {
            *reason = SystemReason("cannot write", file_->temporary_path());
            Abort();
            return KQ3_ERR_WRITE;
        }
        scratch_.reset();

        const size_t count = channels_.size();
        std::vector<unsigned char> head(kHeaderSize + count * kEntrySize, 0);
        unsigned char* header = head.data();
        std::memcpy(header + kHeaderMagic, kMagic, sizeof kMagic);
        StoreLittle<uint32_t>(kFormatVersion, header + kHeaderVersion);
        StoreLittle<uint32_t>(static_cast<uint32_t>(kEntrySize), header + kHeaderEntrySize);
        std::memcpy(header + kHeaderDate, header_.date_text.data(), header_.date_text.size());
        std::memcpy(header + kHeaderTime, header_.time_text.data(), header_.time_text.size());
        StoreLittle<int32_t>(static_cast<int32_t>(count), header + kHeaderChannelCount);
        StoreLittle<int32_t>(header_.trigger_point, header + kHeaderTriggerPoint);
        StoreLittle<uint64_t>(kHeaderSize, header + kHeaderTableOffset);
        for (size_t i = 0; i < count; ++i) {
            const ChannelDefinition& channel = channels_[i];
            unsigned char* entry = head.data() + kHeaderSize + i * kEntrySize;
            const bool integer = IsIntegerType(channel.type);
            std::memcpy(entry + kEntryName, channel.name.data(), channel.name.size());
            std::memcpy(entry + kEntryUnit, channel.unit.data(), channel.unit.size());
            StoreLittle<double>(channel.dt, entry + kEntryDt);
            StoreLittle<int64_t>(state_[i].points, entry + kEntryPoints);
            StoreLittle<uint32_t>(static_cast<uint32_t>(channel.type), entry + kEntryType);
            StoreLittle<double>(integer ? channel.scale : 1.0, entry + kEntryScale);
            StoreLittle<double>(integer ? channel.offset : 0.0, entry + kEntryOffset);
            StoreLittle<uint64_t>(state_[i].file_offset, entry + kEntryDataOffset);
            if (options_.checksums) {
                // Each entry's checksum covers its data checksum; the header checksum covers
                // the whole table, entry checksums included.
                StoreLittle<uint32_t>(state_[i].crc, entry + kEntryChecksum);
                StoreLittle<uint32_t>(EntryChecksum(entry), entry + kEntryOwnChecksum);
            }
        }
        if (options_.checksums) {
            StoreLittle<uint32_t>(kFlagChecksums, header + kHeaderFlags);
            StoreLittle<uint32_t>(
                HeaderChecksum(header, header + kHeaderSize, head.size() - kHeaderSize),
                header + kHeaderChecksum);
        }
        if (!file_->WriteAt(0, head.data(), head.size())) {
            *reason = SystemReason("cannot write", file_->temporary_path());
            Abort();
            return KQ3_ERR_WRITE;
        }
        const bool committed = file_->Commit(reason);
        Abort();  // frees the rest; a committed file stays
        return committed ? KQ3_OK : KQ3_ERR_WRITE;
    } catch (const std::bad_alloc&) {
        *reason = "out of memory";
        Abort();
        return KQ3_ERR_MEMORY;
    }
}

void StreamWriter::Abort() {
    done_ = true;
    scratch_.reset();
    file_.reset();  // removes the temporary file unless it was committed
    buffered_.reset();
    encoded_.reset();
}

}  // namespace kq3
