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
    watcher_.join();
    // The signals stay blocked: one that arrives now would otherwise kill the process on its way
    // out, after the host has already tidied up and chosen its exit code.
}

void InterruptWatch::watch() {
    // A short wait, so that the destructor is never kept waiting for long.
    const timespec wait{0, 50 * 1000 * 1000};
    while (!stopping_) {
        const int taken = sigtimedwait(&signals_, nullptr, &wait);
        if (taken > 0 && !requested_) {
            signal_ = taken;
            requested_ = true;
        }
    }
}

}  // namespace ztkf
