// Seed inputs of the fuzz targets, made in code with the document builder and from the samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ztk::fuzz {

struct Seed {
    std::string name;
    std::string bytes;
};

// Text bodies that reach the line, command, attribute and format-block code of a family, without
// the text opening (0 WRD, 1 TYPE3 and TYPE4, 2 Gerbil; laterRelease adds format blocks).
std::vector<std::string> seedBodies(int family, bool laterRelease);

// Whole documents: every bundled sample in samplesDir, and builder documents of every layout.
std::vector<Seed> convertSeeds(const std::string &samplesDir);
// A selector byte (see bodyTarget) followed by a body, for every layout and header variant.
std::vector<Seed> bodySeeds();
// The conversions of the whole-document seeds (made in workDir), and a few malformed streams.
std::vector<Seed> streamSeeds(const std::string &samplesDir, const std::string &workDir);

}  // namespace ztk::fuzz
