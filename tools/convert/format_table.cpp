// The formats by name, and which of them this build reads and writes.
#include <string>

#include "formats.h"

namespace kq3convert {
namespace {

#ifdef KQ3_CONVERT_SOUND
// Kept as a constant instead of an #ifdef around the table rows, so a format left out of the build
// is still found by name, with built false and the package to install.
constexpr bool kSound = true;
#else
constexpr bool kSound = false;
#endif
#ifdef KQ3_CONVERT_EDF
constexpr bool kEdf = true;
#else
constexpr bool kEdf = false;
#endif
#ifdef KQ3_CONVERT_HDF5
constexpr bool kHdf5 = true;
#else
constexpr bool kHdf5 = false;
#endif
#ifdef KQ3_CONVERT_MAT
constexpr bool kMat = true;
#else
constexpr bool kMat = false;
#endif

struct Named {
    const char* name;
    FormatInfo info;
};

// Several names may share one format: "aif" and "aiff" both give AIFF, "h5" and "hdf5" both give
// HDF5.
const Named kFormats[] = {
    {"kq3", {Format::kKq3, ".kq3", "", true}},
    {"wav", {Format::kSound, "WAV", "libsndfile1-dev", kSound}},
    {"flac", {Format::kSound, "FLAC", "libsndfile1-dev", kSound}},
    {"aiff", {Format::kSound, "AIFF", "libsndfile1-dev", kSound}},
    {"aif", {Format::kSound, "AIFF", "libsndfile1-dev", kSound}},
    {"au", {Format::kSound, "AU", "libsndfile1-dev", kSound}},
    {"caf", {Format::kSound, "CAF", "libsndfile1-dev", kSound}},
    {"w64", {Format::kSound, "W64", "libsndfile1-dev", kSound}},
    {"rf64", {Format::kSound, "RF64", "libsndfile1-dev", kSound}},
    {"edf", {Format::kEdf, "EDF", "libedf-dev", kEdf}},
    {"bdf", {Format::kEdf, "BDF", "libedf-dev", kEdf}},
    {"h5", {Format::kHdf5, "HDF5", "libhdf5-dev", kHdf5}},
    {"hdf5", {Format::kHdf5, "HDF5", "libhdf5-dev", kHdf5}},
    {"mat", {Format::kMat, "MAT", "libmatio-dev", kMat}},
};

}  // namespace

// Compares exactly and with case, so "wav" is found while "WAV" and ".wav" give nullopt. A result
// does not mean the format is usable: the caller has to look at built.
std::optional<FormatInfo> FormatByName(const std::string& name) {
    for (const Named& entry : kFormats)
        if (name == entry.name) return entry.info;
    return std::nullopt;
}

std::string DescribeForeignFile(const std::string& path) {
    std::string text;
    // MAT first: a v7.3 file is an HDF5 file too.
    if (kMat && text.empty()) text = DescribeMatFile(path);
    // Runs only while no earlier reader has claimed the file, so one that DescribeMatFile
    // recognises keeps that text instead of the general "an HDF5 file".
    if (kHdf5 && text.empty()) text = DescribeHdf5File(path);
    if (kEdf && text.empty()) text = DescribeEdfFile(path);
    if (kSound && text.empty()) text = DescribeSoundFile(path);
    return text;
}

}  // namespace kq3convert
