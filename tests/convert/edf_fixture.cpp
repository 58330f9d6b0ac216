// EDFlib's own writer and reader for the conversion tests.
//   edf_fixture write PATH edf|bdf   a file of three signals at mixed rates, two annotations
//   edf_fixture dump PATH            per signal: a line "label|unit|dt|count", then a line of
//                                    physical values and one of digital values, as EDFlib
//                                    reads them (%.17g)
#include <edflib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes five one-second data records of digital samples. Values go in as integers, so what Dump
// prints as digital can be compared with them without rounding.
int Write(const char* path, bool bdf) {
    const int kSignals = 3;
    // Samples per one-second record. Over five seconds the signals get 1280, 320 and 5 samples, so
    // they differ in both step and length.
    const int rates[kSignals] = {256, 64, 1};
    const char* labels[kSignals] = {"EEG Fp1", "Resp", "Temp"};
    const char* units[kSignals] = {"uV", "mV", "degC"};
    // The full 24-bit range for BDF and the 16-bit one for EDF. Signal 1 keeps a 12-bit range in
    // both.
    int dig_max = bdf ? 8388607 : 32767, dig_min = bdf ? -8388608 : -32768;
    int handle = edfopen_file_writeonly(
        path, bdf ? EDFLIB_FILETYPE_BDFPLUS : EDFLIB_FILETYPE_EDFPLUS, kSignals);
    if (handle < 0) return 1;
    for (int s = 0; s < kSignals; ++s) {
        edf_set_samplefrequency(handle, s, rates[s]);
        // The physical and digital limits together set the scaling: for signal 1, digital -2048
        // stands for -3000 mV and 2047 for 3000 mV. EDFlib needs all of these before the first
        // samples are written.
        edf_set_physical_maximum(handle, s, s == 2 ? 45.0 : 3000.0);
        edf_set_physical_minimum(handle, s, s == 2 ? 20.0 : -3000.0);
        edf_set_digital_maximum(handle, s, s == 1 ? 2047 : dig_max);
        edf_set_digital_minimum(handle, s, s == 1 ? -2048 : dig_min);
        edf_set_label(handle, s, labels[s]);
        edf_set_physical_dimension(handle, s, units[s]);
    }
    edf_set_startdatetime(handle, 2021, 3, 14, 15, 9, 26);
    std::vector<int> record;
    for (int second = 0; second < 5; ++second) {
        // EDFlib takes one record of one signal per call, with the signals in turn, so this loop
        // has to be inside the one over seconds.
        for (int s = 0; s < kSignals; ++s) {
            record.assign(rates[s], 0);
            for (int i = 0; i < rates[s]; ++i) {
                // Time runs on from record to record, so the sine of s + 1 Hz has no jump at their
                // borders. Signal 2 is sampled at whole seconds only, where its sine rounds to 0.
                double t = second + static_cast<double>(i) / rates[s];
                int limit = s == 1 ? 2047 : dig_max;
                record[i] = static_cast<int>(std::lround(limit * std::sin(2 * M_PI * (s + 1) * t)));
                // The sine goes no lower than -limit, such as -32767, so the first sample is set
                // to the digital minimum to cover that end too.
                if (second == 0 && i == 0) record[i] = s == 1 ? -2048 : dig_min;
            }
            if (edfwrite_digital_samples(handle, record.data()) != 0) return 1;
        }
    }
    // Onset and duration are in units of 100 microseconds: this one is at 1 s with no duration
    // given, the next at 3 s for 0.5 s.
    edfwrite_annotation_latin1(handle, 10000, -1, "lights off");
    edfwrite_annotation_latin1(handle, 30000, 5000, "artefact");
    return edfclose_file(handle) == 0 ? 0 : 1;
}

int Dump(const char* path) {
    edf_hdr_struct header{};
    if (edfopen_file_readonly(path, &header, EDFLIB_READ_ALL_ANNOTATIONS) != 0) return 1;
    // One line with the start time and the annotation count comes before the signals.
    std::printf("%04d-%02d-%02d %02d:%02d:%02d annotations=%lld\n", header.startdate_year,
                header.startdate_month, header.startdate_day, header.starttime_hour,
                header.starttime_minute, header.starttime_second, header.annotations_in_file);
    for (int s = 0; s < header.edfsignals; ++s) {
        const edf_param_struct& p = header.signalparam[s];
        long long n = p.smp_in_file;
        // The record duration is in EDFlib's own time units. The cast avoids integer division: a
        // one-second record of 256 samples gives 0.00390625.
        double dt = static_cast<double>(header.datarecord_duration) / EDFLIB_TIME_DIMENSION /
                    p.smp_in_datarecord;
        std::printf("%s|%s|%.17g|%lld\n", p.label, p.physdimension, dt, n);
        std::vector<double> physical(n);
        std::vector<int> digital(n);
        edfseek(header.handle, s, 0, EDFSEEK_SET);
        if (edfread_physical_samples(header.handle, s, static_cast<int>(n), physical.data()) != n)
            return 1;
        // The physical read moved the signal's position to its end, so it goes back to the start
        // for the digital one.
        edfseek(header.handle, s, 0, EDFSEEK_SET);
        if (edfread_digital_samples(header.handle, s, static_cast<int>(n), digital.data()) != n)
            return 1;
        for (long long i = 0; i < n; ++i) std::printf(i ? " %.17g" : "%.17g", physical[i]);
        std::printf("\n");
        for (long long i = 0; i < n; ++i) std::printf(i ? " %d" : "%d", digital[i]);
        std::printf("\n");
    }
    edfclose_file(header.handle);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "write") == 0)
        return Write(argv[2], std::strcmp(argv[3], "bdf") == 0);
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
    std::fprintf(stderr, "usage: edf_fixture write PATH edf|bdf | dump PATH\n");
    return 2;
}
