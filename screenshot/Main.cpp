// Renders the Plumora window at chosen parameter values into a PNG file:
//
//   plumora-screenshot [--detune 1..5] [--warmth 0..100] [--mix 0..100]
//                      [--output -24..12] [--scale 1|2|...] [--out file.png]
//
// The window is painted straight into an image in this process, so it runs on a
// machine with no display. Parameters not given keep their defaults.
#include "editor/PlumoraAudioProcessorEditor.h"
#include "processor/ParameterIds.h"
#include "processor/PlumoraAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>

namespace
{
constexpr float maxScale = 8.0f;

struct Options
{
    juce::StringPairArray values; // parameter ID -> value in the parameter's own unit
    float scale = 1.0f;
    juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile ("plumora.png");
};

void printUsage()
{
    std::cerr << "usage: plumora-screenshot [--detune N] [--warmth N] [--mix N] [--output N]"
                 " [--scale N] [--out file.png]\n";
}

bool parse (const juce::StringArray& args, Options& options)
{
    namespace ids = plumora::ParameterIds;
    const juce::StringArray parameterIds { ids::detune, ids::warmth, ids::mix, ids::output };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& flag = args[i];

        if (! flag.startsWith ("--") || i + 1 >= args.size())
            return false;

        const auto name = flag.substring (2);
        const auto value = args[++i];

        if (parameterIds.contains (name))
        {
            if (! value.containsOnly ("-+.0123456789"))
                return false;
            options.values.set (name, value);
        }
        else if (name == "scale")
        {
            options.scale = value.getFloatValue();
            if (options.scale <= 0.0f || options.scale > maxScale)
                return false;
        }
        else if (name == "out")
        {
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else
        {
            return false;
        }
    }

    return true;
}

int run (const Options& options)
{
    PlumoraAudioProcessor processor;

    for (const auto& id : options.values.getAllKeys())
    {
        auto* parameter = processor.apvts.getParameter (id);
        const auto value = options.values[id].getFloatValue();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        std::cout << id << " = " << parameter->getCurrentValueAsText() << '\n';
    }

    // The editor the host would get, painted the way its window would be painted.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, options.scale);

    options.output.deleteFile();
    juce::FileOutputStream stream (options.output);

    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
    {
        std::cerr << "could not write " << options.output.getFullPathName() << '\n';
        return 1;
    }

    std::cout << "wrote " << options.output.getFullPathName() << " (" << image.getWidth() << " x "
              << image.getHeight() << ")\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    Options options;
    if (! parse (args, options))
    {
        printUsage();
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    return run (options);
}
