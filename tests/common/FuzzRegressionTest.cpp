// The fuzz targets of the common code, run over their kept inputs.
#define ROOMTINT_FUZZ_REGRESSION
#include "fuzz/jpeg_fuzzer.cpp"
#include "fuzz/png_fuzzer.cpp"
#include "fuzz/uv_map_fuzzer.cpp"
#include "fuzz/xml_fuzzer.cpp"
#include "support/FuzzInputs.h"

TEST(FuzzRegression, RunsTheKeptInputsOfTheReaders) {
    EXPECT_GT(support::runFuzzInputs("xml", xmlFuzzOne), 0);
    EXPECT_GT(support::runFuzzInputs("uv_map", uvMapFuzzOne), 0);
    support::runFuzzInputs("jpeg", jpegFuzzOne);
    support::runFuzzInputs("png", pngFuzzOne);
}
