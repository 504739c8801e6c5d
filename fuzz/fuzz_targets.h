// The bodies of the fuzz targets, shared by the libFuzzer programs and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/document_builder.h"

namespace ztk::fuzz {

// Each target runs one input and answers "" when every invariant held, or what broke. Crashes,
// leaks and undefined behaviour are left to the sanitizers.

// The bytes are a whole document, converted in dir (which must hold nothing else) through the
// path of the exported entry point, with progress reporting on. Invariants: a status that bad
// input can cause (0, 5, 9); a rising progress sequence of even percentages that ends at 100 when
// the conversion ran through; every heap block and file handle given back; no file left in dir
// but the document and the output; an output that begins with the DID record. Inputs whose size
// is 3 modulo 4 are converted a second time in a small heap (stream buffers of 2048 bytes, small
// spill blocks): unless that run lacks a block (status 8), status and output must be the same.
std::string convertTarget(const std::string &dir, const uint8_t *data, std::size_t size);

// The first byte picks a layout and a set of header settings, the rest is the text body; the
// document then goes through convertTarget. With a correct text opening (bit 0x08 of the first
// byte clear) status 9 is a finding too. The document's size picks the second run as for convertTarget.
std::string bodyTarget(const std::string &dir, const uint8_t *data, std::size_t size);
// The layout that the low three bits of bodyTarget's first byte pick: WRD 1 and 2, TYPE 2, 3, 4,
// Gerbil releases 0, 2 and 3. The body seeds use the same numbers.
test::DocumentBuilder layoutFor(uint8_t selector);
// The document bodyTarget makes of the bytes.
std::string bodyDocument(const uint8_t *data, std::size_t size);

// Any bytes through the stream reader and both readable forms: the items must give the bytes back.
std::string streamTarget(const uint8_t *data, std::size_t size);

// The C interface: the document bodyTarget makes of the bytes, from memory, into the format the
// first byte's top bits pick, with dir as the temporary directory; then the bytes themselves as a
// stream into that format. Invariants: the document answers 0, 5 or 9, and its stream equals
// ZTKF's of the same document byte for byte; any stream exports (status 0); the progress rises
// from 0 to 100; dir holds nothing afterwards but ZTKF's files.
std::string apiTarget(const std::string &dir, const uint8_t *data, std::size_t size);

}  // namespace ztk::fuzz
