// The streaming writer of .kq3 files: every channel defined up front, samples appended to any
// channel in any interleaving, the file completed (or dropped) at the end. It is the one path
// that writes .kq3 files; WriteFile streams each channel through it in turn.
//
// Memory is a fixed amount (the header and table of the channels, a gather buffer and a
// conversion buffer) whatever the file's size. Where the samples of a channel end up, so that
// each channel's span is contiguous in the finished file, is told in docs/format.md ("How the
// streaming writer lays out a file"): in short, samples go straight to their place in the new
// file while channels are appended in table order, and into chained chunks of a scratch file
// beside it once they are not, which are copied into place at the finish.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kq3/kq3.h"
#include "kq3/kq3_format.h"
#include "kq3/kq3_writer.h"

namespace kq3 {

class AtomicFile;
class ScratchFile;

// One channel of a streamed file. For the integer types value = raw * scale + offset, which
// the caller chooses: a stream cannot choose it from samples it has not seen.
struct ChannelDefinition {
    std::string name;  // at most 47 bytes
    std::string unit;  // at most 15 bytes
    double dt = 1.0;
    StoredType type = StoredType::float64;
    double scale = 1.0;   // integer types: finite, not 0
    double offset = 0.0;  // integer types: finite
    // Samples the caller expects to append, 0 when it does not know: where the samples go
    // while the file is written (docs/format.md), never what the file holds.
    int64_t expected_points = 0;
};

struct StreamHeader {
    std::string date_text;      // "MM-DD-YYYY"
    std::string time_text;      // "HH:MM:SS"
    int32_t trigger_point = 1;  // any value: time zero may lie before or after the samples
};

class StreamWriter {
  public:
    // Checks the header and channels as WriteFileChecked does (KQ3_ERR_ARGUMENT before
    // anything is created), then creates the temporary file beside path. On KQ3_OK *writer
    // holds the new writer; on failure it is null and *reason says why.
    static kq3_error Create(const std::string& path, const StreamHeader& header,
                            std::vector<ChannelDefinition> channels, const WriteOptions& options,
                            std::unique_ptr<StreamWriter>* writer, std::string* reason);

    ~StreamWriter();  // drops the file unless Finish succeeded
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // Appends count values to channel. For the integer types every value must be finite and
    // fit after scaling; the first that does not is refused with KQ3_ERR_ARGUMENT naming the
    // channel and the sample's position in it, and nothing of the block is appended. So is a
    // block that would take the channel past INT32_MAX samples. Any other failure
    // (KQ3_ERR_WRITE, KQ3_ERR_MEMORY) breaks the writer: every later call gives that failure
    // again, and only dropping the writer is left.
    kq3_error Append(int32_t channel, const double* values, int64_t count, std::string* reason);

    // Appends count samples given as the channel's stored little-endian bytes, unchanged.
    kq3_error AppendStored(int32_t channel, const void* samples, int64_t count,
                           std::string* reason);

    // Writes the table and checksums, flushes the file and renames it onto the path. On
    // failure nothing appears under the path. Either way the writer is done: any later call
    // fails.
    kq3_error Finish(std::string* reason);

    // Drops the file being written and its scratch file; the writer is done.
    void Abort();

    // The name the file is built under until Finish renames it, for a host that removes it
    // when it is interrupted; empty once the writer is done.
    const std::string& temporary_path() const;

    int32_t channel_count() const { return static_cast<int32_t>(channels_.size()); }
    int64_t points(int32_t channel) const;  // samples appended so far

    // Internal: set by WriteFileChecked, which has checked every sample before it creates the
    // file, so that Append does not check them a second time.
    void TrustValues() { trusted_values_ = true; }

  private:
    struct ChannelState;
    class Buffered;
    StreamWriter(std::vector<ChannelDefinition> channels, const WriteOptions& options);

    kq3_error CheckAppend(int32_t channel, int64_t count, std::string* reason) const;
    kq3_error Broken(kq3_error code, std::string reason, std::string* out);
    bool WriteSamples(size_t channel, const unsigned char* bytes, size_t length);
    bool MoveToScratch(size_t channel);
    bool WriteToScratch(size_t channel, const unsigned char* bytes, size_t length);
    bool CopyScratchIntoFile(size_t channel, uint64_t to_offset);
    std::string FailureText() const;

    StreamHeader header_;
    std::vector<ChannelDefinition> channels_;
    WriteOptions options_;
    std::vector<ChannelState> state_;
    std::unique_ptr<AtomicFile> file_;
    std::unique_ptr<ScratchFile> scratch_;
    std::unique_ptr<Buffered> buffered_;
    std::unique_ptr<unsigned char[]> encoded_;
    // Channels [0, in_file_) lie in the file in order, the last one at its end; channels from
    // first_in_scratch_ on may have chunks in the scratch file, those before it do not.
    size_t in_file_ = 0;
    size_t first_in_scratch_ = 0;
    uint64_t file_end_ = 0;     // end of the samples laid down in the file
    uint64_t file_high_ = 0;    // the file's length: beyond file_end_ after a move to scratch
    uint64_t scratch_end_ = 0;  // end of the chunks handed out in the scratch file
    kq3_error failure_ = KQ3_OK;
    std::string failure_reason_;
    bool done_ = false;
    bool trusted_values_ = false;
};

// A channel of a whole file whose samples the caller holds.
struct ChannelSamples {
    ChannelDefinition definition;
    const double* samples = nullptr;
    size_t count = 0;
};

// The whole-file writer's path: checks everything as CheckFileData does, creating nothing
// when a value is refused, then streams the channels through a StreamWriter in table order.
kq3_error WriteChannels(const std::string& path, const StreamHeader& header,
                        const std::vector<ChannelSamples>& channels, const WriteOptions& options,
                        std::string* reason);

}  // namespace kq3
