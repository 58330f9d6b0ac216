// kq3: shows, checks, exports, cuts and creates .kq3 channel data files. Each file is opened
// once as a libkq3 handle, which every read of a command goes through; files are checked by
// libkq3's check call and written by its streaming writer. libLoadKq gives the version, the
// log file and the smoothing and derivative kernels.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "command_options.h"
#include "control_bytes.h"
#include "convert/convert_command.h"
#include "failure.h"
#include "file_table.h"
#include "loadkq/loadkq_ext.h"
#include "message_relay.h"
#include "platform/interrupts.h"

namespace kq3tool {
namespace {

// Help shown below export's options. In the time formula the trigger point counts from 1 but i
// from 0: with trigger point 3 and dt 0.5, value 0 is at -1.0 s and value 2 at 0 s.
constexpr const char* kExportFooter =
    "LIST is split at commas and each name stripped of white space at both ends, as the\n"
    "library reads name lists; a name may be given more than once. A name that matches no\n"
    "channel is reported and nothing is exported (exit status 1). Numbers are written in\n"
    "the shortest form that reads back to the same value (float32 channels at float32\n"
    "precision); a shorter channel's cells are left empty below its last sample. With --time\n"
    "each sample interval gets its own time column, leading the channels of that interval:\n"
    "value i is (i + 1 - trigger point) * dt. One interval's column is headed \"time\";\n"
    "several are headed \"time_1\", \"time_2\", ... --units adds a second row of units (s\n"
    "for the time columns), which create --units-row reads back.\n"
    "\n"
    "--start and --end choose samples by number, from 0, --end not included; --start-time\n"
    "and --end-time choose, in every channel, the samples whose times lie between the two\n"
    "(both included), each channel on its own time axis. OUT (- for standard output)\n"
    "appears only when the export is complete.\n";

// Help for cut. As an example of the moved trigger point, cutting from sample 5 of a recording
// with trigger point 3 gives 3 - 5 = -2. The piece's first sample is then at (0 + 1 + 2) * dt = 3
// * dt, the same as (5 + 1 - 3) * dt before the cut.
constexpr const char* kCutFooter =
    "The piece holds the chosen channels (all by default) with their names, units, sample\n"
    "intervals, stored types and scaling, and exactly the stored bytes of the chosen\n"
    "samples. The trigger point moves with the start of the piece, so that every sample\n"
    "keeps its time (a piece that starts after time 0 gets a trigger point of 0 or less).\n"
    "A window of time must start every chosen channel at the same sample (channels of one\n"
    "interval).\n"
    "OUT - writes the file to standard output.\n";

// Help for create. As an example of the int16 step, a column ranging from -10 to 10 has a step of
// 20 / 65534, about 0.000305, so a stored value is off by at most about 0.000153.
constexpr const char* kCreateFooter =
    "The first CSV row names the channels, one per column (a name of at most 47 bytes; quote\n"
    "it to keep commas or surrounding spaces). Each later row holds one sample per column. A\n"
    "column ends at its first empty cell, so channels may differ in length; a value below an\n"
    "empty cell is an error, as is a row with more cells than the header row. A header row\n"
    "alone gives channels of no samples, an empty input a file of no channels.\n"
    "\n"
    "int32 and int16 store value = raw * scale + offset. Each column gets its own scale and\n"
    "offset: its range [min, max] is spread over the raw range, so the quantisation step is\n"
    "(max - min) / 65534 for int16 and (max - min) / 4294967294 for int32, and a value is\n"
    "stored within half a step. A constant column is stored exactly. --scale (and --offset)\n"
    "give the scaling instead, so that the text is read only once.\n"
    "\n"
    "--time-column NAME takes back what export --time wrote: every column headed NAME (or\n"
    "NAME_1, NAME_2, ...) is a time column, not a channel; it gives the sample interval of\n"
    "the channels after it (up to the next time column) and the trigger point.\n"
    "--units-row takes the row after the names as the channels' units. OUT - writes the\n"
    "file to standard output.\n";

// The options that choose samples: by number or by time, not both.
void AddRangeOptions(CLI::App* command, RangeOptions* range) {
    // The options write straight into *range while the command line is parsed, so the caller must
    // keep it alive until then.
    CLI::Option* start =
        command->add_option("--start", range->start, "First sample, counted from 0 (default 0)");
    start->type_name("N");
    CLI::Option* end = command->add_option(
        "--end", range->end, "Stop before this sample, counted from 0 (default: the end)");
    end->type_name("N");
    CLI::Option* start_time = command->add_option(
        "--start-time", range->start_time, "Earliest time, in seconds, of the samples taken");
    start_time->type_name("SECONDS");
    CLI::Option* end_time = command->add_option("--end-time", range->end_time,
                                                "Latest time, in seconds, of the samples taken");
    end_time->type_name("SECONDS");
    // Each by-number option excludes both by-time options, and the library applies an exclusion in
    // both directions. "--start 5 --end 10" is accepted, while "--start 5 --end-time 1" is a parse
    // error.
    for (CLI::Option* by_number : {start, end}) {
        by_number->excludes(start_time)->excludes(end_time);
    }
}

// Works in three stages: declares the commands with their options bound to local variables, parses
// the command line, then completes the options of the chosen command and runs it. The app keeps
// references to these locals, so it must be parsed in here and not after the function returns.
// Errors leave as exceptions, which main turns into an exit status.
void Run(CLI::App& app, int argc, char** argv) {
    // Exactly one command must be given, so at most one of the parsed() blocks at the end runs.
    app.require_subcommand(1, 1);
    std::string log_file;
    CLI::Option* log_option = app.add_option(
        "--log", log_file,
        "Append a line to FILE for each file that cannot be used (by default no log file)");
    log_option->type_name("FILE");
    app.set_version_flag("--version", std::string("kq3 ") + kq_version(),
                         "Show the library's version and exit");

    InfoOptions info;
    CLI::App* info_command = app.add_subcommand(
        "info", "Show the recording date and time, trigger point and the channel table");
    // One file or more; the -1 means no upper limit. The empty type name keeps a type word out of
    // the help.
    info_command->add_option("FILE", info.files, "The .kq3 files, - for standard input")
        ->required()
        ->expected(1, -1)
        ->type_name("");
    info_command->add_flag("--json", info.json, "Write JSON for scripts (shape in kq3(1))");

    NamesOptions names;
    CLI::App* names_command = app.add_subcommand("names", "List the channel names, one per line");
    names_command->add_option("FILE", names.file, "The .kq3 file, - for standard input")
        ->required()
        ->type_name("");

    ExportOptions exported;
    // Received in a local and copied to the options only when --channels was given, so that
    // leaving it out stays distinct from an empty list.
    std::string channel_list;
    CLI::App* export_command =
        app.add_subcommand("export", "Write channels as columns of CSV or TSV text");
    export_command->add_option("FILE", exported.file, "The .kq3 file, - for standard input")
        ->required()
        ->type_name("");
    CLI::Option* channels_option = export_command->add_option(
        "--channels", channel_list, "Comma-separated channel names (default: all channels)");
    channels_option->type_name("LIST");
    export_command->add_flag("--time", exported.time, "Add a time column for each sample interval");
    export_command->add_flag("--units", exported.units,
                             "Add a row of units below the names (s for time columns)");
    AddRangeOptions(export_command, &exported.range);
    // Other words are rejected during parsing, so RunExport sees csv, tsv or the default set in
    // ExportOptions.
    export_command->add_option("--format", exported.format, "csv (default) or tsv")
        ->check(CLI::IsMember({"csv", "tsv"}));
    std::string export_delimiter;
    CLI::Option* export_delimiter_option = export_command->add_option(
        "--delimiter", export_delimiter, "Separate fields with CHAR instead (tab for a tab)");
    export_delimiter_option->type_name("CHAR");
    bool smooth = false;
    // 0 stands for "not given". It cannot be typed, because only 1 and 2 pass the check on the
    // option.
    int derivative = 0;
    CLI::Option* smooth_option = export_command->add_flag(
        "--smooth", smooth, "Smooth every channel with the library's 13-tap Gaussian kernel");
    CLI::Option* derivative_option =
        export_command
            ->add_option("--derivative", derivative,
                         "Write the first or second time derivative of every channel instead")
            ->check(CLI::IsMember({1, 2}))
            ->type_name("1|2");
    // The export options hold a single kernel, so smoothing and a derivative cannot be asked for
    // together.
    smooth_option->excludes(derivative_option);
    export_command
        ->add_option("-o,--output", exported.output, "Write to OUT instead of standard output")
        ->type_name("OUT");
    export_command->footer(kExportFooter);

    CreateOptions create;
    // Texts of create's options, copied into create after parsing and only for the options that
    // were given.
    std::string dt_list, date, time, unit_list, create_delimiter, time_column;
    CLI::App* create_command = app.add_subcommand("create", "Make a .kq3 file from CSV text");
    create_command
        ->add_option("OUT", create.output, "The .kq3 file to write, - for standard output")
        ->required()
        ->type_name("");
    create_command->add_option("--from-csv", create.csv_input, "CSV input, - for standard input")
        ->required()
        ->type_name("IN.csv");
    // Kept as text, since the number of channels is not known until the CSV input is read and a
    // list cannot be matched to them here. The units, scales and offsets below are handled in the
    // same way.
    CLI::Option* dt_option = create_command->add_option(
        "--dt", dt_list,
        "Sample interval in seconds: one for all channels or one per channel, "
        "comma-separated (default 1)");
    dt_option->type_name("SECONDS[,SECONDS...]");
    // The accepted names come from the library's own table, so this check follows the types the
    // library has.
    create_command->add_option("--type", create.type, "Stored type (default float64)")
        ->check(CLI::IsMember(StoredTypeNames()));
    CLI::Option* date_option =
        create_command->add_option("--date", date, "Recording date (default today)");
    date_option->type_name("MM-DD-YYYY");
    CLI::Option* time_option =
        create_command->add_option("--time", time, "Recording time (default now)");
    time_option->type_name("HH:MM:SS");
    CLI::Option* trigger_option =
        create_command
            ->add_option("--trigger", create.trigger,
                         "Sample number, from 1, at which time is zero (default 1)")
            ->type_name("N");
    CLI::Option* unit_option = create_command->add_option(
        "--unit", unit_list,
        "Unit, at most 15 bytes: one for all channels or one per channel, comma-separated");
    unit_option->type_name("TEXT[,TEXT...]");
    CLI::Option* create_delimiter_option = create_command->add_option(
        "--delimiter", create_delimiter, "Fields are separated by CHAR (tab for a tab)");
    create_delimiter_option->type_name("CHAR");
    CLI::Option* time_column_option = create_command->add_option(
        "--time-column", time_column,
        "Columns headed NAME are time columns: they give dt and the trigger point");
    // A time column supplies both the interval and the trigger point, so giving either of them as
    // well would leave two sources for one value.
    time_column_option->type_name("NAME")->excludes(dt_option)->excludes(trigger_option);
    std::string scale_list, offset_list;
    CLI::Option* scale_option = create_command->add_option(
        "--scale", scale_list,
        "int32/int16: value = raw * scale + offset with this scale, one or one per channel "
        "(the text is then read once)");
    scale_option->type_name("S[,S...]");
    CLI::Option* offset_option = create_command->add_option(
        "--offset", offset_list, "int32/int16: the offset to --scale (default 0)");
    // An offset without a scale is a parse error, while a scale may stand alone.
    offset_option->type_name("O[,O...]")->needs(scale_option);
    // Units come either from the input's second row or from --unit, not from both.
    create_command
        ->add_flag("--units-row", create.units_row,
                   "The row after the names gives each column's unit (as export --units writes)")
        ->excludes(unit_option);
    create_command->footer(kCreateFooter);

    CutOptions cut;
    std::string cut_channel_list;
    // The 1 is only a starting value: it reaches cut.trigger only when --trigger is given.
    int32_t cut_trigger = 1;
    CLI::App* cut_command =
        app.add_subcommand("cut", "Copy channels and a range of their samples into a new file");
    cut_command->add_option("IN", cut.input, "The .kq3 file to cut from, - for standard input")
        ->required()
        ->type_name("");
    cut_command->add_option("OUT", cut.output, "The .kq3 file to write, - for standard output")
        ->required()
        ->type_name("");
    CLI::Option* cut_channels_option = cut_command->add_option(
        "--channels", cut_channel_list, "Comma-separated channel names (default: all channels)");
    cut_channels_option->type_name("LIST");
    // The same four options, with the same exclusions, as export has, here filling the range of
    // the cut.
    AddRangeOptions(cut_command, &cut.range);
    CLI::Option* cut_trigger_option =
        cut_command
            ->add_option("--trigger", cut_trigger,
                         "The piece's trigger point, instead of the original's moved with it")
            ->type_name("N");
    cut_command->footer(kCutFooter);

    CheckOptions check;
    CLI::App* check_command =
        app.add_subcommand("check", "Check files and report the first defect found in each");
    check_command->add_option("FILE", check.files, "The .kq3 files, - for standard input")
        ->required()
        ->type_name("");
    check_command->add_flag("--quick", check.quick,
                            "Skip the samples: check the header and table only");

    // Must come before the check of the command name below, which would otherwise refuse convert
    // as unknown. Unlike the other commands, it has no block of its own after the parse.
    kq3convert::AddConvertCommand(app);

    // Without this, a mistyped command would be reported as a missing one.
    if (argc > 1 && argv[1][0] != '-') {
        // Only the first argument is looked at, and only when it is not an option: "kq3 --log
        // run.log shwo" is left to the parser. An empty first argument counts as an unknown
        // command.
        bool known = false;
        // An empty filter returns all declared commands; without an argument the call would return
        // only those already parsed.
        for (const CLI::App* command : app.get_subcommands({}))
            known |= command->check_name(argv[1]);
        if (!known) FailUsage(std::string("unknown command \"") + argv[1] + "\"; see kq3 --help");
    }
    // Fills the locals above. Bad options, --help and --version leave from here as exceptions,
    // before a command has run or a log file has been set.
    app.parse(argc, argv);
    // Failures reach the user on standard error; a log file only when asked for.
    if (log_option->count() > 0) {
        // Both values would parse as file names, so they are refused here by hand.
        if (log_file.empty() || log_file == "-") {
            FailUsage("--log: give a file name; failures are shown on standard error anyway");
        }
        // The library and the tool each record failures, so both are told the name, and before the
        // command runs so that its first failure can be logged.
        kq_set_log_file(log_file.c_str());
        SetLogFile(log_file);
    }

    if (info_command->parsed()) {
        // Standard input can be read through only once, so a second "-" is refused before the
        // first file is shown. Other names may be repeated.
        if (std::count(info.files.begin(), info.files.end(), "-") > 1) {
            FailUsage("info: - (standard input) can be given only once");
        }
        RunInfo(info);
    }
    // The only option is bound directly to names, so nothing needs to be copied first.
    if (names_command->parsed()) RunNames(names);
    if (export_command->parsed()) {
        // The tests use count() and not the text: --channels "" is passed on as an empty list,
        // while leaving the option out keeps the field as ExportOptions made it.
        if (channels_option->count() > 0) exported.channels = channel_list;
        if (export_delimiter_option->count() > 0) exported.delimiter = export_delimiter;
        // At most one of these three applies, because the two options exclude each other; with
        // neither, the kernel keeps its initial value.
        if (smooth) exported.kernel = KQ_KERNEL_SMOOTH;
        if (derivative == 1) exported.kernel = KQ_KERNEL_FIRST_DERIVATIVE;
        if (derivative == 2) exported.kernel = KQ_KERNEL_SECOND_DERIVATIVE;
        RunExport(exported);
    }
    if (create_command->parsed()) {
        // Each field is set only when its option was given. Leaving out --unit keeps create.unit
        // as it was, while --unit "" sets it to an empty text.
        if (dt_option->count() > 0) create.dt = dt_list;
        if (date_option->count() > 0) create.date = date;
        if (time_option->count() > 0) create.time = time;
        if (unit_option->count() > 0) create.unit = unit_list;
        if (create_delimiter_option->count() > 0) create.delimiter = create_delimiter;
        if (time_column_option->count() > 0) create.time_column = time_column;
        if (scale_option->count() > 0) create.scale = scale_list;
        if (offset_option->count() > 0) create.offset = offset_list;
        RunCreate(create);
    }
    if (cut_command->parsed()) {
        if (cut_channels_option->count() > 0) cut.channels = cut_channel_list;
        // Tests whether the option was given, not its value, because 1 is both the starting value
        // and a trigger point the user may ask for.
        if (cut_trigger_option->count() > 0) cut.trigger = cut_trigger;
        RunCut(cut);
    }
    if (check_command->parsed()) {
        // Tested before any file is checked, as for info.
        if (std::count(check.files.begin(), check.files.end(), "-") > 1) {
            FailUsage("check: - (standard input) can be given only once");
        }
        RunCheck(check);
    }
}

}  // namespace
}  // namespace kq3tool

// Sets up the process, runs the command and turns each kind of exception into one exit status. Run
// returns normally only on success. The handler for std::exception must stay last, because it
// would also catch the parse errors and std::bad_alloc that have handlers of their own above it.
int main(int argc, char** argv) {
    using namespace kq3tool;
    platform::WritesFailPastTheFileSizeLimit();
    InstallMessageRelay();
    // Comes before Run, which names a log file when --log is given; a later call here would undo
    // that choice.
    kq_set_log_file(nullptr);
    CLI::App app{"Show, check, export and create .kq3 channel data files.", "kq3"};
    app.footer("Run kq3 COMMAND --help for the options of a command.\n");
    // Options are -x and --name on every system: a path such as /data/run.kq3 is a file, never
    // a Windows-style option (the subcommands take this over from the app).
    app.allow_windows_style_options(false);
    try {
        // The app's settings must be complete by now, since subcommands copy them at the moment
        // they are added.
        Run(app, argc, argv);
        return 0;
    } catch (const CLI::ParseError& error) {
        // --help and --version are "errors" that exit 0 after printing to standard output.
        if (error.get_exit_code() == 0) return app.exit(error);
        // The message can quote what was typed, so control bytes are escaped before they reach the
        // terminal. The parser's various error codes all become the one usage status.
        std::fprintf(stderr, "kq3: %s (see kq3 --help)\n",
                     loadkq::EscapeControlBytes(error.what()).c_str());
        return kExitUsage;
    } catch (const Failure& failure) {
        ShowFailure(failure);
        // The status is the one chosen where the failure was thrown. RunInfo, for example, reports
        // each file's failure as it goes and at the end throws one with the worst status and an
        // empty text.
        return failure.status();
    } catch (const std::bad_alloc&) {
        // A fixed text, printed without building a string, since memory has just run out.
        std::fprintf(stderr, "kq3: out of memory\n");
        AppendToLog("out of memory");
        return kExitBadFile;
    } catch (const std::exception& error) {
        // Catches what the handlers above do not, such as an exception from a library; the text
        // may hold any bytes, so it is escaped too.
        std::fprintf(stderr, "kq3: %s\n", loadkq::EscapeControlBytes(error.what()).c_str());
        return kExitBadFile;
    }
}
