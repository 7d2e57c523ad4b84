// The wake-up descriptor of the interrupt handlers: a wait that polls it
// sees a stopping signal even when the signal came before the wait began.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include "console/interrupts.h"

namespace orv {
namespace {

bool readable(int descriptor) {
    pollfd wait{descriptor, POLLIN, 0};
    return ::poll(&wait, 1, 0) == 1 && (wait.revents & POLLIN) != 0;
}

TEST(InterruptWakeupTest, ReadableOnceASignalIsRecordedUntilItIsForgotten) {
    install_interrupt_handlers();
    clear_interrupt();
    const int descriptor = interrupt_wakeup_descriptor();
    ASSERT_GE(descriptor, 0);
    EXPECT_FALSE(readable(descriptor));
    ::raise(SIGTERM);
    EXPECT_EQ(interrupt_signal(), SIGTERM);
    EXPECT_TRUE(readable(descriptor)) << "a wait that starts now would not see the signal";
    clear_interrupt();
    EXPECT_EQ(interrupt_signal(), 0);
    EXPECT_FALSE(readable(descriptor));
    // Installing again keeps the same descriptor, so a console that took it stays awake.
    install_interrupt_handlers();
    EXPECT_EQ(interrupt_wakeup_descriptor(), descriptor);
}

}  // namespace
}  // namespace orv
