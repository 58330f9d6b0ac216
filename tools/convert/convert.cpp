// kq3 convert: picks the formats, selects channels, and moves the samples from the source to
// the sink in bounded blocks.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "convert_support.h"
#include "formats.h"
#include "kq3/atomic_file.h"
#include "kq3/kq3.h"
#include "platform/interrupts.h"

namespace kq3convert {
namespace {

// Samples per block: 1 MiB of doubles per channel in flight at most.
constexpr int64_t kBlock = 1 << 17;

// The cast to unsigned char matters because tolower is undefined for negative values, which bytes
// above 127 can be where char is signed.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extension in lower case without its dot, or an empty string. A dot before the last slash
// belongs to a directory: "runs.d/data" has no extension, while "runs.d/A.WAV" gives "wav".
std::string ExtensionOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return Lower(path.substr(dot + 1));
}

// A format named by the user takes precedence over the extension of path; option is only used to
// word the messages. A format that is known but not built in gets its own message. The
// dereferences after the checks rely on FailUsage not returning.
FormatInfo PickFormat(const std::optional<std::string>& named, const std::string& path,
                      const char* option) {
    std::string name = named ? Lower(*named) : ExtensionOf(path);
    std::optional<FormatInfo> info = FormatByName(name);
    if (!info) {
        if (named) kq3tool::FailUsage(std::string(option) + ": unknown format \"" + *named + "\"");
        kq3tool::FailUsage(path + ": cannot tell the format from the name; name it with " + option +
                           " (kq3, wav, flac, aiff, edf, bdf, h5, mat)");
    }
    if (!info->built) {
        kq3tool::FailUsage(std::string(info->display) +
                           " files: this kq3 was built without their library; install the "
                           "Debian package " +
                           info->package + " and build again");
    }
    return *info;
}

// The source channels to convert: all, or those of the --channels list in its order.
std::vector<int32_t> SelectChannels(const RecordingMeta& meta, const ConvertOptions& options) {
    std::vector<int32_t> selection;
    if (!options.channels) {
        for (int32_t i = 0; i < static_cast<int32_t>(meta.channels.size()); ++i)
            selection.push_back(i);
        return selection;
    }
    const std::string& list = *options.channels;
    size_t start = 0;
    while (true) {
        size_t comma = list.find(',', start);
        // Without a further comma, npos - start is still at least as long as what remains, so
        // substr takes the rest.
        std::string name = list.substr(start, comma - start);
        size_t first = name.find_first_not_of(" \t");
        size_t last = name.find_last_not_of(" \t");
        // A piece of nothing but blanks has no first character to cut from, so it becomes the
        // empty name instead of passing npos to substr.
        name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
        auto found = std::find_if(meta.channels.begin(), meta.channels.end(),
                                  [&](const ChannelMeta& c) { return c.name == name; });
        // The first unknown name ends the conversion, before any output is created. Of several
        // channels with the same name, the first is taken.
        if (found == meta.channels.end())
            kq3tool::FailFile(options.input + ": no channel named \"" + name + "\"");
        selection.push_back(static_cast<int32_t>(found - meta.channels.begin()));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return selection;
}

// A source seen through a channel selection.
class SelectedSource {
  public:
    // Channel numbers given to this class are positions in the selection, not in the file: with
    // selection {2, 0}, channel 0 reads the source's channel 2. The source is held by reference
    // and must outlive this object.
    SelectedSource(ChannelSource& source, std::vector<int32_t> selection)
        : source_(source), selection_(std::move(selection)) {
        // The metadata is a copy holding the selected channels only, so that FindRanges can write
        // ranges into it without touching the source. Date, time and trigger point carry over
        // unchanged.
        meta_ = source.meta();
        meta_.channels.clear();
        for (int32_t index : selection_) meta_.channels.push_back(source.meta().channels[index]);
    }
    RecordingMeta& meta() { return meta_; }
    void ReadValues(int32_t c, int64_t first, int64_t count, double* dest) {
        source_.ReadValues(selection_[c], first, count, dest);
    }
    void ReadStored(int32_t c, int64_t first, int64_t count, void* dest) {
        source_.ReadStored(selection_[c], first, count, dest);
    }
    bool GivesStored(int32_t c) const { return source_.GivesStored(selection_[c]); }

  private:
    ChannelSource& source_;
    std::vector<int32_t> selection_;
    RecordingMeta meta_;
};

// For integer stored types only: whatever is not int16 is read as int32.
int64_t RawAt(const void* samples, int32_t stored_type, int64_t i) {
    if (stored_type == KQ3_STORED_INT16) return static_cast<const int16_t*>(samples)[i];
    return static_cast<const int32_t*>(samples)[i];
}

// One pass over the source for the sinks that must know each channel's range first.
void FindRanges(SelectedSource& source) {
    std::vector<double> values(kBlock);
    // Elements of int32_t give enough room and alignment for both integer types; RawAt reads them
    // back by the channel's stored type.
    std::vector<int32_t> stored(kBlock);
    for (size_t c = 0; c < source.meta().channels.size(); ++c) {
        // A reference into the selection's own metadata, which WriteOne afterwards passes to
        // Begin; that is how the ranges reach the sink.
        ChannelMeta& channel = source.meta().channels[c];
        // Starting with low above high marks "nothing seen yet", and any ordinary value replaces
        // both. For values 3, NaN, -1 the result is low = -1 and high = 3.
        double low = std::numeric_limits<double>::infinity(), high = -low;
        int64_t raw_low = std::numeric_limits<int64_t>::max(),
                raw_high = std::numeric_limits<int64_t>::min();
        bool integer = IsIntegerStored(channel.stored_type);
        for (int64_t first = 0; first < channel.points; first += kBlock) {
            int64_t count = std::min(kBlock, channel.points - first);
            source.ReadValues(static_cast<int32_t>(c), first, count, values.data());
            for (int64_t i = 0; i < count; ++i) {
                if (std::isnan(values[i])) continue;
                low = std::min(low, values[i]);
                high = std::max(high, values[i]);
            }
            if (integer) {
                // Integer channels are read a second time in stored form, because a sink may need
                // the raw limits as well as the scaled ones.
                source.ReadStored(static_cast<int32_t>(c), first, count, stored.data());
                for (int64_t i = 0; i < count; ++i) {
                    int64_t raw = RawAt(stored.data(), channel.stored_type, i);
                    raw_low = std::min(raw_low, raw);
                    raw_high = std::max(raw_high, raw);
                }
            }
        }
        // With no samples, or only NaN, low is still above high and the fields keep their
        // defaults; the raw limits follow the same rule.
        if (low <= high) channel.value_min = low, channel.value_max = high;
        if (raw_low <= raw_high) channel.raw_min = raw_low, channel.raw_max = raw_high;
    }
}

// Moves samples first to end - 1 of channel c in pieces of at most kBlock, the size of both
// buffers. An empty range does nothing. The buffers come from Pump so that they are allocated once
// and not for each call.
void MoveRange(SelectedSource& source, ChannelSink& sink, int32_t c, int64_t first, int64_t end,
               std::vector<double>& values, std::vector<int64_t>& stored) {
    // The stored form is used only when both sides agree; otherwise the samples travel as doubles.
    // Neither answer alone is enough, since one side would be handed a form it does not support.
    bool as_stored = source.GivesStored(c) && sink.TakesStored(c);
    for (; first < end; first += kBlock) {
        int64_t count = std::min(kBlock, end - first);
        if (as_stored) {
            source.ReadStored(c, first, count, stored.data());
            sink.WriteStored(c, stored.data(), count);
        } else {
            source.ReadValues(c, first, count, values.data());
            sink.WriteValues(c, values.data(), count);
        }
    }
}

// Delivers every sample of each selected channel in ascending order and calls EndChannel once per
// channel, in either order of travel. Begin must have been called before, and Finish belongs after
// it, when all channels have ended.
void Pump(SelectedSource& source, ChannelSink& sink, bool channel_major) {
    const std::vector<ChannelMeta>& channels = source.meta().channels;
    int32_t count = static_cast<int32_t>(channels.size());
    std::vector<double> values(kBlock);
    // An int64_t element is at least as large and as strictly aligned as any of the stored types,
    // so kBlock elements hold a block of each.
    std::vector<int64_t> stored(kBlock);  // room for samples of any stored type
    if (channel_major) {
        for (int32_t c = 0; c < count; ++c) {
            MoveRange(source, sink, c, 0, channels[c].points, values, stored);
            sink.EndChannel(c);
        }
        return;
    }
    // Blocks of equal duration: kBlock samples of the fastest channel and as many of each
    // other as cover the same time, so that no channel runs far ahead of the others.
    double dt_min = std::numeric_limits<double>::infinity();
    // The smallest interval belongs to the fastest channel, which sets the length of a block in
    // time.
    for (const ChannelMeta& channel : channels) dt_min = std::min(dt_min, channel.dt);
    std::vector<int64_t> done(count, 0);
    std::vector<bool> ended(count, false);
    for (int64_t block = 1;; ++block) {
        bool any = false;
        for (int32_t c = 0; c < count; ++c) {
            if (ended[c]) continue;
            // The end is computed from the block number, not added up from earlier blocks, so
            // rounding does not build up. With intervals of 1 s and 4 s, block 1 ends at samples
            // 131072 and 32768, block 2 at 262144 and 65536.
            double reach =
                std::ceil(static_cast<double>(block) * kBlock * (dt_min / channels[c].dt));
            // The comparison is made in double before the cast, so a reach beyond the channel's
            // length is never converted to an integer. The max keeps end from falling behind what
            // is already written.
            int64_t end = reach >= static_cast<double>(channels[c].points)
                              ? channels[c].points
                              : std::max<int64_t>(done[c], static_cast<int64_t>(reach));
            MoveRange(source, sink, c, done[c], end, values, stored);
            done[c] = end;
            // A channel without samples ends here in the first block, having written nothing, so
            // EndChannel is called for it too.
            if (end == channels[c].points) {
                sink.EndChannel(c);
                ended[c] = true;
            } else {
                any = true;
            }
        }
        // The loop stops after the block in which the last channel ended; with no channels at all
        // it stops after the first.
        if (!any) break;
    }
}

std::unique_ptr<ChannelSource> OpenSource(const FormatInfo& format, const ConvertOptions& options) {
    const std::string& path = options.input;
    switch (format.format) {
        case Format::kKq3:
            return OpenKq3Source(path);
        case Format::kSound:
            return OpenSoundSource(path, options);
        case Format::kEdf:
            return OpenEdfSource(path);
        case Format::kHdf5:
            return OpenHdf5Source(path, options);
        case Format::kMat:
            return OpenMatSource(path, options);
    }
    // Reached by none of the formats handled above; it gives the function a return value on every
    // path.
    return nullptr;
}

std::unique_ptr<ChannelSink> MakeSink(const FormatInfo& format, const std::string& path,
                                      const ConvertOptions& options) {
    // The extension comes from the --to option or the final output name, not from path, which may
    // be a temporary name. It tells apart the formats that share one sink, such as edf and bdf.
    std::string extension = options.to ? Lower(*options.to) : ExtensionOf(options.output);
    switch (format.format) {
        case Format::kKq3:
            return MakeKq3Sink(path);
        case Format::kSound:
            return MakeSoundSink(path, extension, options);
        case Format::kEdf:
            return MakeEdfSink(path, options.output, extension == "bdf");
        case Format::kHdf5:
            return MakeHdf5Sink(path, options);
        case Format::kMat:
            return MakeMatSink(path, options);
    }
    return nullptr;
}

// The file that a sink writes before it is renamed onto the output: made beside it, so that
// the output appears only when complete, and removed by an interrupt meanwhile. The .kq3
// writer does this itself.
std::atomic<const char*> pending_output{nullptr};

// Only one may exist at a time, because all share pending_output. The constructor reserves the
// name, the sink writes to path(), and Commit renames; destruction without Commit removes the
// file.
class TemporaryOutput {
  public:
    explicit TemporaryOutput(const std::string& output) : output_(output) {
#ifdef _WIN32
        kq3tool::FailUsage(output + ": this build converts only .kq3 files");
#else
        // The static runs the registration once per process. What is registered is the address of
        // pending_output, so later outputs only need to change the pointer it holds.
        static const bool registered = (platform::RemoveOnInterrupt(&pending_output), true);
        (void)registered;
        const platform::InterruptsHeld held;  // no interrupt between making and naming it
        // Made as every new file is, with the permissions the umask leaves (mkstemp's would
        // be the owner's alone), under a name no file has yet.
        std::string made, error;
        const int fd = kq3::AtomicFile::CreateBeside(output, &made, &error);
        if (fd < 0) kq3tool::FailFile(error);
        // Only the name is needed; the sink opens the file again through path().
        close(fd);
        name_.assign(made.begin(), made.end());
        name_.push_back('\0');
        // Set last, when the name is complete and terminated. The pointer leads into name_'s
        // buffer, so name_ must not change while it is set.
        pending_output = name_.data();
#endif
    }
    ~TemporaryOutput() {
        // A null pointer means that Commit has succeeded and there is nothing to remove.
        if (pending_output.load() == nullptr) return;
        const platform::InterruptsHeld held;
        // Cleared while interrupts are held, before name_ is freed, so that no interrupt can
        // follow a dangling pointer.
        pending_output = nullptr;
        std::remove(name_.data());
    }
    std::string path() const {
        return name_.data();
    }
    void Commit() {
        // Holding interrupts makes the rename and the clearing of the pointer one step for them.
        // If the rename fails, the pointer stays set and the destructor removes the temporary
        // file.
        const platform::InterruptsHeld held;
        if (std::rename(name_.data(), output_.c_str()) != 0)
            kq3tool::FailFile(output_ +
                              ": cannot rename the finished file onto it: " + std::strerror(errno));
        pending_output = nullptr;
    }

  private:
    std::string output_;
    std::vector<char> name_{'\0'};
};

}  // namespace

namespace {

// One output file from the selected channels of source.
void WriteOne(ChannelSource& source, const std::vector<int32_t>& selection, const FormatInfo& out,
              const std::string& output, const ConvertOptions& options) {
    SelectedSource selected(source, selection);
    // Declared before the sink and so destroyed after it: the sink is gone by the time an
    // unfinished file is removed.
    std::unique_ptr<TemporaryOutput> temporary;
    if (out.format != Format::kKq3) temporary = std::make_unique<TemporaryOutput>(output);
    // With --split-rates the output differs from the one in options, so the sink gets a copy that
    // carries the name of this file.
    ConvertOptions these = options;
    these.output = output;
    std::unique_ptr<ChannelSink> sink =
        MakeSink(out, temporary ? temporary->path() : output, these);
    try {
        // Ranges must be in the metadata before Begin receives it. This costs a full extra pass
        // over the source, so it is done on request only.
        if (sink->needs_ranges()) FindRanges(selected);
        sink->Begin(selected.meta());
        // A sink that requires whole channels gets them even from an interleaved source; a mere
        // preference gives way there, as it would read the file once per channel.
        Pump(selected, *sink,
             sink->channel_major() || (sink->prefers_channel_major() && !source.interleaved()));
        sink->Finish();
    } catch (...) {
        sink->Abort();
        throw;
    }
    // Only after Finish has returned, so an error at any earlier point leaves the output name
    // untouched.
    if (temporary) temporary->Commit();
    for (const std::string& note : sink->notes())
        std::printf("%s: %s\n", output.c_str(), note.c_str());
    size_t points = 0;
    for (const ChannelMeta& c : selected.meta().channels) points += static_cast<size_t>(c.points);
    std::printf("%s: %zu channels, %zu samples written\n", output.c_str(),
                selected.meta().channels.size(), points);
}

// OUT with "_RATEHz" before its extension: "run.wav" -> "run_1000Hz.wav".
std::string RateName(const std::string& output, double dt) {
    size_t slash = output.find_last_of('/');
    size_t dot = output.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = output.size();
    // Without an extension the rate goes at the end: "run" with an interval of 0.002 becomes
    // "run_500Hz".
    return output.substr(0, dot) + "_" + NumberText(1.0 / dt) + "Hz" + output.substr(dot);
}

}  // namespace

void RunConvert(const ConvertOptions& options) {
    FormatInfo in = PickFormat(options.from, options.input, "--from");
    FormatInfo out = PickFormat(options.to, options.output, "--to");
    // These checks come before the source is opened and any output made, so a usage error leaves
    // no trace on disk.
    if (in.format != Format::kKq3 && out.format != Format::kKq3)
        kq3tool::FailUsage("convert: one side must be a .kq3 file (convert through one)");
    if (options.input == options.output)
        kq3tool::FailUsage("convert: IN and OUT are the same file");
    if (options.split_rates && out.format != Format::kSound)
        kq3tool::FailUsage("--split-rates: only sound files hold one rate each");
    std::unique_ptr<ChannelSource> source = OpenSource(in, options);
    std::vector<int32_t> selection = SelectChannels(source->meta(), options);
    for (const std::string& note : source->notes())
        std::printf("%s: %s\n", options.input.c_str(), note.c_str());
    if (!options.split_rates) {
        WriteOne(*source, selection, out, options.output, options);
        return;
    }
    // One file per sample interval, in the order the intervals first appear.
    std::vector<double> intervals;
    for (int32_t index : selection) {
        double dt = source->meta().channels[index].dt;
        // Intervals are compared exactly, so two that differ in the last bit count as separate
        // rates.
        if (std::find(intervals.begin(), intervals.end(), dt) == intervals.end())
            intervals.push_back(dt);
    }
    for (double dt : intervals) {
        std::vector<int32_t> group;
        for (int32_t index : selection)
            if (source->meta().channels[index].dt == dt) group.push_back(index);
        // With intervals 0.001, 0.002, 0.001 and OUT "run.wav", channels 0 and 2 go to
        // run_1000Hz.wav and channel 1 to run_500Hz.wav. Each file is completed before the next
        // begins, so a later failure leaves the earlier ones in place.
        WriteOne(*source, group, out,
                 intervals.size() == 1 ? options.output : RateName(options.output, dt), options);
    }
}

}  // namespace kq3convert
