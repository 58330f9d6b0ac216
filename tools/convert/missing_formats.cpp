// The factories of the formats this build has no library for. kq3 convert refuses such a
// format before it gets here (naming the package to install); these only complete the link.
#include "convert_support.h"
#include "formats.h"

namespace kq3convert {
namespace {
[[noreturn]] [[maybe_unused]] void Missing(const char* format) {
    kq3tool::FailUsage(std::string(format) + " files: this kq3 was built without their library");
}
}  // namespace

#ifndef KQ3_CONVERT_SOUND
std::unique_ptr<ChannelSource> OpenSoundSource(const std::string&, const ConvertOptions&) {
    Missing("sound");
}
std::unique_ptr<ChannelSink> MakeSoundSink(const std::string&, const std::string&,
                                           const ConvertOptions&) {
    Missing("sound");
}
std::string DescribeSoundFile(const std::string&) {
    return "";
}
#endif
#ifndef KQ3_CONVERT_EDF
std::unique_ptr<ChannelSource> OpenEdfSource(const std::string&) {
    Missing("EDF");
}
std::unique_ptr<ChannelSink> MakeEdfSink(const std::string&, const std::string&, bool) {
    Missing("EDF");
}
std::string DescribeEdfFile(const std::string&) {
    return "";
}
#endif
#ifndef KQ3_CONVERT_HDF5
std::unique_ptr<ChannelSource> OpenHdf5Source(const std::string&, const ConvertOptions&) {
    Missing("HDF5");
}
std::unique_ptr<ChannelSink> MakeHdf5Sink(const std::string&, const ConvertOptions&) {
    Missing("HDF5");
}
std::string DescribeHdf5File(const std::string&) {
    return "";
}
#endif
#ifndef KQ3_CONVERT_MAT
std::unique_ptr<ChannelSource> OpenMatSource(const std::string&, const ConvertOptions&) {
    Missing("MAT");
}
std::unique_ptr<ChannelSink> MakeMatSink(const std::string&, const ConvertOptions&) {
    Missing("MAT");
}
std::string DescribeMatFile(const std::string&) {
    return "";
}
#endif

}  // namespace kq3convert
