// An opened .kq3 file: the header and table read and checked once, their description kept in
// the C record kq3_file_description hands out, and any range of any channel read from the
// byte source the handle owns. The const calls keep no state between calls and take no lock,
// so one handle serves several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kq3/byte_source.h"
#include "kq3/kq3.h"
#include "kq3/kq3_defect.h"
#include "kq3/kq3_parse.h"

namespace kq3 {

class FileHandle {
  public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Takes source, reads and checks its header and table as kq3_describe does (every channel's
    // samples inside the source) and, unless flags hold KQ3_OPEN_NO_VERIFY, verifies the
    // table entries' and the header's checksums of a file that carries them. On failure returns
    // false with *defect filled and, where the defect concerns a channel whose entry was read,
    // its name in *channel_name. flags must hold only KQ3_OPEN_* bits (checked by the caller).
    bool Open(std::unique_ptr<ByteSource> source, uint32_t flags, Defect* defect,
              std::string* channel_name);

    // The description: valid from a successful Open until the handle goes away or the
    // description is released.
    const kq3_file_info& description() const { return *info_; }

    // Hands the description over to the caller, to free with kq3_free_file_info; the handle
    // must not be used for anything else afterwards.
    kq3_file_info* ReleaseDescription();

    // count values of channel from sample first into dest; see kq3_read_values. false with
    // *defect filled on failure.
    bool ReadValues(int32_t channel, int64_t first, int64_t count, double* dest,
                    Defect* defect) const;
    // The same range as stored bytes; see kq3_read_stored.
    bool ReadStored(int32_t channel, int64_t first, int64_t count, void* dest, size_t dest_size,
                    Defect* defect) const;
    // The whole channel's samples against its data checksum; see kq3_verify_channel.
    bool VerifyChannel(int32_t channel, Defect* defect) const;

    // The name of channel, for a defect; "" outside the table.
    const char* ChannelName(int channel) const;

  private:
    bool ReadTable(const HeaderInfo& header, bool verify, bool require_clear, Defect* defect,
                   std::string* channel_name);
    bool CheckRange(int32_t channel, int64_t first, int64_t count, Defect* defect) const;
    EntryValues ValuesOfChannel(int32_t channel) const;
    bool CoversChannel(int32_t channel, int64_t first, int64_t count) const;
    bool SamplesUnreadable(int32_t channel, Defect* defect) const;

    std::unique_ptr<ByteSource> source_;
    uint32_t flags_ = 0;
    kq3_file_info* info_ = nullptr;  // one block: the record, then its channels
};

}  // namespace kq3
