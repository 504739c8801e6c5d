// Ties the parts of a conversion together, and releases what it still holds when it ends.
#include "entry/conversion_state.h"

#include "entry/progress.h"
#include "io/local_heap.h"

namespace ztk {

ConversionState::ConversionState() {
    progressStepHook = [](void *self) { progressStep(*static_cast<ConversionState *>(self)); };
    progressStepContext = this;
}

ConversionState::~ConversionState() { releaseAll(); }

void ConversionState::releaseAll() {
    freeLocal(*this, workBuffer);
    workBuffer = nullptr;
    releaseStreams();
}

}  // namespace ztk
