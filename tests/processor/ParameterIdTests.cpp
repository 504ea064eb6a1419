// The processor's parameter layout and the engine's tables list the same ids: an id the engine does not
// know would be silently ignored by the engine, and its default would read as 0.
#include "engine/ParamTables.h"
#include "processor/ParameterLayout.h"
#include "processor/VexilProcessor.h"

#include <gtest/gtest.h>

TEST(ParameterIds, EverySoundParameterIsKnownToTheEngineWithTheSameDefault)
{
    VexilProcessor processor;
    int checked = 0;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        ASSERT_NE(ranged, nullptr);
        const juce::String id = ranged->getParameterID();
        if (isProcessorOnlyParameter(id))
            continue;
        ++checked;
        const float defaultValue = ranged->convertFrom0to1(ranged->getDefaultValue());
        if (const int row = paramIndexOf(id.toRawUTF8()); row >= 0)
        {
            EXPECT_EQ(defaultValue, static_cast<float>(kParamTable[row].defaultRaw)) << id;
            EXPECT_EQ(ranged->getNormalisableRange().end, 127.0f) << id;
        }
        else if (const int choice = discreteIndexOf(id.toRawUTF8()); choice >= 0)
        {
            EXPECT_EQ(defaultValue, static_cast<float>(kDiscreteTable[choice].defaultValue)) << id;
            auto* choices = dynamic_cast<juce::AudioParameterChoice*>(ranged);
            ASSERT_NE(choices, nullptr) << id;
            EXPECT_EQ(choices->choices.size(), kDiscreteTable[choice].count) << id;
        }
        else
            ADD_FAILURE() << "the engine does not know " << id;
    }
    EXPECT_EQ(checked, kContinuousParamCount + kDiscreteParamCount);
}
