/*
 * Connects the conversion to the command line through CLI11. Options are bound to a shared
 * ConvertOptions that parsing fills in; the subcommand's callback then checks the sample interval
 * and calls RunConvert. Separately, a failure from a command that was given a foreign file can be
 * reworded here to say what the file is and that convert reads it.
 */
#include "convert_command.h"

#include <CLI/CLI.hpp>
#include <memory>

#include "formats.h"
#include "kq3/kq3.h"

namespace kq3convert {

namespace {
constexpr const char* kConvertFooter =
    "Formats come from the extensions: .kq3; .wav .flac .aiff .aif .au .caf .w64 .rf64 (through\n"
    "libsndfile); .edf .bdf (EDFlib); .h5 .hdf5 (HDF5); .mat (matio). One side is always .kq3.\n"
    "What each format keeps, what it changes and by how much, and what it leaves out is in\n"
    "docs/convert.md. OUT appears only when it is complete; lines on standard output say what\n"
    "was changed or left out.\n";
}  // namespace

void AddConvertCommand(CLI::App& app) {
    // CLI11 keeps references to these variables and uses them during parsing, after this function
    // has returned. The callback's copies of the shared pointers keep them alive until then.
    auto options = std::make_shared<ConvertOptions>();
    auto dt = std::make_shared<double>(0.0);
    CLI::App* command = app.add_subcommand(
        "convert", "Convert between .kq3 and WAV, FLAC, AIFF, EDF, BDF, HDF5, MAT");
    command->add_option("IN", options->input, "The file to read")->required()->type_name("");
    command->add_option("OUT", options->output, "The file to write")->required()->type_name("");
    command->add_option("--from", options->from, "Format of IN (default: its extension)")
        ->type_name("FORMAT");
    command->add_option("--to", options->to, "Format of OUT (default: its extension)")
        ->type_name("FORMAT");
    command
        ->add_option("--channels", options->channels,
                     "Convert only these channels of IN, in this order")
        ->type_name("LIST");
    command
        ->add_option("--names", options->names,
                     "Channel names for a sound file's channels (default ch1, ch2, ...)")
        ->type_name("LIST");
    command->add_flag("--raw-counts", options->raw_counts,
                      "Sound in: PCM counts as values (scale 1)");
    command
        ->add_option(
            "--sample-format", options->sample_format,
            "Sound out: float (default), double, pcm16, pcm24 or pcm32 (FLAC: pcm16, pcm24)")
        ->check(CLI::IsMember({"float", "double", "pcm16", "pcm24", "pcm32"}));
    command->add_flag("--keep-stored", options->keep_stored,
                      "HDF5 out: datasets of the stored type with scale and offset attributes");
    // The option writes to a separate double, and its count tells whether it was given; without it
    // options->dt is left alone.
    CLI::Option* dt_option =
        command->add_option("--dt", *dt, "HDF5/MAT in: sample interval of datasets without a dt")
            ->type_name("SECONDS");
    command->add_option("--mat-version", options->mat_version, "MAT out: 5 (default) or 7.3")
        ->check(CLI::IsMember({"5", "7.3"}));
    command->add_flag("--time", options->time, "MAT out: a time vector for each channel");
    command->add_flag("--split-rates", options->split_rates,
                      "Sound out: one file per sample interval, OUT_RATEHz.EXT (one rate: OUT)");
    command->footer(kConvertFooter);
    command->callback([options, dt, dt_option] {
        if (dt_option->count() > 0) {
            // Written as a negation so that NaN, for which every comparison is false, is refused
            // along with zero and negative values. Infinity needs the second test.
            if (!(*dt > 0.0) || !std::isfinite(*dt))
                kq3tool::FailUsage("--dt: give a sample interval above 0");
            options->dt = *dt;
        }
        RunConvert(*options);
    });
}

kq3tool::Failure NameForeignFormat(const kq3tool::Failure& failure, const std::string& path) {
    // Standard input cannot be read again to look at its contents, so it keeps its message. So
    // does a file that fails for any reason other than not being .kq3, such as damage.
    if (path == "-" || kq3_describe(path.c_str(), nullptr, nullptr) != KQ3_ERR_NOT_KQ3)
        return failure;
    std::string what = DescribeForeignFile(path);
    // An empty description means the format was not recognised, and the first message stands.
    if (what.empty()) return failure;
    // The status is kept, so the exit code does not depend on the rewording.
    return kq3tool::Failure(failure.status(),
                            path + ": not a .kq3 file but " + what + "; kq3 convert reads it");
}

}  // namespace kq3convert
