// What one call of the conversion interface reports besides its status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/document_writer.h"
#include "export/properties.h"
#include "ztk08f/ztk.h"

struct ztk_report {
    ztk_status status = ZTK_OK;
    std::string failure;
    ztkf::LossCounts losses;
    std::vector<std::string> warnings;
    // The readable forms: the stream's first item and its first error.
    bool anyItem = false;
    std::string firstRecord;
    bool malformed = false;
    uint64_t errorOffset = 0;
    std::string errorMessage;
    uint64_t outputBytes = 0;
    // The stream's significant properties, counted while it was delivered.
    bool counted = false;
    ztkf::Properties properties;
};
