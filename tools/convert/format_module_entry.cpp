// The format module's one export: its factories, for the kq3 tool that loads it.
#include "foreign_formats.h"

extern "C" __attribute__((visibility("default"))) const kq3convert::ForeignFormats*
kq3_foreign_formats() {
    using namespace kq3convert;
    static const ForeignFormats formats{
        kForeignFormatsVersion, OpenSoundSource,  MakeSoundSink,  OpenEdfSource, MakeEdfSink,
        OpenHdf5Source,         MakeHdf5Sink,     OpenMatSource,  MakeMatSink,   DescribeSoundFile,
        DescribeEdfFile,        DescribeHdf5File, DescribeMatFile};
    return &formats;
}
