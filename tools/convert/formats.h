// The formats kq3 convert reads and writes, the options that steer them, and one factory
// per format for its source and its sink.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel_stream.h"

namespace kq3convert {

enum class Format { kKq3, kSound, kEdf, kHdf5, kMat };

struct ConvertOptions {
    std::string input, output;
    std::optional<std::string> from, to;  // format names; else from the extensions
    std::optional<std::string> channels;  // comma-separated source channel names
    std::optional<std::string> names;     // names for sources without their own
    bool raw_counts = false;              // sound in: PCM counts, scale 1
    std::string sample_format;            // sound out: float, double, pcm16, pcm24, pcm32
    bool keep_stored = false;             // HDF5 out: stored type with scale and offset
    std::optional<double> dt;             // HDF5/MAT in: dt of datasets without one
    std::string mat_version = "5";        // MAT out: "5" or "7.3"
    bool time = false;                    // MAT out: a time vector per channel
    bool split_rates = false;             // sound out: one file per sample interval
};

// A format's name as the user gives it and as messages print it.
struct FormatInfo {
    Format format;
    const char* display;  // "WAV", "EDF", ...
    const char* package;  // the Debian package of the library it needs ("" for .kq3)
    bool built;           // the library was there at build time
};

// The format that a name (an option's value or an extension without its dot) stands for;
// nullopt for one that no format takes.
std::optional<FormatInfo> FormatByName(const std::string& name);

// The factories. Each throws kq3tool::Failure with a line that names the file.
std::unique_ptr<ChannelSource> OpenKq3Source(const std::string& path);
std::unique_ptr<ChannelSink> MakeKq3Sink(const std::string& path);
std::unique_ptr<ChannelSource> OpenSoundSource(const std::string& path, const ConvertOptions&);
std::unique_ptr<ChannelSink> MakeSoundSink(const std::string& path, const std::string& extension,
                                           const ConvertOptions&);
std::unique_ptr<ChannelSource> OpenEdfSource(const std::string& path);
std::unique_ptr<ChannelSink> MakeEdfSink(const std::string& path, const std::string& output,
                                         bool bdf);
std::unique_ptr<ChannelSource> OpenHdf5Source(const std::string& path, const ConvertOptions&);
std::unique_ptr<ChannelSink> MakeHdf5Sink(const std::string& path, const ConvertOptions&);
std::unique_ptr<ChannelSource> OpenMatSource(const std::string& path, const ConvertOptions&);
std::unique_ptr<ChannelSink> MakeMatSink(const std::string& path, const ConvertOptions&);

// What a format's reader says a file is, for kq3 info: "a WAV file (PCM 16-bit, 2 channels)";
// empty when no built-in format reads it.
std::string DescribeForeignFile(const std::string& path);
std::string DescribeSoundFile(const std::string& path);
std::string DescribeEdfFile(const std::string& path);
std::string DescribeHdf5File(const std::string& path);
std::string DescribeMatFile(const std::string& path);

// HDF5's own check of a file that is HDF5 inside (MAT v7.3): opened, every dataset read. An
// empty text when sound, else what is wrong. Also keeps HDF5 from printing its error stack.
std::string Hdf5Damage(const std::string& path);

// Converts options.input to options.output, printing notes on standard output.
void RunConvert(const ConvertOptions& options);

}  // namespace kq3convert
