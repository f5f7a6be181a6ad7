// The conversion of an uploaded picture on any bytes: a JPEG passes as it is,
// a PNG or HEIC picture is decoded (shrunk row by row when larger than the
// import needs) and written as a JPEG; anything else is refused with a reason.
#include <cstdlib>
#include <string>

#include "fuzz/FuzzTarget.h"
#include "host/browser/BridgeGuard.h"
#include "host/browser/PictureImport.h"

ROOMTINT_FUZZ_TARGET(upload) {
    std::string jpeg;
    std::string error;
    if (pictureAsJpeg(fuzz::textOf(data, size), jpeg, error)) {
        if (!startsAsJpeg(jpeg)) {
            std::abort();
        }
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
