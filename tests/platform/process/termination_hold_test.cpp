// The hold on the ending signals: holds nest, and a release gives back the
// mask from before the outermost hold, so that a thread that keeps the signals
// blocked for good (kt7 serve takes them with waitForTermination) keeps them.
#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <thread>

#include "platform/process/process.h"

using namespace platform;

namespace {

bool termBlockedHere() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGTERM) == 1;
}

// Each case in a thread of its own: the mask belongs to the thread.
template <typename Case>
void inFreshThread(Case run) {
    std::thread thread([&run] {
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        run();
    });
    thread.join();
}

TEST(TerminationHold, NestedHoldsReleaseOnlyAtTheOutermost) {
    inFreshThread([] {
        holdTermination();
        holdTermination();
        EXPECT_TRUE(termBlockedHere());
        releaseTermination();
        EXPECT_TRUE(termBlockedHere()) << "the outer hold still stands";
        releaseTermination();
        EXPECT_FALSE(termBlockedHere());
    });
}

TEST(TerminationHold, AReleaseKeepsABlockThatCameBefore) {
    inFreshThread([] {
        blockTermination();
        holdTermination();
        releaseTermination();
        EXPECT_TRUE(termBlockedHere()) << "a server's signal thread would miss the signal";
    });
}

}  // namespace
