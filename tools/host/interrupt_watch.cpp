// The interrupt watcher: blocked signals taken one at a time by a thread of their own.
#include "host/interrupt_watch.h"

#include <pthread.h>

#include <ctime>

namespace ztkf {

InterruptWatch::InterruptWatch() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    watcher_ = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch() {
    stopping_ = true;
    // Wakes the watcher at once; it ignores what it takes from now on.
    pthread_kill(watcher_.native_handle(), SIGINT);
    watcher_.join();
    // The signals stay blocked: one that arrives now would otherwise kill the process on its way
    // out, after the host has already tidied up and chosen its exit code.
}

void InterruptWatch::watch() {
    // The wait is short in case the wake-up from the destructor came before the wait began.
    const timespec wait{0, 50 * 1000 * 1000};
    while (!stopping_) {
        const int taken = sigtimedwait(&signals_, nullptr, &wait);
        if (taken > 0 && !stopping_ && !requested_) {
            signal_ = taken;
            requested_ = true;
        }
    }
}

}  // namespace ztkf
