// The host's one door into the library's inside: what a PFS document is and what its layout
// header holds, for people who inspect a file. It shows no conversion state, and nothing here
// depends on the rooms behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ztk::summary {

// The three families, in the order of the conversion's own numbers.
enum class Family : int16_t { Wrd = 0, Type3 = 1, Gerbil = 2 };

struct TabStopSummary {
    int16_t column = 0;
    bool decimal = false;
};

struct BlockSummary {
    bool present = false;            // its first line has a length
    std::vector<std::string> lines;  // each cut to its area and at a CR, bytes as stored
    int16_t placement = 0;           // WRD layout: the placement value as stored
    char alignment = 0;              // Gerbil: the alignment letter as stored
    std::string style;               // Gerbil: the style text up to its NUL
    uint8_t attributes = 0;          // TYPE3: the attribute bits, 0x80 removed
    uint16_t leftMargin = 0, rightMargin = 0;
};

struct LayoutSummary {
    bool opened = false;      // the file could be opened
    bool recognised = false;  // one of the family signatures matched
    int16_t recognition = -1;
    Family family = Family::Wrd;
    bool laterRelease = false;

    // The header read against the family, and why it does not fit when it does not.
    bool headerFits = false;
    std::string misfit;

    std::string typeName;     // WRD layout: the six letters at the type name; Gerbil: its signature
    std::string versionText;  // WRD layout: the four bytes of the version text
    bool unlistedVersion = false;
    int16_t releaseNumber = 0;  // Gerbil only

    int16_t leftMargin = 0, rightMargin = 0;
    int32_t pageLength = 0;  // a long page may have 32768 lines, one more than 16 bits hold
    int16_t topMargin = 0, bottomMargin = 0, textLines = 0;
    bool longPage = false;

    bool rulerInText = false;  // TYPE4 files carry their tab stops in the text
    std::vector<TabStopSummary> tabStops;

    BlockSummary blockA, blockB;

    bool hasVersionRecords = false;  // WRD layout
    int16_t pwvNumber = 0;
    std::string pwvText, pdvText;
};

// Opens, recognises and reads the header of the file at path. Never fails: a file that cannot be
// opened has opened false, one that is no PFS document recognised false.
LayoutSummary summariseLayout(const std::string &path);
// The same of bytes in memory, and of an open descriptor read from its start at positions of its
// own (its offset stays where it was; it must be able to seek).
LayoutSummary summariseMemory(const uint8_t *data, std::size_t size);
LayoutSummary summariseDescriptor(int fd);

}  // namespace ztk::summary
