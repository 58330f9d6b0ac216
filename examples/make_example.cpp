// Writes the example file: twelve channels of a short, made-up test run, with every stored
// type, a few lengths and sample intervals. The output depends on nothing but this code, so
// running it again gives the same bytes.
//
//   make_example <output path>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kq3/kq3_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A fixed linear congruential generator, for noise that is the same on every run.
class Noise {
  public:
    // The multiply and add wrap modulo 2^64, which unsigned arithmetic defines. Dropping the low
    // 11 bits leaves 53, as many as a double holds exactly, so dividing by 2^53 gives a value in
    // [0, 1) without rounding.
    double Next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) / 9007199254740992.0 - 0.5;  // [-0.5, 0.5)
    }

  private:
    uint64_t state_ = 20061206;
};

// A smooth pulse peaking at time peak with the given width, both in seconds.
double Pulse(double t, double peak, double width) {
    // At one width from the peak the pulse is down to exp(-1), about 0.37; the width is not a
    // standard deviation.
    const double x = (t - peak) / width;
    return std::exp(-x * x);
}

// Samples shape at points steps of dt, adds noise and tracks the range of the result for the
// integer types. It draws one noise value per sample even at noise_level 0, so points alone
// decides how far the shared generator moves. points must not be negative.
kq3::ChannelData Channel(const char* name, const char* unit, double dt, kq3::StoredType type,
                         int points, double (*shape)(double), double noise_level, Noise* noise) {
    kq3::ChannelData channel;
    channel.name = name;
    channel.unit = unit;
    channel.dt = dt;
    channel.type = type;
    channel.samples.resize(static_cast<size_t>(points));
    double low = 0.0;
    double high = 0.0;
    for (int i = 0; i < points; ++i) {
        // Time zero is the trigger point, sample 101 counted from 1.
        const double t = (i - 100) * dt;
        // With dt 0.001, i = 0 gives t = -0.1 and i = 100 gives 0. A channel of 100 points ends at
        // i = 99, just before the trigger.
        const double value = shape(t) + noise_level * noise->Next();
        channel.samples[static_cast<size_t>(i)] = value;
        // The first sample seeds both bounds; starting from 0 would stretch the range of a channel
        // that stays far from zero.
        low = i == 0 ? value : std::min(low, value);
        high = i == 0 ? value : std::max(high, value);
    }
    // The range must be complete, noise included, before a scaling is chosen. Floating-point
    // channels keep the default scale and offset of ChannelData.
    if (type == kq3::StoredType::int16 || type == kq3::StoredType::int32) {
        const kq3::Scaling scaling = kq3::ChooseScaling(type, low, high);
        channel.scale = scaling.scale;
        channel.offset = scaling.offset;
    }
    return channel;
}

double AccelX(double t) {
    return -42.0 * Pulse(t, 0.045, 0.012) + 6.0 * Pulse(t, 0.08, 0.02);
}
double AccelY(double t) {
    return 9.5 * std::sin(2 * kPi * 18.0 * t) * Pulse(t, 0.05, 0.03);
}
double AccelZ(double t) {
    return 1.0 + 12.0 * Pulse(t, 0.055, 0.015);
}
double Force(double t) {
    return 5.8 * Pulse(t, 0.06, 0.02);
}
double Displacement(double t) {
    // Both branches give 0 at t = 0, so there is no jump; at t = 0.03 the value is 38 * (1 -
    // exp(-1)), about 24.0.
    return t < 0 ? 0.0 : 38.0 * (1.0 - std::exp(-t / 0.03));
}
double Velocity(double t) {
    return t < 0 ? 15.6 : 15.6 * std::exp(-t / 0.04);
}
double Angle(double t) {
    return 0.5 * std::sin(2 * kPi * 2.0 * t);
}
double Pressure(double t) {
    return 2.1 + 0.8 * Pulse(t, 0.1, 0.05);
}
double Temperature(double t) {
    return 23.4 + 0.2 * t;
}
double Strain(double t) {
    return 850.0 * Pulse(t, 0.05, 0.01);
}
// Constant and used without noise, so ChooseScaling receives low equal to high, both 12.02.
double Supply(double /*t*/) {
    return 12.02;
}
double Moment(double t) {
    return -35.0 * Pulse(t, 0.07, 0.025);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output path>\n", argv[0]);
        return 2;
    }
    using kq3::StoredType;
    Noise noise;
    kq3::FileData data;
    data.date_text = "06-12-2006";
    data.time_text = "14:05:09";
    // Counted from 1, this matches the i - 100 in Channel; change the two together.
    data.trigger_point = 101;
    // A braced list is evaluated left to right, so the channels draw from noise in a fixed order.
    // Inserting, reordering or resizing one changes the noise of those after it.
    data.channels = {
        Channel("Sled Accel X", "g", 0.001, StoredType::float64, 1000, AccelX, 0.2, &noise),
        Channel("Sled Accel Y", "g", 0.001, StoredType::float64, 1000, AccelY, 0.2, &noise),
        Channel("Sled Accel Z", "g", 0.001, StoredType::float32, 1000, AccelZ, 0.2, &noise),
        Channel("Belt Force", "kN", 0.001, StoredType::int16, 1000, Force, 0.02, &noise),
        Channel("Chest Displacement", "mm", 0.001, StoredType::int16, 1000, Displacement, 0.1,
                &noise),
        Channel("Sled Velocity", "m/s", 0.001, StoredType::float64, 1000, Velocity, 0.0, &noise),
        Channel("Seat Angle", "deg", 0.002, StoredType::float32, 500, Angle, 0.01, &noise),
        Channel("Airbag Pressure", "bar", 0.002, StoredType::int32, 500, Pressure, 0.01, &noise),
        Channel("Cabin Temperature", "degC", 0.01, StoredType::float32, 100, Temperature, 0.05,
                &noise),
        Channel("StrainGauge_01", "ustrain", 0.0005, StoredType::int32, 2000, Strain, 2.0, &noise),
        Channel("Supply Voltage", "V", 0.01, StoredType::int16, 100, Supply, 0.0, &noise),
        Channel("Neck Moment My", "N.m", 0.001, StoredType::float64, 750, Moment, 0.5, &noise),
    };
    std::string error;
    if (!kq3::WriteFile(argv[1], data, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
