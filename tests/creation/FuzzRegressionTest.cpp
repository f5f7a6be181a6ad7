// The create request's fuzz target, run over its kept inputs.
#define ROOMTINT_FUZZ_REGRESSION
#include "fuzz/create_fuzzer.cpp"
#include "support/FuzzInputs.h"

TEST(FuzzRegression, RunsTheKeptInputsOfTheCreateRequest) {
    testing::internal::CaptureStderr();
    const int count = support::runFuzzInputs("create", createFuzzOne);
    testing::internal::GetCapturedStderr();
    EXPECT_GT(count, 0);
}
