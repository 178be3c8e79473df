#pragma once

// Shared by the editor tests: a processor with its window, painted into an image the
// way the host's window would show it, and a mouse to click and drag its controls.
#include "editor/PlumoraAudioProcessorEditor.h"
#include "processor/ParameterIds.h"
#include "processor/PlumoraAudioProcessor.h"
#include "support/ParameterValues.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>

namespace plumora::test
{
// Bytes that are no image format at all: the window then falls back to a flat fill,
// which makes every pixel drawn over it predictable.
inline const char brokenArtwork[] = "not a PNG, just some bytes standing in for damaged artwork";

inline std::unique_ptr<PlumoraAudioProcessorEditor> makeEditorWithBrokenArtwork (PlumoraAudioProcessor& processor)
{
    return std::make_unique<PlumoraAudioProcessorEditor> (processor, brokenArtwork, (int) sizeof (brokenArtwork));
}

// The component and its children painted into an opaque image, `scale` pixels per point.
inline juce::Image paint (juce::Component& component, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB,
                       juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale),
                       true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

// The largest difference of the three colour channels, 0 to 255.
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

// Rounding in the software renderer's blends stays within this many levels.
constexpr int blendTolerance = 3;

inline ::testing::AssertionResult looksLike (juce::Colour actual, juce::Colour expected, int tolerance = blendTolerance)
{
    if (channelDistance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel is " << actual.toDisplayString (false)
                                         << ", expected " << expected.toDisplayString (false);
}

inline juce::Colour pixelAt (const juce::Image& image, juce::Point<int> p)
{
    return image.getPixelAt (p.x, p.y);
}

// The editor's visible slider under a point, the topmost where two would overlap:
// the one a click there reaches.
inline juce::Slider& sliderAt (juce::Component& editor, juce::Point<int> p)
{
    for (int i = editor.getNumChildComponents(); --i >= 0;)
    {
        auto* child = editor.getChildComponent (i);
        if (child->isVisible() && child->getBounds().contains (p))
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
                return *slider;
    }
    throw std::runtime_error ("no slider at " + p.toString().toStdString());
}

inline float parameterValue (PlumoraAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// Left-button mouse events on one component, positions in its own coordinates.
class Mouse
{
public:
    explicit Mouse (juce::Component& target) : component (target) {}

    void press (juce::Point<float> at, int clicks = 1)
    {
        downAt = at;
        downTime = juce::Time::getCurrentTime();
        component.mouseDown (event (at, clicks, false));
    }

    void drag (juce::Point<float> to) { component.mouseDrag (event (to, 1, true)); }

    void release (juce::Point<float> at, int clicks = 1) { component.mouseUp (event (at, clicks, at != downAt)); }

    void doubleClick (juce::Point<float> at)
    {
        press (at, 1);
        release (at, 1);
        press (at, 2);
        component.mouseDoubleClick (event (at, 2, false));
        release (at, 2);
    }

private:
    juce::MouseEvent event (juce::Point<float> at, int clicks, bool dragged) const
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                 at,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY,
                                 &component,
                                 &component,
                                 juce::Time::getCurrentTime(),
                                 downAt,
                                 downTime,
                                 clicks,
                                 dragged);
    }

    juce::Component& component;
    juce::Point<float> downAt;
    juce::Time downTime;
};

// Counts the begin and end of the gestures a host records for automation.
class GestureCounter final : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    int begins = 0;
    int ends = 0;

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
};
} // namespace plumora::test
