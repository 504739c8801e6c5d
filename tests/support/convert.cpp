// Runs a whole conversion of a document given as bytes, and picks the text part out of a stream.
#include "support/convert.h"

#include <filesystem>
#include <string_view>

#include "entry/driver.h"
#include "stream/stream_reader.h"
#include "support/temp_dir.h"

namespace ztk::test {

Conversion convert(const std::string &document, ProgressCallback cb) {
    TempDir dir;
    const std::string input = dir.file("document.pfs"), output = dir.file("output.int");
    writeFileBytes(input, document);
    Conversion result;
    result.status = static_cast<int16_t>(convertDocument(input.c_str(), output.c_str(), "", cb));
    result.output = std::filesystem::exists(output) ? readFileBytes(output) : std::string();
    return result;
}

std::string textPart(const std::string &stream) {
    // In the order in which the layout header writes them.
    static constexpr std::string_view headerCodes[] = {"DID", "ERJ", "RSM", "SFL", "STP", "SBP", "TBT",
                                                       "STB", "NTB", "HF2", "HF1", "PWV", "PDV"};
    const auto items = ztkf::parseStream(stream);
    std::size_t next = 0;  // the first code still allowed
    std::size_t i = 0;
    while (i < items.size() && items[i].kind == ztkf::ItemKind::Record && items[i].closed) {
        std::size_t k = next;
        while (k < std::size(headerCodes) && items[i].code != headerCodes[k]) ++k;
        if (k == std::size(headerCodes)) break;
        next = k + 1;
        ++i;
        if (headerCodes[k] == "HF2" || headerCodes[k] == "HF1") {
            // The block's lines and records run up to its closing HFX.
            while (i < items.size() && !(items[i].kind == ztkf::ItemKind::Record && items[i].code == "HFX")) ++i;
            if (i < items.size()) ++i;
        }
    }
    return i < items.size() ? stream.substr(items[i].offset) : std::string();
}

}  // namespace ztk::test
