// A conversion state with the streams set up over given input bytes, for tests of single routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "entry/conversion_state.h"
#include "support/temp_dir.h"

namespace ztk::test {

class Harness {
public:
    // The input file holds input; the output is a fresh file in a temporary directory.
    // bufferSize is the size asked of the stream set-up; heapCapacity the local heap's.
    explicit Harness(const std::string &input, DocFamily family = FAMILY_WRD, int16_t laterRelease = 0,
                     uint16_t bufferSize = 8192, std::size_t heapCapacity = DEFAULT_HEAP_CAPACITY);
    ~Harness();
    Harness(const Harness &) = delete;
    Harness &operator=(const Harness &) = delete;

    ConversionState st;
    uint8_t *buffer() { return work_.data(); }  // a 2048-byte work buffer

    // Tears the streams down (the final flush) and returns the whole output file.
    std::string output();
    // The bytes written so far, read without disturbing the writer.
    std::string outputSoFar();
    const TempDir &dir() const { return dir_; }

private:
    TempDir dir_;
    std::vector<uint8_t> work_;
    bool tornDown_ = false;
};

}  // namespace ztk::test
