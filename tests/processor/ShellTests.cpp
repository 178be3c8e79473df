// The processor's frame as the framework sees it: layouts, tail, MIDI, programs,
// latency before preparation, and what construction leaves behind.
#include "processor/PlumoraAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// One row of the layout table: the bus arrangement offered to the processor and the answer it must
// give. The row's name becomes the test's name once spaces and punctuation are stripped, so two
// names must still differ after that.
struct LayoutCase
{
    const char* name;
    juce::AudioProcessor::BusesLayout layout;
    bool accepted;
};

// Each set becomes one bus, in the order given. An empty list makes a layout with no bus at all in
// that direction, which is not the same as a bus that is present but disabled; the table has rows
// for both.
juce::AudioProcessor::BusesLayout makeLayout (std::initializer_list<Set> ins, std::initializer_list<Set> outs)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.addArray (ins);
    l.outputBuses.addArray (outs);
    return l;
}

// Two channels that are not left and right, and one channel that is not centre.
Set centreAndLfe() { return Set::channelSetWithChannels ({ Set::centre, Set::LFE }); }
// Has as many channels as mono, so a rule that merely counted channels would let it through;
// JUCE's mono set is a single centre channel.
Set leftOnly() { return Set::channelSetWithChannels ({ Set::left }); }

std::vector<LayoutCase> layoutCases()
{
    // A set without channels. The bus that carries it still counts towards the number of buses in
    // the layout.
    const auto disabled = Set::disabled();
    return {
        { "mono to mono", makeLayout ({ Set::mono() }, { Set::mono() }), true },
        { "stereo to stereo", makeLayout ({ Set::stereo() }, { Set::stereo() }), true },
        { "mono to stereo", makeLayout ({ Set::mono() }, { Set::stereo() }), false },
        { "stereo to mono", makeLayout ({ Set::stereo() }, { Set::mono() }), false },
        { "input disabled", makeLayout ({ disabled }, { Set::stereo() }), false },
        { "output disabled", makeLayout ({ Set::stereo() }, { disabled }), false },
        { "both disabled", makeLayout ({ disabled }, { disabled }), false },
        { "no input bus", makeLayout ({}, { Set::stereo() }), false },
        { "no output bus", makeLayout ({ Set::mono() }, {}), false },
        { "no buses", makeLayout ({}, {}), false },
        { "LCR", makeLayout ({ Set::createLCR() }, { Set::createLCR() }), false },
        { "quadraphonic", makeLayout ({ Set::quadraphonic() }, { Set::quadraphonic() }), false },
        { "5.1", makeLayout ({ Set::create5point1() }, { Set::create5point1() }), false },
        { "two discrete channels", makeLayout ({ Set::discreteChannels (2) }, { Set::discreteChannels (2) }), false },
        { "one discrete channel", makeLayout ({ Set::discreteChannels (1) }, { Set::discreteChannels (1) }), false },
        { "centre and LFE", makeLayout ({ centreAndLfe() }, { centreAndLfe() }), false },
        { "left only", makeLayout ({ leftOnly() }, { leftOnly() }), false },
    };
}

class LayoutRule : public ::testing::TestWithParam<LayoutCase>
{};

TEST_P (LayoutRule, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    PlumoraAudioProcessor processor;
    // JUCE first compares the layout's number of buses with the processor's own and answers false
    // when they differ, so the rows that lack a bus are settled there. The remaining rows reach
    // the processor's isBusesLayoutSupported.
    EXPECT_EQ (processor.checkBusesLayoutSupported (GetParam().layout), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P (Layouts, LayoutRule, ::testing::ValuesIn (layoutCases()),
                          [] (const auto& testInfo) {
    // GoogleTest wants these names unique and made of letters, digits or underscores: "5.1" turns
    // into "51" and "mono to mono" into "monotomono".
    return juce::String (testInfo.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
});

TEST (ProcessorShell, AnswersWhatAHostAsksBeforePreparation)
{
    PlumoraAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Plumora");
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST (ProcessorShell, TailIsATenthOfASecondAtEveryRate)
{
    PlumoraAudioProcessor processor;
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // Stores the rate and block size without preparing the processor. A tail held as a fixed
        // number of samples would fail here, since 0.1 s is 2205 samples at 22050 Hz but 19200 at
        // 192000 Hz.
        processor.setRateAndBufferSizeDetails (rate, 512);
        EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.1) << rate;
    }
}

TEST (ProcessorShell, ProgramEntriesIgnoreAnyIndex)
{
    PlumoraAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // With one program, 0 is the one valid index. The others lie outside on both sides, up to the
    // int limits, where arithmetic on the index could overflow.
    for (const int index : { std::numeric_limits<int>::min(), -1, 0, 1, 2, 127, std::numeric_limits<int>::max() })
    {
        processor.setCurrentProgram (index);
        processor.changeProgramName (index, "renamed");
        EXPECT_EQ (processor.getCurrentProgram(), 0) << index;
        EXPECT_TRUE (processor.getProgramName (index).isEmpty()) << index;
    }
}

TEST (ProcessorShell, ConstructsStereoBusesNamedInputAndOutput)
{
    PlumoraAudioProcessor processor;
    // Fatal checks, because the loop below dereferences bus 0 of each direction without testing
    // the pointer.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    for (const bool isInput : { true, false })
    {
        const auto* bus = processor.getBus (isInput, 0);
        EXPECT_EQ (bus->getName(), isInput ? "Input" : "Output");
        EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (bus->isEnabledByDefault());
        EXPECT_TRUE (bus->isEnabled());
    }
}

TEST (ProcessorShell, ContainerIsBuiltAfterTheBusesWithTheStateType)
{
    PlumoraAudioProcessor processor;
    EXPECT_EQ (processor.apvts.state.getType().toString(), "PLUMORA_CLOUD_110_STATE");
    EXPECT_EQ (processor.apvts.undoManager, nullptr);
    EXPECT_EQ (&processor.apvts.processor, &processor);
    // The container registers its parameters with the processor in layout order.
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 4);
    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ (params[i]->getParameterIndex(), i);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
}

TEST (ProcessorShell, EditorsAreIndependentAndLeaveTheProcessorAlone)
{
    PlumoraAudioProcessor processor;
    // Moves one parameter first, so an editor that reset values when opening or closing would show
    // up in the final comparison.
    processor.getParameters()[1]->setValueNotifyingHost (0.25f);
    const auto before = [&] {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());
        return values;
    }();

    // createEditor hands over a raw pointer that the caller must delete, hence the unique_ptr.
    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first.get(), second.get());
    EXPECT_EQ (first->getWidth(), 507);
    EXPECT_EQ (first->getHeight(), 380);
    // The first editor goes while the second is still open; the second must not rely on anything
    // the first one owned.
    first.reset();
    EXPECT_EQ (second->getWidth(), 507);
    second.reset();

    std::vector<float> after;
    for (auto* p : processor.getParameters())
        after.push_back (p->getValue());
    // An exact comparison of floats: nothing may write to the parameters here, so not even a
    // rounding difference is allowed.
    EXPECT_EQ (after, before);
}

TEST (ProcessorShell, FactoryMakesAPlumoraProcessor)
{
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    ASSERT_NE (dynamic_cast<PlumoraAudioProcessor*> (made.get()), nullptr);
    EXPECT_EQ (made->getName(), "Plumora");
}
} // namespace
