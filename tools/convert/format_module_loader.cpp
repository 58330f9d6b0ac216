// The foreign formats' factories in the kq3 tool: each loads the format module on first use
// and passes the call on. A module that cannot be loaded makes conversions of those formats
// fail with the loader's reason; kq3 info then only says that a file is not a .kq3 file.
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "convert_support.h"
#include "foreign_formats.h"

namespace kq3convert {
namespace {

struct Loaded {
    const ForeignFormats* formats = nullptr;
    std::string failure;
};

// The folder of the running program, ending in a separator; empty when the system does not
// say.
std::string ProgramFolder() {
    std::vector<char> name(4096);
    const ssize_t length = readlink("/proc/self/exe", name.data(), name.size());
    if (length <= 0 || static_cast<size_t>(length) >= name.size()) return {};
    std::string path(name.data(), static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

// The module beside the libraries: lib/ next to bin/ in the build tree and the installed
// one (KQ3_LIBRARIES_FROM_PROGRAM, where the install puts them), then the tool's own
// library path. The path is built here, as a loader that intercepts dlopen (a sanitizer's)
// would search its own path instead of the tool's.
void* OpenModule(std::string* failure) {
    const std::string folder = ProgramFolder();
    std::vector<std::string> candidates;
    if (!folder.empty()) {
        candidates.push_back(folder + "../lib/" + kFormatModule);
        candidates.push_back(folder + KQ3_LIBRARIES_FROM_PROGRAM + "/" + kFormatModule);
    }
    candidates.push_back(kFormatModule);
    for (const std::string& candidate : candidates) {
        if (candidate.find('/') != std::string::npos && access(candidate.c_str(), F_OK) != 0) {
            continue;
        }
        if (void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
        const char* reason = dlerror();
        *failure = reason != nullptr ? reason : candidate;
    }
    if (failure->empty()) *failure = std::string(kFormatModule) + " not found";
    return nullptr;
}

const Loaded& Module() {
    static const Loaded loaded = [] {
        Loaded result;
        // Kept loaded until the process ends: its sources and sinks live as long as that.
        void* module = OpenModule(&result.failure);
        if (module == nullptr) return result;
        using Entry = const ForeignFormats* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(module, kFormatModuleEntry));
        const ForeignFormats* formats = entry != nullptr ? entry() : nullptr;
        if (formats == nullptr || formats->version != kForeignFormatsVersion) {
            result.failure = std::string(kFormatModule) + " belongs to another build of kq3";
            return result;
        }
        result.formats = formats;
        return result;
    }();
    return loaded;
}

const ForeignFormats& Formats() {
    const Loaded& loaded = Module();
    if (loaded.formats == nullptr) {
        kq3tool::FailUsage("cannot load the format module: " + loaded.failure);
    }
    return *loaded.formats;
}

std::string Describe(std::string (*ForeignFormats::*describe)(const std::string&),
                     const std::string& path) {
    const Loaded& loaded = Module();
    return loaded.formats != nullptr ? (loaded.formats->*describe)(path) : std::string();
}

}  // namespace

std::unique_ptr<ChannelSource> OpenSoundSource(const std::string& path,
                                               const ConvertOptions& options) {
    return Formats().open_sound(path, options);
}
std::unique_ptr<ChannelSink> MakeSoundSink(const std::string& path, const std::string& extension,
                                           const ConvertOptions& options) {
    return Formats().make_sound(path, extension, options);
}
std::unique_ptr<ChannelSource> OpenEdfSource(const std::string& path) {
    return Formats().open_edf(path);
}
std::unique_ptr<ChannelSink> MakeEdfSink(const std::string& path, const std::string& output,
                                         bool bdf) {
    return Formats().make_edf(path, output, bdf);
}
std::unique_ptr<ChannelSource> OpenHdf5Source(const std::string& path,
                                              const ConvertOptions& options) {
    return Formats().open_hdf5(path, options);
}
std::unique_ptr<ChannelSink> MakeHdf5Sink(const std::string& path, const ConvertOptions& options) {
    return Formats().make_hdf5(path, options);
}
std::unique_ptr<ChannelSource> OpenMatSource(const std::string& path,
                                             const ConvertOptions& options) {
    return Formats().open_mat(path, options);
}
std::unique_ptr<ChannelSink> MakeMatSink(const std::string& path, const ConvertOptions& options) {
    return Formats().make_mat(path, options);
}
std::string DescribeSoundFile(const std::string& path) {
    return Describe(&ForeignFormats::describe_sound, path);
}
std::string DescribeEdfFile(const std::string& path) {
    return Describe(&ForeignFormats::describe_edf, path);
}
std::string DescribeHdf5File(const std::string& path) {
    return Describe(&ForeignFormats::describe_hdf5, path);
}
std::string DescribeMatFile(const std::string& path) {
    return Describe(&ForeignFormats::describe_mat, path);
}

}  // namespace kq3convert
