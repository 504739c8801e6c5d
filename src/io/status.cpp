// The first failure of a conversion, kept once recorded, and the request to stop it.
#include "io/status.h"

namespace ztk {

int16_t recordStatus(StreamState &st, int16_t code) {
    if (st.firstStatus == 0 || st.firstStatus == ZTKF_READ_PAST_END) st.firstStatus = code;
    if (code == ZTKF_READ_PAST_END) return 0;
    st.stopRequested = 1;
    return code;
}

}  // namespace ztk
