// The line-start handlers of the three families.
#pragma once

#include <cstdint>

#include "pfs/document_state.h"
#include "pfs/lines/line_bytes.h"

namespace ztk {

constexpr int READ_AHEAD_LIMIT = 300;
// What a TYPE3 line start answers: the status it ends with, and whether it consumed a line of its
// own (a filler line of double spacing, or the line that carries a change of spacing) and asks to
// be called again at once for the line after it. It comes back in a register.
struct LineStartAnswer {
    StatusCode status = ZTKF_OK;
    bool again = false;
    constexpr LineStartAnswer(StatusCode s = ZTKF_OK) : status(s) {}
    static constexpr LineStartAnswer callAgain() {
        LineStartAnswer a;
        a.again = true;
        return a;
    }
};

StatusCode startLineWrd(DocumentState &st, uint8_t *buffer);
StatusCode startLineGerbil(DocumentState &st, uint8_t *buffer);
// The main loop's line starts: each clears lineStartDue; that of GERBIL records a change of
// spacing after the line start, that of TYPE3 is lineStartType3 (below).
StatusCode lineStartWrd(DocumentState &st, uint8_t *buffer);
StatusCode lineStartGerbil(DocumentState &st, uint8_t *buffer);
LineStartAnswer startLineType3(DocumentState &st, uint8_t *buffer);
// The main loop's TYPE3 line start: the spacing records due around it, startLineType3, and the
// start of the line after one that it consumed of its own. Clears lineStartDue.
StatusCode lineStartType3(DocumentState &st, uint8_t *buffer);
// The family's main-loop line start, picked once for a conversion.
using LineStartDispatch = StatusCode (*)(DocumentState &st, uint8_t *buffer);
LineStartDispatch lineStartDispatchFor(DocFamily family);
// p: place in buffer of the byte just read; answers the place of the first byte after the blocks,
// or, when the read-ahead has to end inside them (the input ended, or workBuffer has no room for
// a further block), its end with the places from buffer[0] that hold bytes read.
lines::Step skipFormatBlocks(DocumentState &st, uint8_t *buffer, int p);

}  // namespace ztk
