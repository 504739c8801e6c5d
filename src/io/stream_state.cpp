// Releases what the byte layer still holds when its state ends, whatever path led there.
#include "io/stream_state.h"

#include "io/local_heap.h"
#include "io/platform.h"
#include "io/spill_store.h"

namespace ztk {

StreamState::~StreamState() { releaseStreams(); }

void StreamState::releaseStreams() {
    spillCloseAll(*this);
    for (uint8_t **block : {&inputBuffer, &outputBuffers[0], &outputBuffers[1], &pushBackStack}) {
        freeLocal(*this, *block);
        *block = nullptr;
    }
    releaseSpareBlock(*this);
    if (outputHandle >= 0) closeFile(*this, outputHandle);
    if (inputHandle >= 0) closeFile(*this, inputHandle);
    outputHandle = -1;
    inputHandle = -1;
}

}  // namespace ztk
