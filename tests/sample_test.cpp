// The sample entry points and the self-test on the shipped example file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "loadkq/loadkq.h"
#include "support/test_env.h"

namespace {

TEST(SampleTest, SquareRootSampleMultipliesByTwenty) {
    const double cases[][2] = {{0.0, 0.0}, {1.5, 30.0}, {-2.0, -40.0}, {4.0, 80.0}};
    for (const auto& c : cases) EXPECT_EQ(Ex22cSquareRoot(c[0]), c[1]);
}

TEST(SampleTest, StructFieldsIgnoresItsArguments) {
    EXPECT_EQ(addStructFields(), 1.1);
    // A host may pass a record by value; the callee reads nothing of it.
    struct ByValue {
        double a, b;
    };
    // Through void (*)(void), the type that converts to any function pointer without warning.
    auto generic = reinterpret_cast<void (*)(void)>(&addStructFields);
    auto with_record = reinterpret_cast<double (*)(ByValue)>(generic);
    EXPECT_EQ(with_record(ByValue{3.0, 4.0}), 1.1);
}

TEST(SampleTest, StructByRefWritesSixValuesColumnByColumn) {
    double values[8] = {};
    SampleStruct record;
    std::memset(record.caller_bytes, 0xA5, sizeof record.caller_bytes);
    record.values = values;
    EXPECT_EQ(addStructByRef(&record), 2.2);
    const double expected[8] = {1.1, 3.3, 5.5, 2.2, 4.4, 6.6, 0.0, 0.0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(values[i], expected[i]) << i;
    for (unsigned char byte : record.caller_bytes) EXPECT_EQ(byte, 0xA5);
}

TEST(SampleTest, StringTestWritesFourteenBytes) {
    char buffer[20];
    std::memset(buffer, 0xFF, sizeof buffer);
    string_test(buffer);
    EXPECT_EQ(std::memcmp(buffer, "Vckjhgkjgkjhg", 14), 0);
    for (int i = 14; i < 20; ++i) EXPECT_EQ(static_cast<unsigned char>(buffer[i]), 0xFF);
}

class SelfTest : public testenv::ScratchDirTest {};

TEST_F(SelfTest, RunsSilentlyOnTheShippedExample) {
    test1();
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(recorder.boxes.empty());
}

}  // namespace
