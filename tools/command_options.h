// What each kq3 subcommand is given on its command line, and the functions that run them.
// Each Run function writes its results, throws Failure on error and returns normally on
// success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sample_range.h"

namespace kq3tool {

struct InfoOptions {
    std::vector<std::string> files;  // "-" for standard input
    bool json = false;
};

struct NamesOptions {
    std::string file;  // "-" for standard input
};

struct ExportOptions {
    std::string file;                     // "-" for standard input
    std::optional<std::string> channels;  // the comma-separated list; all channels when absent
    bool time = false;
    std::string format = "csv";  // "csv" or "tsv"
    std::optional<std::string> delimiter;
    std::optional<int32_t> kernel;  // KQ_KERNEL_*: smooth or differentiate every channel
    RangeOptions range;             // the samples of each channel; all when empty
    bool units = false;             // a second row holds each column's unit
    std::string output;             // empty or "-": standard output
};

struct CreateOptions {
    std::string output;     // "-" for standard output
    std::string csv_input;  // "-" for standard input
    std::optional<std::string> dt;
    std::string type = "float64";
    std::optional<std::string> date;
    std::optional<std::string> time;
    int trigger = 1;
    std::optional<std::string> unit;
    std::optional<std::string> delimiter;
    std::optional<std::string> time_column;
    bool units_row = false;             // the row after the names holds each column's unit
    std::optional<std::string> scale;   // integer types: the scale list, instead of a first pass
    std::optional<std::string> offset;  // and the offset list
};

struct CutOptions {
    std::string input;   // "-" for standard input
    std::string output;  // "-" for standard output
    std::optional<std::string> channels;
    RangeOptions range;
    std::optional<int32_t> trigger;  // the new file's trigger point, instead of the shifted one
};

struct CheckOptions {
    std::vector<std::string> files;
    bool quick = false;  // the samples' checksums are not verified
};

void RunInfo(const InfoOptions& options);
void RunNames(const NamesOptions& options);
void RunExport(const ExportOptions& options);
void RunCreate(const CreateOptions& options);
void RunCheck(const CheckOptions& options);
void RunCut(const CutOptions& options);

}  // namespace kq3tool
