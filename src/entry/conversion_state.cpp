// Releases what a conversion still holds when its state ends, whatever path led there.
#include "entry/conversion_state.h"

#include "io/input_reader.h"
#include "io/local_heap.h"
#include "io/platform.h"
#include "io/spill_store.h"

namespace ztk {

ConversionState::~ConversionState() {
    spillCloseAll(*this);
    freeLocal(*this, inputBuffer);
    freeLocal(*this, outputBuffers[0]);
    freeLocal(*this, outputBuffers[1]);
    freeLocal(*this, pushBackStack);
    freeLocal(*this, workBuffer);
    if (outputHandle >= 0) closeFile(*this, outputHandle);
    if (inputHandle >= 0) closeFile(*this, inputHandle);
}

}  // namespace ztk
