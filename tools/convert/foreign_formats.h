// The factories of the formats whose libraries live in the format module: the kq3 tool loads
// it only when a command needs one of them, so that the other commands do not pay for
// loading those libraries (HDF5's alone bring some thirty more) every time the tool starts.
#pragma once

#include <memory>
#include <string>

#include "formats.h"

namespace kq3convert {

// The module's file name, found through the tool's own library path.
inline constexpr const char kFormatModule[] = "libkq3-formats.so";
// The name of the one function the module exports: it returns its ForeignFormats.
inline constexpr const char kFormatModuleEntry[] = "kq3_foreign_formats";

// Raised when the layout below changes, so that a tool never calls a module of another build.
inline constexpr int kForeignFormatsVersion = 1;

struct ForeignFormats {
    int version;
    std::unique_ptr<ChannelSource> (*open_sound)(const std::string&, const ConvertOptions&);
    std::unique_ptr<ChannelSink> (*make_sound)(const std::string&, const std::string&,
                                               const ConvertOptions&);
    std::unique_ptr<ChannelSource> (*open_edf)(const std::string&);
    std::unique_ptr<ChannelSink> (*make_edf)(const std::string&, const std::string&, bool);
    std::unique_ptr<ChannelSource> (*open_hdf5)(const std::string&, const ConvertOptions&);
    std::unique_ptr<ChannelSink> (*make_hdf5)(const std::string&, const ConvertOptions&);
    std::unique_ptr<ChannelSource> (*open_mat)(const std::string&, const ConvertOptions&);
    std::unique_ptr<ChannelSink> (*make_mat)(const std::string&, const ConvertOptions&);
    std::string (*describe_sound)(const std::string&);
    std::string (*describe_edf)(const std::string&);
    std::string (*describe_hdf5)(const std::string&);
    std::string (*describe_mat)(const std::string&);
};

}  // namespace kq3convert
