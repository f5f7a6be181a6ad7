// The upload conversion's fuzz target run over its kept inputs: PNG files of
// every kind (some shrunk while read, one interlaced and too large, one cut
// short), HEIC photos and a JPEG.
#define ROOMTINT_FUZZ_REGRESSION
#include "fuzz/upload_fuzzer.cpp"
#include "support/FuzzInputs.h"

TEST(FuzzRegression, RunsTheKeptInputsOfTheUploadConversion) {
    EXPECT_GE(support::runFuzzInputs("upload", uploadFuzzOne), 10);
}
