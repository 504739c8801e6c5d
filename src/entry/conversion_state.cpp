// Releases what a conversion still holds when its state ends, whatever path led there.
#include "entry/conversion_state.h"

#include "io/input_reader.h"
#include "io/local_heap.h"
#include "io/platform.h"
#include "io/spill_store.h"

namespace ztk {

ConversionState::~ConversionState() { releaseAll(); }

void ConversionState::releaseAll() {
    spillCloseAll(*this);
    for (uint8_t **block : {&inputBuffer, &outputBuffers[0], &outputBuffers[1], &pushBackStack, &workBuffer}) {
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
