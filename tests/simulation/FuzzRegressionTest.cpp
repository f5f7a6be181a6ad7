// The texture descriptors' and catalogue merge's fuzz target, run over its
// kept inputs.
#define ROOMTINT_FUZZ_REGRESSION
#include "fuzz/texture_fuzzer.cpp"
#include "support/FuzzInputs.h"

TEST(FuzzRegression, RunsTheKeptInputsOfTheCatalogue) {
    testing::internal::CaptureStderr();
    support::runFuzzInputs("texture", textureFuzzOne);
    testing::internal::GetCapturedStderr();
}
