// The exported entry point: the arguments become an option vector for the driver.
#include "ztk08f/ztkf.h"

#include "entry/driver.h"

extern "C" __attribute__((visibility("default"))) int16_t ZTKF(const char *inputPath, const char *targetName,
                                                               const char *versionText, uint16_t, uint16_t,
                                                               ProgressCallback progressCallback) {
    // convertDocument answers every shortage as a status; nothing else may cross into the caller.
    try {
        return static_cast<int16_t>(ztk::convertDocument(inputPath, targetName, versionText, progressCallback));
    } catch (...) {
        return ZTKF_NO_MEMORY;
    }
}
