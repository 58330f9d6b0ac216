// kq3 create: a .kq3 file from CSV text, one channel per column, named by the first row.
//
// The samples go through the streaming writer in blocks of a fixed size per channel, so a CSV
// larger than memory converts within a bounded amount of it. What the writer must know before
// the first sample (an integer channel's scale and offset, chosen from the column's range,
// and the interval that a time column gives) comes from earlier passes over the text: a named
// file, or standard input that is a regular file, is read again; other standard input is
// then first copied to a temporary file.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_options.h"
#include "csv_rows.h"
#include "date_time_text.h"
#include "delimited_text.h"
#include "failure.h"
#include "file_table.h"
#include "input_file.h"
#include "kq3/kq3.h"
#include "kq3/kq3_writer_c.h"
#include "kq3_output.h"
#include "number_text.h"
#include "output_file.h"
#include "platform/console.h"
#include "platform/file_access.h"
#include "platform/temporary_file.h"
#include "streamed_file.h"
#include "time_column.h"

namespace kq3tool {
namespace {

constexpr size_t kMaxNameBytes = KQ3_NAME_SIZE - 1;
constexpr size_t kMaxUnitBytes = KQ3_UNIT_SIZE - 1;
constexpr size_t kMaxSamples = static_cast<size_t>(std::numeric_limits<int32_t>::max());
// Samples held for all channels together before they are appended, and at most per channel.
constexpr size_t kBlockValues = 1 << 20;
constexpr size_t kMaxBlock = 1 << 16;

// The pieces of a comma-separated option value, each without white space around it.
std::vector<std::string> SplitOptionList(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? comma : comma - start);
        piece.erase(0, piece.find_first_not_of(" \t"));
        piece.erase(piece.find_last_not_of(" \t") + 1);
        pieces.push_back(std::move(piece));
        if (comma == std::string::npos) return pieces;
        start = comma + 1;
    }
}

// The --dt list: one positive, finite interval, or one per channel.
std::vector<double> ParseIntervals(const std::string& text) {
    std::vector<double> intervals;
    for (const std::string& piece : SplitOptionList(text)) {
        double dt = 0;
        if (!ParseNumber(piece, &dt) || !std::isfinite(dt) || dt <= 0) {
            FailUsage("--dt: \"" + piece + "\" is not a positive number of seconds");
        }
        intervals.push_back(dt);
    }
    return intervals;
}

// The --scale or --offset list: one finite number (not 0 for a scale), or one per channel.
std::vector<double> ParseScaling(const std::string& text, const char* option, bool is_scale) {
    std::vector<double> values;
    for (const std::string& piece : SplitOptionList(text)) {
        double value = 0;
        if (!ParseNumber(piece, &value) || !std::isfinite(value) || (is_scale && value == 0)) {
            FailUsage(std::string(option) + ": \"" + piece + "\" is not a finite number" +
                      (is_scale ? " other than 0" : ""));
        }
        values.push_back(value);
    }
    return values;
}

// The --unit list: one unit, or one per channel, each of at most 15 bytes.
std::vector<std::string> ParseUnits(const std::string& text) {
    std::vector<std::string> units = SplitOptionList(text);
    for (const std::string& unit : units) {
        if (unit.size() > kMaxUnitBytes) {
            FailUsage("--unit: \"" + unit + "\" is " + std::to_string(unit.size()) +
                      " bytes, at most " + std::to_string(kMaxUnitBytes) + " allowed");
        }
    }
    return units;
}

// What is done with the columns as a pass reads them.
class ColumnSink {
  public:
    virtual ~ColumnSink() = default;
    // The header row (and the units row, when the text has one) has been read.
    virtual void Start(const std::vector<std::string>& names,
                       const std::vector<std::string>& units) = 0;
    // Sample index (from 0) of column has been read.
    virtual void Sample(size_t column, size_t index, double value) = 0;
};

// Turns rows of CSV cells into columns: the first row names them (the second gives their
// units, with a units row), each later row adds one sample to every column that has not ended.
// A column ends at its first empty cell.
class ColumnReader {
  public:
    ColumnReader(std::string label, const kq3_stored_type& type, bool units_row, ColumnSink* sink)
        : label_(std::move(label)), type_(type), units_row_(units_row), sink_(sink) {}

    void AddRow(const std::vector<std::string>& cells, size_t row) {
        if (row == 1) {
            SetHeader(cells);
        } else if (row == 2 && units_row_) {
            SetUnits(cells);
        } else {
            StartOnce();
            AddSamples(cells, row);
        }
    }

    // After the last row: a text of a header (and units) alone gives channels of no samples.
    void Finish() { StartOnce(); }

  private:
    std::string Where(size_t row, size_t column) const {
        return label_ + ": row " + std::to_string(row) + ", column " + std::to_string(column + 1) +
               " (\"" + names_[column] + "\")";
    }

    void StartOnce() {
        if (started_) return;
        started_ = true;
        if (units_.size() < names_.size()) units_.resize(names_.size());
        sink_->Start(names_, units_);
    }

    void SetHeader(const std::vector<std::string>& names) {
        if (names.size() > static_cast<size_t>(KQ3_MAX_CHANNELS)) {
            FailFile(label_ + ": the header row names " + std::to_string(names.size()) +
                     " channels, at most " + std::to_string(KQ3_MAX_CHANNELS) + " allowed");
        }
        names_ = names;
        counts_.assign(names.size(), 0);
        ended_at_.assign(names.size(), 0);
        for (size_t c = 0; c < names.size(); ++c) {
            if (names[c].size() > kMaxNameBytes) {
                FailFile(Where(1, c) + ": the name is " + std::to_string(names[c].size()) +
                         " bytes, at most " + std::to_string(kMaxNameBytes) + " allowed");
            }
            if (names[c].find('\0') != std::string::npos) {
                FailFile(Where(1, c) + ": the name contains a zero byte");
            }
        }
    }

    void SetUnits(const std::vector<std::string>& units) {
        if (units.size() > names_.size()) {
            FailFile(label_ + ": the units row has " + std::to_string(units.size()) +
                     " cells, the header row only " + std::to_string(names_.size()));
        }
        for (size_t c = 0; c < units.size(); ++c) {
            if (units[c].size() > kMaxUnitBytes) {
                FailFile(Where(2, c) + ": the unit \"" + units[c] + "\" is " +
                         std::to_string(units[c].size()) + " bytes, at most " +
                         std::to_string(kMaxUnitBytes) + " allowed");
            }
            if (units[c].find('\0') != std::string::npos) {
                FailFile(Where(2, c) + ": the unit contains a zero byte");
            }
        }
        units_ = units;
    }

    void AddSamples(const std::vector<std::string>& cells, size_t row) {
        if (cells.size() > names_.size()) {
            FailFile(label_ + ": row " + std::to_string(row) + " has " +
                     std::to_string(cells.size()) + " cells, the header row only " +
                     std::to_string(names_.size()));
        }
        // Cells missing at the end of a short row are empty.
        for (size_t c = 0; c < names_.size(); ++c) {
            const bool empty = c >= cells.size() || cells[c].empty();
            if (empty) {
                if (ended_at_[c] == 0) ended_at_[c] = row;
                continue;
            }
            if (ended_at_[c] != 0) {
                FailFile(Where(row, c) +
                         ": a value after the column ended with the empty cell of row " +
                         std::to_string(ended_at_[c]));
            }
            sink_->Sample(c, counts_[c], ParseSample(cells[c], row, c));
            ++counts_[c];
        }
    }

    double ParseSample(const std::string& cell, size_t row, size_t column) const {
        double value = 0;
        if (!ParseNumber(cell, &value))
            FailFile(Where(row, column) + ": \"" + cell + "\" is not a number");
        if (type_.is_integer && !std::isfinite(value)) {
            FailFile(Where(row, column) + ": " + cell + " cannot be stored as " + type_.name);
        }
        if (counts_[column] >= kMaxSamples) {
            FailFile(Where(row, column) + ": more than " + std::to_string(kMaxSamples) +
                     " samples");
        }
        return value;
    }

    std::string label_;
    kq3_stored_type type_;
    bool units_row_;
    ColumnSink* sink_;
    bool started_ = false;
    std::vector<std::string> names_;
    std::vector<std::string> units_;
    std::vector<size_t> counts_;
    std::vector<size_t> ended_at_;  // row of a column's first empty cell, 0 while it goes on
};

// The CSV text: a named file, which can be read as often as needed, or standard input, read
// as it comes unless it has to be read more than once.
class CsvInput {
  public:
    CsvInput(const std::string& argument, bool several_passes)
        : path_(argument), label_(argument == "-" ? kStandardInputLabel : argument) {
        if (argument != "-") return;
        path_.clear();
        if (!several_passes) return;
        // A regular file is read again from where it started; anything else is copied.
        const StandardInputFile input = StandardInputKind();
        if (input.regular) {
            rewind_to_ = input.start;
        } else {
            SpoolStandardInput(&spooled_);
            path_ = spooled_;
        }
    }
    ~CsvInput() {
        if (!spooled_.empty()) RemoveSpooledCopy(spooled_);
    }
    CsvInput(const CsvInput&) = delete;
    CsvInput& operator=(const CsvInput&) = delete;

    const std::string& label() const { return label_; }

    // One pass over the text, its columns handed to sink.
    void Read(char delimiter, const kq3_stored_type& type, bool units_row, ColumnSink* sink) const {
        if (path_.empty() && rewind_to_ && !RewindStandardInput(*rewind_to_)) {
            FailFile("cannot read standard input again: " + std::string(std::strerror(errno)));
        }
        std::FILE* input = path_.empty() ? stdin : std::fopen(path_.c_str(), "rb");
        if (input == nullptr) FailFile("cannot open " + path_ + ": " + std::strerror(errno));
        struct Closer {
            std::FILE* file;
            ~Closer() {
                if (file != stdin) std::fclose(file);
            }
        } closer{input};
        ColumnReader columns(label_, type, units_row, sink);
        ReadCsvRows(
            input, label_, delimiter,
            [&](const std::vector<std::string>& cells, size_t row) { columns.AddRow(cells, row); });
        columns.Finish();
    }

  private:
    std::string path_;  // empty: standard input
    std::string label_;
    std::string spooled_;
    std::optional<unsigned long long> rewind_to_;  // standard input, a regular file, from here
};

// What a first pass learns of each column.
struct ColumnFacts {
    size_t count = 0;
    double low = std::numeric_limits<double>::infinity();  // of the finite values
    double high = -std::numeric_limits<double>::infinity();
    double first = 0, last = 0;
    std::optional<size_t> not_finite;  // the first value that is not finite
};

class FactsSink : public ColumnSink {
  public:
    void Start(const std::vector<std::string>& names,
               const std::vector<std::string>& units) override {
        names_ = names;
        units_ = units;
        facts_.assign(names.size(), ColumnFacts{});
    }
    void Sample(size_t column, size_t index, double value) override {
        ColumnFacts& facts = facts_[column];
        if (index == 0) facts.first = value;
        facts.last = value;
        facts.count = index + 1;
        if (std::isfinite(value)) {
            facts.low = std::min(facts.low, value);
            facts.high = std::max(facts.high, value);
        } else if (!facts.not_finite) {
            facts.not_finite = index;
        }
    }
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::string>& units() const { return units_; }
    const std::vector<ColumnFacts>& facts() const { return facts_; }

  private:
    std::vector<std::string> names_;
    std::vector<std::string> units_;
    std::vector<ColumnFacts> facts_;
};

// A second pass over the time columns only.
class TimingSink : public ColumnSink {
  public:
    explicit TimingSink(std::vector<TimingReader*> readers) : readers_(std::move(readers)) {}
    void Start(const std::vector<std::string>&, const std::vector<std::string>&) override {}
    void Sample(size_t column, size_t index, double value) override {
        if (readers_[column] != nullptr) readers_[column]->Add(index, value);
    }

  private:
    std::vector<TimingReader*> readers_;  // per column; null for the channels
};

// One channel of the file to write.
struct ChannelPlan {
    size_t column = 0;  // in the CSV text
    std::string name;
    std::string unit;
    double dt = 1.0;
    double scale = 1.0;
    double offset = 0.0;
};

// The channels and the trigger point that the time columns give: each time column times the
// channels after it up to the next one, and the channels before the first time column too. A
// time column is read through once more to see that its times are even; the trigger point
// must agree between them.
int32_t ApplyTimeColumns(const CsvInput& input, char delimiter, const kq3_stored_type& type,
                         bool units_row, const std::string& name, const FactsSink& facts,
                         std::vector<ChannelPlan>* plans) {
    const std::vector<std::string>& headings = facts.names();
    std::vector<size_t> times;     // columns of the time columns
    std::vector<size_t> group_of;  // for each channel, its time column's place in times
    std::vector<ChannelPlan> kept;
    for (ChannelPlan& plan : *plans) {
        if (IsTimeColumnHeading(plan.name, name)) {
            times.push_back(plan.column);
        } else {
            group_of.push_back(times.empty() ? 0 : times.size() - 1);
            kept.push_back(std::move(plan));
        }
    }
    if (times.empty()) FailFile(input.label() + ": no column is headed \"" + name + "\"");

    const auto failure = [&](size_t t, const std::string& why) {
        return input.label() + ": time column " + std::to_string(times[t] + 1) + " (\"" +
               headings[times[t]] + "\")" + why;
    };
    // The ends first; the columns whose ends allow a timing are then read through.
    std::vector<TimingReader> readers(times.size());
    std::vector<std::string> early(times.size());
    std::vector<TimingReader*> per_column(headings.size(), nullptr);
    bool any_to_read = false;
    for (size_t t = 0; t < times.size(); ++t) {
        const ColumnFacts& column = facts.facts()[times[t]];
        if (column.count == 0 || !(column.low <= column.high)) continue;  // none finite
        if (readers[t].Begin(column.count, column.first, column.last, column.not_finite,
                             &early[t])) {
            per_column[times[t]] = &readers[t];
            any_to_read = true;
        }
    }
    if (any_to_read) {
        TimingSink sink(per_column);
        input.Read(delimiter, type, units_row, &sink);
    }

    std::optional<int32_t> trigger_point;
    std::vector<double> intervals(times.size(), 1.0);
    for (size_t t = 0; t < times.size(); ++t) {
        // A time column without samples says nothing; neither do its channels need it.
        if (facts.facts()[times[t]].count == 0) continue;
        if (!early[t].empty()) FailFile(failure(t, ": " + early[t]));
        Timing timing;
        std::string why;
        if (!readers[t].Finish(&timing, &why)) FailFile(failure(t, ": " + why));
        if (trigger_point && *trigger_point != timing.trigger_point) {
            FailFile(failure(t, " puts time 0 at sample " + std::to_string(timing.trigger_point) +
                                    ", an earlier one at sample " +
                                    std::to_string(*trigger_point)));
        }
        trigger_point = timing.trigger_point;
        intervals[t] = timing.dt;
    }
    for (size_t c = 0; c < kept.size(); ++c) kept[c].dt = intervals[group_of[c]];
    *plans = std::move(kept);
    return trigger_point.value_or(1);
}

// The scale and offset that the library's whole-file writer chooses for an integer column of
// the range [low, high], so the streamed file is stored as the whole-file writer stores the
// same samples. A column with no finite sample keeps scale 1 and offset 0, as there.
void ChooseScalings(const kq3_stored_type& type, const std::vector<ColumnFacts>& facts,
                    std::vector<ChannelPlan>* plans) {
    for (ChannelPlan& plan : *plans) {
        const ColumnFacts& column = facts[plan.column];
        plan.scale = 1.0;
        plan.offset = 0.0;
        if (column.count == 0 || !(column.low <= column.high)) continue;  // none finite
        const kq3_error code =
            kq3_choose_scaling(type.code, column.low, column.high, &plan.scale, &plan.offset);
        if (code != KQ3_OK)
            FailFile(std::string("cannot choose the scaling: ") + kq3_strerror(code));
    }
}

// The header fields of the file.
struct Recording {
    std::string date_text;
    std::string time_text;
    int32_t trigger_point = 1;
};

// The channels as the streaming writer takes them; plans must outlive the result.
std::vector<kq3_channel_definition> DefinitionsOf(const kq3_stored_type& type,
                                                  const std::vector<ChannelPlan>& plans) {
    std::vector<kq3_channel_definition> definitions;
    for (const ChannelPlan& plan : plans) {
        definitions.push_back(kq3_channel_definition{plan.name.c_str(), plan.unit.c_str(), plan.dt,
                                                     type.code, 0, plan.scale, plan.offset});
    }
    return definitions;
}

// A streamed file of the plans' channels.
std::unique_ptr<StreamedFile> StartFile(const std::string& path, const std::string& shown,
                                        const Recording& recording, const kq3_stored_type& type,
                                        const std::vector<ChannelPlan>& plans) {
    return std::make_unique<StreamedFile>(path, shown, recording.date_text, recording.time_text,
                                          recording.trigger_point, DefinitionsOf(type, plans));
}

// The writing pass: the channels' samples, gathered into blocks, appended to the writer.
class WritingSink : public ColumnSink {
  public:
    WritingSink(StreamedFile* file, const std::vector<ChannelPlan>& plans, size_t columns)
        : file_(file), channel_of_(columns, kNone), blocks_(plans.size()) {
        for (size_t c = 0; c < plans.size(); ++c) channel_of_[plans[c].column] = c;
        block_size_ =
            std::clamp<size_t>(kBlockValues / std::max<size_t>(plans.size(), 1), 1, kMaxBlock);
    }
    void Start(const std::vector<std::string>&, const std::vector<std::string>&) override {}
    void Sample(size_t column, size_t, double value) override {
        const size_t channel = channel_of_[column];
        if (channel == kNone) return;
        std::vector<double>& block = blocks_[channel];
        block.push_back(value);
        if (block.size() >= block_size_) {
            file_->Append(channel, block.data(), block.size());
            block.clear();
        }
    }
    void Flush() {
        for (size_t c = 0; c < blocks_.size(); ++c) {
            if (!blocks_[c].empty()) file_->Append(c, blocks_[c].data(), blocks_[c].size());
            blocks_[c].clear();
        }
    }

  private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    StreamedFile* file_;
    std::vector<size_t> channel_of_;  // per CSV column: its channel, kNone for a time column
    std::vector<std::vector<double>> blocks_;
    size_t block_size_ = 1;
};

// Everything create was asked for, checked.
struct CreatePlan {
    kq3_stored_type type{};
    std::vector<double> intervals;
    std::vector<std::string> units;
    std::vector<double> scales;   // --scale, empty when the scaling is chosen from the data
    std::vector<double> offsets;  // --offset, {0} when not given
    Recording recording;
    char delimiter = ',';
};

// The channels from the header (and units), with their intervals and units from the options;
// usage errors for lists whose length does not match.
std::vector<ChannelPlan> PlanChannels(const CreateOptions& options,
                                      const std::vector<std::string>& names,
                                      const std::vector<std::string>& units) {
    std::vector<ChannelPlan> plans;
    for (size_t c = 0; c < names.size(); ++c) {
        ChannelPlan channel;
        channel.column = c;
        channel.name = names[c];
        channel.unit = options.units_row && c < units.size() ? units[c] : "";
        plans.push_back(std::move(channel));
    }
    return plans;
}

void SetIntervalsAndUnits(const CreateOptions& options, const CreatePlan& plan,
                          std::vector<ChannelPlan>* channels) {
    if (plan.intervals.size() != 1 && plan.intervals.size() != channels->size()) {
        FailUsage("--dt gives " + std::to_string(plan.intervals.size()) + " intervals for " +
                  std::to_string(channels->size()) + " channels; give one, or one per channel");
    }
    if (plan.units.size() != 1 && plan.units.size() != channels->size()) {
        FailUsage("--unit gives " + std::to_string(plan.units.size()) + " units for " +
                  std::to_string(channels->size()) + " channels; give one, or one per channel");
    }
    const auto check_count = [&](const std::vector<double>& values, const char* option) {
        if (!values.empty() && values.size() != 1 && values.size() != channels->size()) {
            FailUsage(std::string(option) + " gives " + std::to_string(values.size()) +
                      " values for " + std::to_string(channels->size()) +
                      " channels; give one, or one per channel");
        }
    };
    check_count(plan.scales, "--scale");
    check_count(plan.offsets, "--offset");
    for (size_t c = 0; c < channels->size(); ++c) {
        ChannelPlan& channel = (*channels)[c];
        if (!options.time_column) {
            channel.dt = plan.intervals.size() == 1 ? plan.intervals[0] : plan.intervals[c];
        }
        if (!options.units_row) {
            channel.unit = plan.units.size() == 1 ? plan.units[0] : plan.units[c];
        }
        if (!plan.scales.empty()) {
            channel.scale = plan.scales.size() == 1 ? plan.scales[0] : plan.scales[c];
            channel.offset = plan.offsets.size() == 1 ? plan.offsets[0] : plan.offsets[c];
        }
    }
}

// Writes the file at path from input; shown names the file in messages.
void WriteFile(const CreateOptions& options, const CreatePlan& plan, const std::string& path,
               const std::string& shown) {
    // An integer type's scaling comes from a first pass unless it is given.
    const bool choose_scaling = plan.type.is_integer && plan.scales.empty();
    const bool several_passes = choose_scaling || options.time_column.has_value();
    const CsvInput input(options.csv_input, several_passes);
    Recording recording = plan.recording;
    if (!several_passes) {
        // One pass: the writer starts when the header has been read.
        struct OnePass : ColumnSink {
            const CreateOptions* options;
            const CreatePlan* plan;
            const std::string* path;
            const std::string* shown;
            const Recording* recording;
            std::vector<ChannelPlan> channels;
            std::unique_ptr<StreamedFile> file;
            std::unique_ptr<WritingSink> writing;
            void Start(const std::vector<std::string>& names,
                       const std::vector<std::string>& units) override {
                channels = PlanChannels(*options, names, units);
                SetIntervalsAndUnits(*options, *plan, &channels);
                file = StartFile(*path, *shown, *recording, plan->type, channels);
                writing = std::make_unique<WritingSink>(file.get(), channels, names.size());
            }
            void Sample(size_t column, size_t index, double value) override {
                writing->Sample(column, index, value);
            }
        } pass;
        pass.options = &options;
        pass.plan = &plan;
        pass.path = &path;
        pass.shown = &shown;
        pass.recording = &recording;
        input.Read(plan.delimiter, plan.type, options.units_row, &pass);
        pass.writing->Flush();
        pass.file->Finish();
        return;
    }
    FactsSink facts;
    input.Read(plan.delimiter, plan.type, options.units_row, &facts);
    std::vector<ChannelPlan> channels = PlanChannels(options, facts.names(), facts.units());
    if (options.time_column) {
        recording.trigger_point =
            ApplyTimeColumns(input, plan.delimiter, plan.type, options.units_row,
                             *options.time_column, facts, &channels);
    }
    SetIntervalsAndUnits(options, plan, &channels);
    if (choose_scaling) ChooseScalings(plan.type, facts.facts(), &channels);
    const std::unique_ptr<StreamedFile> file =
        StartFile(path, shown, recording, plan.type, channels);
    WritingSink writing(file.get(), channels, facts.names().size());
    input.Read(plan.delimiter, plan.type, options.units_row, &writing);
    writing.Flush();
    file->Finish();
}

}  // namespace

void RunCreate(const CreateOptions& options) {
    // Arguments first, so that a usage error never consumes the input.
    CreatePlan plan;
    if (!FindStoredType(options.type, &plan.type)) {
        std::string known;
        for (const std::string& name : StoredTypeNames())
            known += (known.empty() ? "" : ", ") + name;
        FailUsage("--type: \"" + options.type + "\" is not one of " + known);
    }
    plan.intervals = options.dt ? ParseIntervals(*options.dt) : std::vector<double>{1.0};
    plan.units = options.unit ? ParseUnits(*options.unit) : std::vector<std::string>{""};
    if (options.scale || options.offset) {
        if (!plan.type.is_integer) {
            FailUsage("--scale and --offset are for the integer types (--type int32 or int16)");
        }
        plan.scales = ParseScaling(options.scale.value_or("1"), "--scale", true);
        plan.offsets = ParseScaling(options.offset.value_or("0"), "--offset", false);
    }
    if (options.date && !IsValidDateText(*options.date)) {
        FailUsage("--date: \"" + *options.date + "\" is not a date written MM-DD-YYYY");
    }
    if (options.time && !IsValidTimeText(*options.time)) {
        FailUsage("--time: \"" + *options.time + "\" is not a time written HH:MM:SS");
    }
    plan.delimiter = options.delimiter ? ParseDelimiter(*options.delimiter, "--delimiter") : ',';
    const bool to_stdout = options.output == "-";
    if (to_stdout) RefuseTerminalOutput();
    const DateTimeText now = CurrentLocalDateTime();
    plan.recording.date_text = options.date ? *options.date : now.date;
    plan.recording.time_text = options.time ? *options.time : now.time;
    plan.recording.trigger_point = options.trigger;

    if (to_stdout) {
        WriteToStandardOutput([&](const std::string& path, const std::string& shown) {
            WriteFile(options, plan, path, shown);
        });
    } else {
        WriteFile(options, plan, options.output, options.output);
    }
}

}  // namespace kq3tool
