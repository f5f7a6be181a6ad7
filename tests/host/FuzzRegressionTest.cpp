// The fuzz targets that go through the engines' facades and the command
// line, run over their kept inputs.
#define ROOMTINT_FUZZ_REGRESSION
#include "fuzz/json_line_fuzzer.cpp"
#include "fuzz/material_fuzzer.cpp"
#include "support/FuzzInputs.h"

TEST(FuzzRegression, RunsTheKeptInputsOfTheCommandLineAndTheMaterialRequest) {
    EXPECT_GT(support::runFuzzInputs("json_line", jsonLineFuzzOne), 0);
    testing::internal::CaptureStderr();
    const int count = support::runFuzzInputs("material", materialFuzzOne);
    testing::internal::GetCapturedStderr();
    EXPECT_GT(count, 0);
}
