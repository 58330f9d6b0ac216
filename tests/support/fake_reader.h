// A scripted reader that stands in for libkq3 in loader tests, to reach what no valid file
// can: a negative channel count or point count, a table that fails after a good header, a
// failed read of one channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

struct Channel {
    std::string name;
    int32_t points = 0;
    double dt = 1.0;
    std::vector<double> samples;  // delivered when shorter: the rest reads as the index
};

struct Script {
    bool header_fails = false;
    bool table_fails = false;
    int16_t channel_count = 0;  // normally channels.size(); may be set apart from it
    std::string date_text = "06-12-2006";
    std::string time_text = "14:05:09";
    int32_t trigger_point = 1;
    std::vector<Channel> channels;
    int32_t failing_channel = -1;     // _rddata of this table index fails
    double fill_on_failure = -999.0;  // what a failed read leaves in the destination
    std::vector<int32_t> reads;       // table indices passed to _rddata, in order
    // The optional opening steps, where the program links fake_reader_steps.cpp: how many
    // openings were begun and ended, and how many of the three calls came outside one.
    int begins = 0;
    int ends = 0;
    int calls_outside = 0;
};

// Whether the fake reader has the optional opening steps in this program.
bool HasOpeningSteps();

// The script the fake reader follows; reset it at the start of each test.
Script& script();

// A script of channels with the given point counts; channel i is named "C<i>" and sample k of
// it holds 1000 * i + k.
Script ScriptOfCounts(const std::vector<int32_t>& counts);

}  // namespace fake
