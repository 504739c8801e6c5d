// Reads the significant properties back out of a written export, format by format.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "export/export.h"
#include "export/properties.h"

namespace ztkf {

// What an export was found to hold. A property the format has no place for is not carried;
// its value is 0.
struct ReadBack {
    Properties found;
    std::array<bool, PROPERTY_KINDS> carried{};
    std::string failure;  // the export cannot be read at all (a broken archive); empty otherwise
    bool carries(Property kind) const { return carried[static_cast<std::size_t>(kind)]; }
};

// Reads the export. Formats that repeat the running blocks on every page (text, HTML) are read
// with the blocks' line counts of the source, which tell the blocks' lines from the body's.
ReadBack readExport(Format format, std::string_view bytes, const Properties &source);

// The entries of a zip archive, inflated: false, with failure set, for a broken archive.
bool readZipEntry(std::string_view archive, std::string_view name, std::string &out, std::string &failure);

}  // namespace ztkf
