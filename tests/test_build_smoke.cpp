/*
 * Constructs the processor directly and checks the name it reports is QX_Tarnova.
 */
#include "PluginProcessor.h"
#include <gtest/gtest.h>
TEST(Smoke, ProcessorConstructs) { AudioPluginAudioProcessor p; EXPECT_EQ(p.getName(), "QX_Tarnova"); }
