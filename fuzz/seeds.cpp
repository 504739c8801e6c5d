// Seed inputs of the fuzz targets: builder documents of every layout, the samples, their streams.
#include "seeds.h"

#include "fuzz_targets.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "entry/driver.h"
#include "support/document_builder.h"

namespace ztk::fuzz {
namespace {

using test::DocumentBuilder;

// A byte literal whole, NUL bytes included.
template <std::size_t N>
std::string raw(const char (&bytes)[N]) {
    // N counts the NUL that ends the literal, so N - 1 keeps just the written bytes. The six bytes
    // 07 05 00 00 02 01 stay six; a conversion from const char * would stop at the first NUL and
    // keep two.
    return std::string(bytes, N - 1);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readWhole(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The line ends of a family's text.
struct LineEnds {
    std::string soft, hard, wide;  // wide: a soft end that asks for double spacing (TYPE3)
};

LineEnds lineEndsOf(int family) {
    switch (family) {
    // The soft end is a NUL, which a string made from the literal "\x00" would lose, so it comes
    // from the count constructor.
    case FAMILY_TYPE3: return {std::string(1, '\x00'), "\x10", "\x02"};
    case FAMILY_GERBIL: return {"\x0C", "\x1C", "\x0D"};
    default: return {"\x0D", "\x1D", "\x0D"};
    }
}

// Each character becomes two bytes, itself with bit 0x80 set and then the attribute byte: 'b'
// (0x62) with 0x02 gives E2 02, so "bold" takes 8 bytes.
std::string attributed(const std::string &characters, uint8_t attributeByte) {
    std::string out;
    for (char c : characters) {
        out += static_cast<char>(static_cast<uint8_t>(c) | 0x80);
        out += static_cast<char>(attributeByte);
    }
    return out;
}

// Paragraph structure: soft and short lines, an empty line, a centred and a flush-right line,
// indentation as tabs, a margin-indented paragraph that deepens (a stop is inserted), a decimal number.
std::string paragraphs(const LineEnds &e) {
    // The leading blanks carry the structure: 2 then 0 is a first-line indentation, 2 then 2 a
    // margin, and 6 after that the deeper line. Two soft ends in a row make the empty line.
    return "The first line of a paragraph that runs on long enough to stay soft" + e.soft +
           "and its second line, which is short." + e.soft + e.soft + "                A centred heading" +
           e.soft + "  An indented line opens this paragraph and it runs on to the end ok" + e.soft +
           "the next line takes over from it without any indentation at all." + e.soft +
           "  A margin paragraph whose first line runs long enough to stay soft" + e.soft +
           "  and the second line of it, which is indented by two blanks too." + e.soft +
           "      and a deeper line that needs a new stop in the tab table now" + e.soft +
           "                                        flush right at the margin end" + e.soft +
           "Total          12.50 and 7.5" + e.hard + "Last line." + e.soft;
}

// Records of the character stream: attributes, commands, control bytes, asterisks.
std::string records(const LineEnds &e) {
    // The "A" has a literal of its own because it is a hex digit and would otherwise extend the
    // escape \xFF. The 0C and 0D after it are soft ends in lineEndsOf for Gerbil and the default
    // family, but no line ends for TYPE3.
    return "Plain " + attributed("bold", 0x02) + " and " + attributed("under lined", 0x01) + " text" + e.soft +
           attributed("ab*NEW*cd", 0x02) + attributed("*new page*", 0x02) + e.soft +
           "*NEW PAGE* *JUSTIFY YES* *JY no* *GRAPH chart.pic* *JOIN other.doc*" + e.soft +
           "*PRINTER 27, 15* *P 27,,15* *(T)* *(R)* *unknown* 2*3*4 **x* * x*" + e.soft + "\x1F\x07\xFF" "A" +
           "\x0C\x0D" + "*open without a close" + e.soft + "*JUSTIFY* *G* *PRINTER* *N*" + e.hard;
}

std::string familyExtras(int family, bool laterRelease, const LineEnds &e) {
    std::string out;
    if (family == FAMILY_TYPE3) {
        out += "\xE9\x40\xE8\x40x \xFF\xC0 \xE9\x40" + e.soft + "y" + e.soft;
        out += "A" + e.wide + "double spaced text of a line" + e.wide + "B" + std::string("\x01") + "next\x03in\x03out" +
               e.soft + "Z\x03";
        // laterRelease matters only in this TYPE3 branch. The block is kept in a variable because
        // it goes out twice, byte for byte the same, with other blocks in between.
        if (laterRelease) {
            const std::string margins = raw("\x07\x0A\x01\x05\x46\x02\x01\x14\x28\x3C");
            out += raw("\x07\x05\x00\x00\x02\x01") + "spaced" + e.soft;
            out += margins + "margins" + e.soft;
            out += raw("in \x07\x05\x00\x00\x01 a line \x07\x06\x02" "abc") + e.soft;
            out += margins + "same again" + e.soft;
        }
    } else if (family == FAMILY_GERBIL) {
        out += "\xC1\x40\x04\xC1\x40\x02\xC2\x02 \xE9\x08\xE8\x08" + e.soft + "\xC1\x40\x04\xC2\x40\x04" + e.soft;
    } else {
        out += "\xC1\x03\xC2\x03x \xC1\x02\x20\xC2\x02\x20x \xC1\x00" + e.soft;
    }
    return out;
}


// layoutFor reads three bits, so the layouts are 0 to 7. A layout of 8 would set bit 0x08 of the
// selector in bodySeeds, which bodyTarget takes as a changed text opening.
constexpr int LAYOUTS = 8;

}  // namespace

std::vector<std::string> seedBodies(int family, bool laterRelease) {
    const LineEnds e = lineEndsOf(family);
    const std::string extras = familyExtras(family, laterRelease, e);
    // The order is part of the seed names and decides which variant gets which body in bodySeeds.
    // The last body joins the other three and is the one without a closing 0x0E.
    return {paragraphs(e) + "\x0E", records(e) + "\x0E", extras + "\x0E", paragraphs(e) + records(e) + extras};
}

std::vector<Seed> convertSeeds(const std::string &samplesDir) {
    std::vector<Seed> seeds;
    std::vector<std::filesystem::path> samples;
    for (const auto &entry : std::filesystem::directory_iterator(samplesDir))
        if (entry.is_regular_file() && entry.path().extension() != ".md") samples.push_back(entry.path());
    // A directory iterator gives entries in no fixed order; sorting keeps the seed list the same
    // from run to run.
    std::sort(samples.begin(), samples.end());
    for (const auto &path : samples) seeds.push_back({"sample-" + path.filename().string(), readWhole(path)});

    for (int layout = 0; layout < LAYOUTS; ++layout) {
        const DocumentBuilder base = layoutFor(static_cast<uint8_t>(layout));
        const auto bodies = seedBodies(base.family(), base.laterRelease());
        for (std::size_t b = 0; b < bodies.size(); ++b) {
            // The calls below change the builder, so each body starts from a fresh one and base
            // serves only to ask for family and release.
            DocumentBuilder doc = layoutFor(static_cast<uint8_t>(layout));
            if (doc.gerbilLayout()) {
                doc.gerbilTab(20).gerbilTab(40).gerbilBlockA({"Page *1*"}, 'R', "BU");
            } else {
                doc.tab(20).tab(40, true).blockA({"Page *1*", "\xC1\x01\xC2\x01"}, 1, 0x03).pdv("pdv");
            }
            // The bodies come without the text opening, so it has to be added before them here;
            // bodySeeds leaves that to bodyTarget.
            doc.startText().body(bodies[b]);
            seeds.push_back({"layout" + std::to_string(layout) + "-body" + std::to_string(b), doc.build()});
        }
    }
    return seeds;
}

std::vector<Seed> bodySeeds() {
    std::vector<Seed> seeds;
    for (int layout = 0; layout < LAYOUTS; ++layout) {
        const DocumentBuilder base = layoutFor(static_cast<uint8_t>(layout));
        const auto bodies = seedBodies(base.family(), base.laterRelease());
        // Every header variant once, running blocks on the last two.
        for (int variant = 0; variant < 4; ++variant) {
            // The layout fills bits 0 to 2 and the variant bits 4 and 5, with 0x40 added for
            // variants 2 and 3: layout 5 with variant 2 gives 0x05 | 0x20 | 0x40 = 0x65. Bit 0x08
            // stays clear, so the text opening is correct.
            const auto selector = static_cast<uint8_t>(layout | variant << 4 | (variant >= 2 ? 0x40 : 0));
            const std::string &body = bodies[static_cast<std::size_t>(variant) % bodies.size()];
            seeds.push_back({"layout" + std::to_string(layout) + "-variant" + std::to_string(variant),
                             std::string(1, static_cast<char>(selector)) + body});
        }
    }
    return seeds;
}

std::vector<Seed> streamSeeds(const std::string &samplesDir, const std::string &workDir) {
    std::vector<Seed> seeds;
    const std::string input = workDir + "/seed.pfs", output = workDir + "/seed.int";
    for (const Seed &document : convertSeeds(samplesDir)) {
        {
            // The inner scope closes the stream, which flushes the bytes to disk before
            // convertDocument opens the file by its path.
            std::ofstream out(input, std::ios::binary | std::ios::trunc);
            out.write(document.bytes.data(), static_cast<std::streamsize>(document.bytes.size()));
        }
        convertDocument(input.c_str(), output.c_str(), "", nullptr);
        seeds.push_back({"stream-" + document.name, readWhole(output)});
        // Without this, a document that produced no output would be given the stream of the one
        // before it.
        std::filesystem::remove(output);
    }
    std::filesystem::remove(input);
    // Malformed places: ESC without GS, a record cut by the next one, short codes, an unclosed end.
    seeds.push_back({"malformed", std::string("a\x1B" "b\x1B\x1DHN\x1E\x1B\x1DRSM1\x1F\x1B\x1DHNL\x1E\x1B\x1D" "AB\x1F" "C"
                                              "\x1E\x1B\x1D\x1B\x1D" "EOD")});
    return seeds;
}

}  // namespace ztk::fuzz
