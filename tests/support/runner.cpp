// The test runner: starts JUCE's message system for the whole run and turns every JUCE
// assertion failure into a failure of the test that triggered it.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace {

class AssertionToFailureLogger : public juce::Logger {
    void logMessage(const juce::String& message) override
    {
        std::cerr << message << std::endl;
        if (message.startsWith("JUCE Assertion failure"))
            ADD_FAILURE() << message;
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    AssertionToFailureLogger logger;
    juce::Logger::setCurrentLogger(&logger);
    const int result = RUN_ALL_TESTS();
    juce::Logger::setCurrentLogger(nullptr);
    return result;
}
