// A conversion state over input bytes and a temporary output, for tests of single routines.
#include "support/harness.h"

#include <stdexcept>

#include "io/input_reader.h"
#include "io/platform.h"

namespace ztk::test {

// Puts a conversion state into working order around real files, so that a single routine can run
// without the whole conversion. The constructor writes the input file before opening it, fills in
// the state, and sets up the streams last, since they need both handles. Output is then read
// either once the streams are torn down or in the middle of a run, from the file and the writer's
// buffers together.
Harness::Harness(const std::string &input, DocFamily family, int16_t laterRelease, uint16_t bufferSize,
                 std::size_t heapCapacity)
    : work_(WORK_BUFFER_SIZE + 16, 0) {
    st.heap.capacity = heapCapacity;
    st.hooks.heapCapacity = heapCapacity;
    dir_.write("input", input);
    st.outputName = dir_.file("output");
    st.spillNamePath = st.outputName;
    st.family = family;
    st.laterRelease = laterRelease;
    // Rows are picked by the numeric value of the family, so their order must match DocFamily.
    static constexpr uint8_t ends[3][4] = {{0x0D, 0x0D, 0x0D, 0x0D}, {0x00, 0x01, 0x02, 0x03}, {0x0C, 0x0C, 0x0D, 0x0D}};
    for (int i = 0; i < 4; ++i) st.lineEndBytes[static_cast<std::size_t>(i)] = ends[family][i];
    const int in = openFile(st, dir_.file("input"), OPEN_READ);
    const int out = openFile(st, st.outputName, OPEN_CREATE);
    if (in < 0 || out < 0) throw std::runtime_error("harness: cannot open files");
    st.inputHandle = in;
    st.outputHandle = out;
    if (setUpStreams(st, in, out, bufferSize) != ZTKF_OK) throw std::runtime_error("harness: set-up failed");
}

Harness::~Harness() {
    // The flag keeps the streams from being torn down twice when output() has already done it.
    if (!tornDown_) tearDownStreams(st);
}

std::string Harness::output() {
    if (!tornDown_) {
        tearDownStreams(st);
        tornDown_ = true;
    }
    return dir_.read("output");
}

std::string Harness::outputSoFar() {
    // The file holds what went out; the buffers hold the rest, the pending one first.
    std::string bytes = dir_.read("output").substr(0);
    const int current = st.currentBuffer, other = 1 - current;
    // bytesWritten counts buffered bytes too, so the file's share is what remains after taking
    // these off. With 8192-byte buffers, 20000 bytes written, one buffer pending and a position of
    // 3616, the file supplies 20000 - 11808 = 8192.
    const uint32_t inMemory = static_cast<uint32_t>(st.writePosition) +
                              (st.pendingBuffer[static_cast<std::size_t>(other)] ? st.bufferSize : 0u);
    bytes.resize(st.bytesWritten - inMemory);
    if (st.pendingBuffer[static_cast<std::size_t>(other)])
        bytes.append(reinterpret_cast<const char *>(st.outputBuffers[static_cast<std::size_t>(other)]), st.bufferSize);
    bytes.append(reinterpret_cast<const char *>(st.outputBuffers[static_cast<std::size_t>(current)]), st.writePosition);
    return bytes;
}

}  // namespace ztk::test
