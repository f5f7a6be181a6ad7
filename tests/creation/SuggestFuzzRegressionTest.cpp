// The surface finder's fuzz target, run over its kept inputs.
#define ROOMTINT_FUZZ_REGRESSION
#include "fuzz/suggest_fuzzer.cpp"
#include "support/FuzzInputs.h"

TEST(FuzzRegression, RunsTheKeptInputsOfTheSuggestion) {
    EXPECT_GT(support::runFuzzInputs("suggest", suggestFuzzOne), 0);
}
