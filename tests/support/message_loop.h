#pragma once
// Stepping the framework's message loop from a test: timers, asynchronous value notifications
// and asynchronous clicks are delivered only while it runs. The loop that runs for a given time
// is compiled out in this build (no modal loops), so the tests step it themselves.

#include <juce_events/juce_events.h>

#include <functional>

namespace juce {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace test_support {

// Runs the message loop until the condition holds; the one-minute bound only stops a broken
// build from hanging (a loaded machine may be slow to deliver timer ticks, which must not fail
// a test).
inline bool pumpUntil(const std::function<bool()>& condition)
{
    const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
    while (!condition() && juce::Time::getMillisecondCounter() < giveUp)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    return condition();
}

// Delivers every message already waiting (and those they post in turn), without waiting for
// timers.
inline void pumpPending()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i) {
    }
}

} // namespace test_support
