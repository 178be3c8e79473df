#include "ArtworkPainter.h"

#include "ArtworkLayout.h"
#include "PaperNoise.h"

#include <algorithm>
#include <array>
#include <vector>

namespace plumora::artwork
{
namespace
{
//==============================================================================
// Palette. The controls drawn over the card are dark brown, tan and teal, so the papers
// stay light and warm: cream card, butter-yellow cloud, rose trunk, plum letters, and a
// mint hill that echoes the teal thumbs.
const juce::Colour cardColour { 0xffecdec0 };
const juce::Colour kraftColour { 0xffd9c096 };
const juce::Colour fibreLightColour { 0xfffffaf0 };
const juce::Colour fibreDarkColour { 0xff8a6a45 };
const juce::Colour shadowColour { 0xff3a2416 };
const juce::Colour cloudColour { 0xfffae28c };
const juce::Colour cloudBackColour { 0xfff0b44e };
const juce::Colour trunkColour { 0xffee93a5 };
const juce::Colour trunkBackColour { 0xffd46a86 };
const juce::Colour logoColour { 0xff773455 };
const juce::Colour logoBackingColour { 0xfffbf4e4 };
const juce::Colour hillColour { 0xffb5d3b4 };
const juce::Colour hillBackColour { 0xff93bfa4 };
const juce::Colour smallCloudColour { 0xfffaf1d8 };

constexpr float canvasW = (float) canvasWidth;
constexpr float canvasH = (float) canvasHeight;
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float halfPi = juce::MathConstants<float>::halfPi;

// Light falls from the upper left, as on a desk under a lamp.
constexpr float lightX = -0.6f;
constexpr float lightY = -0.8f;

//==============================================================================
/** A lookup of one float per artwork pixel. */
struct PixelField
{
    PixelField() : values ((size_t) (canvasWidth * canvasHeight), 0.0f) {}

    float& at (int x, int y)       { return values[(size_t) (y * canvasWidth + x)]; }
    float at (int x, int y) const  { return values[(size_t) (y * canvasWidth + x)]; }

    std::vector<float> values;
};

template <typename PixelFunction>
void forEachPixel (juce::Image& image, PixelFunction&& function)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            function (x, y, *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y)));
}

juce::uint8 toChannel (float value)
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (value));
}

void scalePixel (juce::PixelARGB& pixel, float factor)
{
    pixel.setARGB (pixel.getAlpha(),
                   toChannel ((float) pixel.getRed() * factor),
                   toChannel ((float) pixel.getGreen() * factor),
                   toChannel ((float) pixel.getBlue() * factor));
}

float smoothStep (float edge0, float edge1, float x)
{
    const auto t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

//==============================================================================
// Where controls sit the card must stay plain, so creases and mottle fade out there.
struct CalmZone
{
    juce::Rectangle<float> area;
    float texture; // how much crumple survives inside, 0..1
};

constexpr float knobZoneTexture = 0.08f;
constexpr float paperZoneTexture = 0.3f;
constexpr float calmMargin = 14.0f;
constexpr float calmFade = 60.0f;

std::array<CalmZone, 6> makeCalmZones()
{
    return { { { mixKnobRegion.toFloat(), knobZoneTexture },
               { dryWetPlateRegion.toFloat(), knobZoneTexture },
               { outputKnobRegion.toFloat(), knobZoneTexture },
               { outputPlateRegion.toFloat(), knobZoneTexture },
               { warmthSliderRegion.toFloat(), paperZoneTexture },
               { detuneSliderRegion.toFloat(), paperZoneTexture } } };
}

PixelField makeTextureMask()
{
    const auto zones = makeCalmZones();
    PixelField mask;

    for (int y = 0; y < canvasHeight; ++y)
    {
        for (int x = 0; x < canvasWidth; ++x)
        {
            const auto px = (float) x + 0.5f;
            const auto py = (float) y + 0.5f;
            auto texture = 1.0f;

            for (const auto& zone : zones)
            {
                const auto dx = std::max ({ zone.area.getX() - px, 0.0f, px - zone.area.getRight() });
                const auto dy = std::max ({ zone.area.getY() - py, 0.0f, py - zone.area.getBottom() });
                const auto away = smoothStep (calmMargin, calmMargin + calmFade, std::hypot (dx, dy));
                texture = std::min (texture, zone.texture + (1.0f - zone.texture) * away);
            }

            mask.at (x, y) = texture;
        }
    }

    return mask;
}

//==============================================================================
// The bare card: cream paper clouded with darker kraft.
constexpr float mottleScale = 240.0f;
constexpr float mottleBase = 0.16f;
constexpr float mottleDepth = 0.7f;

void paintCard (juce::Image& canvas, const PixelField& textureMask)
{
    forEachPixel (canvas, [&] (int x, int y, juce::PixelARGB& pixel)
    {
        const auto mottle = noise::fractal ((float) x / mottleScale, (float) y / mottleScale, 11u, 5) - 0.5f;
        const auto amount = juce::jlimit (0.0f, 1.0f, mottleBase + mottle * mottleDepth * textureMask.at (x, y));
        pixel.set (cardColour.interpolatedWith (kraftColour, amount).getPixelARGB());
    });
}

//==============================================================================
// Paper fibres: short curved hairs, some paler and some darker than the sheet.
struct FibreStyle
{
    int count;
    float lightAlpha;
    float darkAlpha;
};

void drawFibres (juce::Graphics& g, juce::Rectangle<float> area, const FibreStyle& style,
                 const PixelField& textureMask, PaperRandom& random)
{
    for (int i = 0; i < style.count; ++i)
    {
        const auto start = juce::Point<float> (random.range (area.getX(), area.getRight()),
                                               random.range (area.getY(), area.getBottom()));
        const auto angle = random.range (0.0f, 2.0f * pi);
        const auto length = random.range (6.0f, 34.0f);
        const auto bend = random.range (-0.45f, 0.45f) * length;
        const auto direction = juce::Point<float> (std::cos (angle), std::sin (angle));
        const auto normal = juce::Point<float> (-direction.y, direction.x);
        const auto end = start + direction * length;
        const auto control = start + direction * (0.5f * length) + normal * bend;

        juce::Path fibre;
        fibre.startNewSubPath (start);
        fibre.quadraticTo (control, end);

        const auto isLight = random.chance (0.6f);
        const auto thickness = random.range (0.6f, 1.5f);
        const auto strength = random.range (0.4f, 1.0f);
        const auto sx = juce::jlimit (0, canvasWidth - 1, (int) start.x);
        const auto sy = juce::jlimit (0, canvasHeight - 1, (int) start.y);
        const auto alpha = strength * textureMask.at (sx, sy) * (isLight ? style.lightAlpha : style.darkAlpha);

        g.setColour ((isLight ? fibreLightColour : fibreDarkColour).withAlpha (alpha));
        g.strokePath (fibre, juce::PathStrokeType (thickness, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
    }
}

constexpr FibreStyle cardFibres { 5200, 0.22f, 0.10f };
constexpr float pieceFibresPerPixel = 0.0022f;
constexpr FibreStyle paleFibres { 0, 0.26f, 0.08f };
// Pale hairs stand out on dark paper, so the plum letters get few and faint ones.
constexpr FibreStyle darkPaperFibres { 0, 0.07f, 0.10f };

//==============================================================================
// A cut paper shape glued onto what lies below: a soft cast shadow, a tight contact
// shadow, and a cut edge that catches the light on its upper-left side.
constexpr float castShadowAlpha = 0.24f;
constexpr float castShadowBlur = 15.0f;
constexpr juce::Point<float> castShadowOffset { 6.0f, 9.0f };
constexpr float contactShadowAlpha = 0.30f;
constexpr int contactShadowBlur = 3;
constexpr float litEdgeWidth = 1.3f;
constexpr float shadedEdgeWidth = 1.2f;

void drawShadowUnder (juce::Graphics& g, const juce::Path& shape, float lift)
{
    const auto castBlur = juce::jmax (2, juce::roundToInt (castShadowBlur * lift));
    const auto castOffset = (castShadowOffset * lift).roundToInt();
    juce::DropShadow (shadowColour.withAlpha (castShadowAlpha), castBlur, castOffset).drawForPath (g, shape);
    juce::DropShadow (shadowColour.withAlpha (contactShadowAlpha), contactShadowBlur, { 1, 1 }).drawForPath (g, shape);
}

void drawPaperBody (juce::Graphics& g, const juce::Path& shape, juce::Colour paper)
{
    const auto bounds = shape.getBounds();
    const auto litShift = juce::AffineTransform::translation (litEdgeWidth, litEdgeWidth);
    const auto shadedShift = juce::AffineTransform::translation (-shadedEdgeWidth, -shadedEdgeWidth);

    g.setColour (paper.brighter (0.3f).withMultipliedSaturation (0.8f));
    g.fillPath (shape);

    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (shape);
    g.setColour (paper.darker (0.35f));
    g.fillPath (shape, litShift);

    g.reduceClipRegion (shape, litShift);
    g.setGradientFill (juce::ColourGradient (paper.brighter (0.05f), bounds.getTopLeft(),
                                             paper.darker (0.05f), bounds.getBottomRight(), false));
    g.fillPath (shape, shadedShift);
}

void drawPaperFibres (juce::Graphics& g, const juce::Path& shape, FibreStyle style,
                      const PixelField& textureMask, PaperRandom& random)
{
    const auto bounds = shape.getBounds();
    style.count = juce::roundToInt (bounds.getWidth() * bounds.getHeight() * pieceFibresPerPixel);

    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (shape);
    drawFibres (g, bounds, style, textureMask, random);
}

struct Paper
{
    juce::Colour colour;
    float lift;        // height above what lies below: scales the cast shadow
    FibreStyle fibres;
};

void drawPaperPiece (juce::Graphics& g, const juce::Path& shape, const Paper& paper,
                     const PixelField& textureMask, PaperRandom& random)
{
    drawShadowUnder (g, shape, paper.lift);
    drawPaperBody (g, shape, paper.colour);
    drawPaperFibres (g, shape, paper.fibres, textureMask, random);
}

//==============================================================================
// The cloud: a flat-bottomed puff around the warmth control, with a deeper yellow sheet
// behind it that shows as a rim along the top.
constexpr juce::Point<float> cloudCentre { 724.0f, 460.0f };
constexpr float cloudBackScale = 1.03f;
constexpr float cloudBackTurn = -0.035f; // radians: the back sheet sits a little askew
constexpr juce::Point<float> cloudBackOffset { -6.0f, -11.0f };

juce::Path makeCloudPath()
{
    struct Puff { float x, y, radius; };
    constexpr std::array puffs { Puff { 724.0f, 440.0f, 165.0f },
                                 Puff { 585.0f, 470.0f, 105.0f },
                                 Puff { 865.0f, 465.0f, 110.0f },
                                 Puff { 522.0f, 562.0f, 88.0f },
                                 Puff { 928.0f, 560.0f, 90.0f },
                                 Puff { 640.0f, 352.0f, 84.0f },
                                 Puff { 815.0f, 356.0f, 86.0f } };

    juce::Path cloud;

    for (const auto& puff : puffs)
        cloud.addEllipse (puff.x - puff.radius, puff.y - puff.radius, 2.0f * puff.radius, 2.0f * puff.radius);

    // The flat underside the trunk grows from.
    cloud.addRoundedRectangle (520.0f, 470.0f, 410.0f, 182.0f, 60.0f);
    return cloud;
}

//==============================================================================
// The trunk: a hand-cut strip a little wider than the detune control, flaring into roots
// just above the card's bottom edge. Its top hides behind the cloud.
constexpr float trunkBackStretch = 1.06f;
constexpr float trunkBackShift = -6.0f;

juce::Path makeTrunkPath()
{
    juce::Path trunk;
    trunk.startNewSubPath (602.0f, 585.0f);
    trunk.cubicTo (596.0f, 700.0f, 610.0f, 830.0f, 604.0f, 920.0f);
    trunk.cubicTo (600.0f, 985.0f, 572.0f, 1030.0f, 516.0f, 1064.0f);   // left root
    trunk.cubicTo (560.0f, 1066.0f, 600.0f, 1060.0f, 640.0f, 1058.0f);
    trunk.cubicTo (680.0f, 1056.0f, 700.0f, 1066.0f, 724.0f, 1066.0f);
    trunk.cubicTo (748.0f, 1066.0f, 770.0f, 1056.0f, 808.0f, 1058.0f);
    trunk.cubicTo (852.0f, 1060.0f, 890.0f, 1066.0f, 934.0f, 1062.0f);  // right root
    trunk.cubicTo (876.0f, 1032.0f, 846.0f, 985.0f, 842.0f, 920.0f);
    trunk.cubicTo (836.0f, 830.0f, 850.0f, 700.0f, 846.0f, 585.0f);
    trunk.closeSubPath();
    return trunk;
}

// Two short branches poke out of the trunk's sides, below the cloud and beside the detune
// control, each with a pair of leaves.
struct Branch
{
    juce::Point<float> base;   // hidden under the trunk
    juce::Point<float> tip;
    float bend;                // sideways bow of the branch, in artwork pixels
};

constexpr float branchWidth = 17.0f;
constexpr float branchLeafLength = 54.0f;
constexpr float branchLeafWidth = 25.0f;

constexpr std::array<Branch, 2> branches { { { { 626.0f, 812.0f }, { 532.0f, 748.0f }, -14.0f },
                                             { { 822.0f, 900.0f }, { 914.0f, 842.0f }, 12.0f } } };

juce::Path makeBranchPath (const Branch& branch)
{
    const auto middle = (branch.base + branch.tip) * 0.5f;
    const auto along = branch.tip - branch.base;
    const auto normal = juce::Point<float> (-along.y, along.x) / along.getDistanceFromOrigin();

    juce::Path centreLine;
    centreLine.startNewSubPath (branch.base);
    centreLine.quadraticTo (middle + normal * branch.bend, branch.tip);

    juce::Path outline;
    juce::PathStrokeType (branchWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, centreLine);
    return outline;
}

juce::Path makeBranchLeavesPath (const Branch& branch)
{
    const auto along = branch.tip - branch.base;
    const auto heading = std::atan2 (along.y, along.x);
    juce::Path leaves;

    for (const auto spread : { -0.85f, 0.6f })
    {
        juce::Path leaf;
        leaf.addEllipse (0.0f, -0.5f * branchLeafWidth, branchLeafLength, branchLeafWidth);
        leaf.applyTransform (juce::AffineTransform::rotation (heading + spread).translated (branch.tip));
        leaves.addPath (leaf);
    }

    return leaves;
}

//==============================================================================
// Scenery around the tree, kept clear of every control: a low mint hill the trunk
// stands on, and two small pale clouds drifting at the sides.
juce::Path makeHillPath (float crestY, float swing, float phase)
{
    juce::Path hill;
    constexpr int segments = 6;
    constexpr float overhang = 40.0f;
    const auto step = (canvasW + 2.0f * overhang) / (float) segments;

    auto crest = [&] (int i)
    {
        return crestY + swing * std::sin (phase + 1.7f * (float) i);
    };

    hill.startNewSubPath (-overhang, canvasH + overhang);
    hill.lineTo (-overhang, crest (0));

    for (int i = 0; i < segments; ++i)
    {
        const auto x0 = -overhang + step * (float) i;
        hill.cubicTo (x0 + 0.4f * step, crest (i), x0 + 0.6f * step, crest (i + 1), x0 + step, crest (i + 1));
    }

    hill.lineTo (canvasW + overhang, canvasH + overhang);
    hill.closeSubPath();
    return hill;
}

// A paper daisy on the hill: a curved stem and a ring of round petals.
struct Flower
{
    juce::Point<float> head;
    float petalRadius;
    float stemBend;     // sideways sway of the stem, in artwork pixels
    bool pink;
};

constexpr int petalsPerFlower = 5;
constexpr float stemLength = 52.0f;
constexpr float stemWidth = 5.5f;
constexpr float leafLength = 30.0f;
constexpr float leafWidth = 12.0f;

constexpr std::array<Flower, 4> flowers { { { { 150.0f, 1000.0f }, 15.0f, -8.0f, true },
                                            { { 320.0f, 1018.0f }, 12.5f, 6.0f, false },
                                            { { 1116.0f, 1012.0f }, 13.0f, -6.0f, false },
                                            { { 1296.0f, 994.0f }, 16.0f, 8.0f, true } } };

juce::Path makeStemPath (const Flower& flower)
{
    juce::Path stem;
    stem.startNewSubPath (flower.head);
    stem.quadraticTo (flower.head.translated (flower.stemBend, 0.5f * stemLength),
                      flower.head.translated (0.0f, stemLength));
    juce::Path outline;
    juce::PathStrokeType (stemWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, stem);

    // One leaf, on the side the stem sways away from.
    const auto side = flower.stemBend < 0.0f ? 1.0f : -1.0f;
    const auto base = flower.head.translated (0.4f * flower.stemBend, 0.62f * stemLength);
    juce::Path leaf;
    leaf.addEllipse (0.0f, -0.5f * leafWidth, leafLength, leafWidth);
    leaf.applyTransform (juce::AffineTransform::rotation (side > 0.0f ? -0.6f : pi + 0.6f).translated (base));
    outline.addPath (leaf);
    return outline;
}

juce::Path makePetalsPath (const Flower& flower)
{
    juce::Path petals;

    for (int i = 0; i < petalsPerFlower; ++i)
    {
        const auto angle = 2.0f * pi * (float) i / (float) petalsPerFlower;
        const auto centre = flower.head + juce::Point<float> (std::sin (angle), -std::cos (angle)) * (0.95f * flower.petalRadius);
        petals.addEllipse (centre.x - flower.petalRadius, centre.y - flower.petalRadius,
                           2.0f * flower.petalRadius, 2.0f * flower.petalRadius);
    }

    return petals;
}

juce::Path makeFlowerHeartPath (const Flower& flower)
{
    juce::Path heart;
    const auto r = 0.6f * flower.petalRadius;
    heart.addEllipse (flower.head.x - r, flower.head.y - r, 2.0f * r, 2.0f * r);
    return heart;
}

juce::Path makeSmallCloudPath (juce::Point<float> centre, float size)
{
    struct Puff { float x, y, radius; };
    constexpr std::array puffs { Puff { 0.0f, -0.18f, 0.42f },
                                 Puff { -0.48f, 0.05f, 0.3f },
                                 Puff { 0.5f, 0.04f, 0.32f },
                                 Puff { -0.2f, -0.02f, 0.36f } };
    juce::Path cloud;

    for (const auto& puff : puffs)
    {
        const auto r = puff.radius * size;
        cloud.addEllipse (centre.x + puff.x * size - r, centre.y + puff.y * size - r, 2.0f * r, 2.0f * r);
    }

    cloud.addRoundedRectangle (centre.x - 0.78f * size, centre.y - 0.05f * size, 1.56f * size, 0.3f * size, 0.15f * size);
    return cloud;
}

//==============================================================================
// The logo: "Plumora" in round-ended strokes, like letters cut from card with scissors
// and glued on one by one, on a pale backing sheet cut around the whole word.
// Letters are drawn in units: the x-height is 100, the ascender 140, baseline at 0.
constexpr float letterStroke = 34.0f;
constexpr float backingBorder = 12.0f;
constexpr float letterGap = 12.0f;
constexpr float logoWidth = 880.0f;
constexpr float logoBaseline = 214.0f;
constexpr float logoCentreX = 724.5f;

struct Letter
{
    juce::Path strokes; // centre lines, in letter units
    float width;
    float tiltDegrees;  // each piece was glued on by hand, a little askew
    float lift;         // vertical nudge, in artwork pixels
};

juce::Path letterP()
{
    juce::Path p;
    p.startNewSubPath (17.0f, -17.0f);
    p.lineTo (17.0f, -123.0f);
    p.lineTo (47.0f, -123.0f);
    p.addCentredArc (47.0f, -90.0f, 33.0f, 33.0f, 0.0f, 0.0f, pi);
    p.lineTo (17.0f, -57.0f);
    return p;
}

juce::Path letterL()
{
    juce::Path p;
    p.startNewSubPath (17.0f, -123.0f);
    p.lineTo (17.0f, -42.0f);
    p.addCentredArc (42.0f, -42.0f, 25.0f, 25.0f, 0.0f, 1.5f * pi, pi);
    p.lineTo (50.0f, -17.0f);
    return p;
}

juce::Path letterU()
{
    juce::Path p;
    p.startNewSubPath (17.0f, -83.0f);
    p.lineTo (17.0f, -50.0f);
    p.addCentredArc (50.0f, -50.0f, 33.0f, 33.0f, 0.0f, 1.5f * pi, halfPi);
    p.lineTo (83.0f, -83.0f);
    p.startNewSubPath (83.0f, -83.0f);
    p.lineTo (83.0f, -17.0f);
    return p;
}

juce::Path letterM()
{
    juce::Path p;
    p.startNewSubPath (17.0f, -17.0f);
    p.lineTo (17.0f, -83.0f);

    for (const auto left : { 17.0f, 75.0f })
    {
        p.startNewSubPath (left, -54.0f);
        p.addCentredArc (left + 29.0f, -54.0f, 29.0f, 29.0f, 0.0f, 1.5f * pi, 2.5f * pi);
        p.lineTo (left + 58.0f, -17.0f);
    }

    return p;
}

juce::Path letterO()
{
    juce::Path p;
    p.addEllipse (17.0f, -83.0f, 66.0f, 66.0f);
    return p;
}

juce::Path letterR()
{
    juce::Path p;
    p.startNewSubPath (17.0f, -17.0f);
    p.lineTo (17.0f, -83.0f);
    p.startNewSubPath (17.0f, -50.0f);
    p.addCentredArc (50.0f, -50.0f, 33.0f, 33.0f, 0.0f, 1.5f * pi, 2.0f * pi);
    p.lineTo (62.0f, -83.0f);
    return p;
}

juce::Path letterA()
{
    auto p = letterO();
    p.startNewSubPath (83.0f, -83.0f);
    p.lineTo (83.0f, -17.0f);
    return p;
}

std::vector<Letter> makeLetters()
{
    return { { letterP(), 97.0f, -3.0f, 0.0f },
             { letterL(), 67.0f, 2.0f, -4.0f },
             { letterU(), 100.0f, -1.5f, 3.0f },
             { letterM(), 150.0f, 1.0f, -2.0f },
             { letterO(), 100.0f, -2.5f, 4.0f },
             { letterR(), 79.0f, 2.5f, -3.0f },
             { letterA(), 100.0f, -1.0f, 2.0f } };
}

/** Each letter's centre lines placed on the canvas. */
std::vector<juce::Path> placeLetters (float& scale)
{
    const auto letters = makeLetters();
    auto totalUnits = letterGap * (float) (letters.size() - 1);

    for (const auto& letter : letters)
        totalUnits += letter.width;

    scale = logoWidth / totalUnits;
    auto penX = logoCentreX - 0.5f * logoWidth;
    std::vector<juce::Path> placed;

    for (const auto& letter : letters)
    {
        const auto centre = juce::Point<float> (0.5f * letter.width, -60.0f) * scale;
        const auto transform = juce::AffineTransform::scale (scale)
                                   .rotated (juce::degreesToRadians (letter.tiltDegrees), centre.x, centre.y)
                                   .translated (penX, logoBaseline + letter.lift);
        auto path = letter.strokes;
        path.applyTransform (transform);
        placed.push_back (std::move (path));
        penX += (letter.width + letterGap) * scale;
    }

    return placed;
}

juce::Path strokeOutline (const juce::Path& centreLines, float width)
{
    juce::Path outline;
    juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, centreLines);
    return outline;
}

const Paper logoBackingPaper { logoBackingColour, 0.8f, paleFibres };
const Paper logoPaper { logoColour, 0.55f, darkPaperFibres };
const Paper trunkBackPaper { trunkBackColour, 0.7f, paleFibres };
const Paper trunkPaper { trunkColour, 0.3f, paleFibres };
const Paper cloudBackPaper { cloudBackColour, 1.0f, paleFibres };
const Paper cloudPaper { cloudColour, 0.45f, paleFibres };
const Paper hillBackPaper { hillBackColour, 0.5f, paleFibres };
const Paper hillPaper { hillColour, 0.6f, paleFibres };
const Paper smallCloudPaper { smallCloudColour, 0.7f, paleFibres };
const Paper stemPaper { hillBackColour.darker (0.25f), 0.35f, paleFibres };
const Paper pinkPetalPaper { trunkColour, 0.45f, paleFibres };
const Paper yellowPetalPaper { cloudColour, 0.45f, paleFibres };
const Paper leafPaper { hillBackColour, 0.5f, paleFibres };
const Paper flowerHeartPaper { cloudBackColour, 0.25f, paleFibres };

void drawLogo (juce::Graphics& g, const PixelField& textureMask, PaperRandom& random)
{
    auto scale = 1.0f;
    const auto letters = placeLetters (scale);

    juce::Path allStrokes;

    for (const auto& letter : letters)
        allStrokes.addPath (letter);

    drawPaperPiece (g, strokeOutline (allStrokes, (letterStroke + 2.0f * backingBorder) * scale),
                    logoBackingPaper, textureMask, random);

    for (const auto& letter : letters)
        drawPaperPiece (g, strokeOutline (letter, letterStroke * scale), logoPaper, textureMask, random);
}

void drawScenery (juce::Graphics& g, const PixelField& textureMask, PaperRandom& random)
{
    drawPaperPiece (g, makeHillPath (984.0f, 22.0f, 0.6f), hillBackPaper, textureMask, random);
    drawPaperPiece (g, makeHillPath (1024.0f, 14.0f, 2.4f), hillPaper, textureMask, random);

    for (const auto& flower : flowers)
    {
        drawPaperPiece (g, makeStemPath (flower), stemPaper, textureMask, random);
        drawPaperPiece (g, makePetalsPath (flower), flower.pink ? pinkPetalPaper : yellowPetalPaper, textureMask, random);
        drawPaperPiece (g, makeFlowerHeartPath (flower), flowerHeartPaper, textureMask, random);
    }

    drawPaperPiece (g, makeSmallCloudPath ({ 215.0f, 500.0f }, 120.0f), smallCloudPaper, textureMask, random);
    drawPaperPiece (g, makeSmallCloudPath ({ 1225.0f, 640.0f }, 105.0f), smallCloudPaper, textureMask, random);
}

// The tree: branches, trunk, then the two cloud sheets over the trunk's top.
void drawTree (juce::Graphics& g, const PixelField& textureMask, PaperRandom& random)
{
    for (const auto& branch : branches)
    {
        drawPaperPiece (g, makeBranchLeavesPath (branch), leafPaper, textureMask, random);
        drawPaperPiece (g, makeBranchPath (branch), trunkBackPaper, textureMask, random);
    }

    const auto trunk = makeTrunkPath();
    auto trunkBack = trunk;
    trunkBack.applyTransform (juce::AffineTransform::scale (trunkBackStretch, 1.0f, cloudCentre.x, 0.0f)
                                  .translated (trunkBackShift, 0.0f));
    drawPaperPiece (g, trunkBack, trunkBackPaper, textureMask, random);
    drawPaperPiece (g, trunk, trunkPaper, textureMask, random);

    const auto cloud = makeCloudPath();
    auto cloudBack = cloud;
    cloudBack.applyTransform (juce::AffineTransform::scale (cloudBackScale, cloudBackScale, cloudCentre.x, cloudCentre.y)
                                  .rotated (cloudBackTurn, cloudCentre.x, cloudCentre.y)
                                  .translated (cloudBackOffset));
    drawPaperPiece (g, cloudBack, cloudBackPaper, textureMask, random);
    drawPaperPiece (g, cloud, cloudPaper, textureMask, random);
}

//==============================================================================
// Crumpling: the sheet was balled up and smoothed out again. Each crease is a ridge or a
// valley whose two flanks tilt towards or away from the light; a gentle swell and a fine
// crinkle sit on top.
struct Crease
{
    juce::Point<float> centre;
    juce::Point<float> direction; // unit vector along the crease
    float halfLength;
    float reach;                  // how far the tilted flanks extend to each side
    float slope;                  // flank steepness, signed: ridge or valley
};

// Creases run in chains of short straight folds that change direction at each bend, as
// they do on a sheet that has been balled up.
constexpr int creaseChains = 46;
constexpr int shortestChain = 2;
constexpr int longestChain = 6;
constexpr float creaseSharpness = 1.2f;
constexpr float foldEnds = 0.3f;        // how softly a fold fades out beyond its ends, as a share of its half length
constexpr float swellScale = 320.0f;
constexpr float swellHeight = 14.0f;
constexpr float crinkleScale = 26.0f;
constexpr float crinkleHeight = 0.45f;

std::vector<Crease> makeCreases (PaperRandom& random)
{
    std::vector<Crease> creases;

    for (int chain = 0; chain < creaseChains; ++chain)
    {
        auto point = juce::Point<float> (random.range (-60.0f, canvasW + 60.0f), random.range (-60.0f, canvasH + 60.0f));
        auto angle = random.range (0.0f, 2.0f * pi);
        const auto sign = random.chance (0.5f) ? 1.0f : -1.0f;
        const auto folds = shortestChain + (int) (random.nextFloat() * (float) (longestChain - shortestChain + 1));

        for (int fold = 0; fold < folds; ++fold)
        {
            angle += random.range (-0.8f, 0.8f);
            const auto length = random.range (80.0f, 260.0f);
            const auto direction = juce::Point<float> (std::cos (angle), std::sin (angle));

            Crease crease;
            crease.centre = point + direction * (0.5f * length);
            crease.direction = direction;
            crease.halfLength = 0.5f * length;
            crease.reach = random.range (30.0f, 150.0f);
            crease.slope = sign * random.range (0.016f, 0.042f);
            creases.push_back (crease);

            point += direction * length;
        }
    }

    return creases;
}

void addCrease (PixelField& heights, const Crease& crease)
{
    const auto extent = crease.halfLength * (1.0f + foldEnds) + crease.reach;
    const auto left = juce::jmax (0, (int) (crease.centre.x - extent));
    const auto right = juce::jmin (canvasWidth, (int) (crease.centre.x + extent) + 1);
    const auto top = juce::jmax (0, (int) (crease.centre.y - extent));
    const auto bottom = juce::jmin (canvasHeight, (int) (crease.centre.y + extent) + 1);

    for (int y = top; y < bottom; ++y)
    {
        for (int x = left; x < right; ++x)
        {
            const auto offset = juce::Point<float> ((float) x, (float) y) - crease.centre;
            const auto along = std::abs (offset.x * crease.direction.x + offset.y * crease.direction.y);
            const auto across = offset.y * crease.direction.x - offset.x * crease.direction.y;

            if (std::abs (across) >= crease.reach)
                continue;

            const auto distance = std::sqrt (across * across + creaseSharpness * creaseSharpness) - creaseSharpness;
            const auto t = juce::jmin (1.0f, distance / crease.reach);
            const auto fade = 1.0f - smoothStep (crease.halfLength * (1.0f - foldEnds), crease.halfLength * (1.0f + foldEnds), along);
            heights.at (x, y) += crease.slope * crease.reach * 0.5f * (1.0f - t) * (1.0f - t) * fade;
        }
    }
}

PixelField makeCrumpleHeights()
{
    PaperRandom random (paperSeed ^ 0xc4ea5e5ull);
    PixelField heights;

    for (int y = 0; y < canvasHeight; ++y)
    {
        for (int x = 0; x < canvasWidth; ++x)
        {
            const auto fx = (float) x;
            const auto fy = (float) y;
            heights.at (x, y) = swellHeight * noise::fractal (fx / swellScale, fy / swellScale, 23u, 3)
                              + crinkleHeight * noise::fractal (fx / crinkleScale, fy / crinkleScale, 29u, 3);
        }
    }

    for (const auto& crease : makeCreases (random))
        addCrease (heights, crease);

    return heights;
}

void applyCrumpleLight (juce::Image& canvas, const PixelField& heights, const PixelField& textureMask)
{
    forEachPixel (canvas, [&] (int x, int y, juce::PixelARGB& pixel)
    {
        const auto left = juce::jmax (0, x - 1);
        const auto right = juce::jmin (canvasWidth - 1, x + 1);
        const auto up = juce::jmax (0, y - 1);
        const auto down = juce::jmin (canvasHeight - 1, y + 1);
        const auto slopeX = (heights.at (right, y) - heights.at (left, y)) / (float) (right - left);
        const auto slopeY = (heights.at (x, down) - heights.at (x, up)) / (float) (down - up);
        const auto facing = -(slopeX * lightX + slopeY * lightY);
        scalePixel (pixel, 1.0f + facing * textureMask.at (x, y));
    });
}

//==============================================================================
// Grain, and a card edge that has been handled: a torn-soft deckle and a faint vignette.
constexpr float grainFine = 0.045f;
constexpr float grainCoarse = 0.03f;
constexpr float deckleDepth = 0.2f;
constexpr float deckleWidth = 6.0f;
constexpr float deckleWobble = 7.0f;
constexpr float edgeShadeDepth = 0.05f;
constexpr float edgeShadeWidth = 34.0f;
constexpr float vignetteDepth = 0.05f;

float distanceToCardEdge (int x, int y)
{
    const auto fx = (float) x;
    const auto fy = (float) y;
    const auto toSide = std::min (fx, canvasW - 1.0f - fx);
    const auto toTopOrBottom = std::min (fy, canvasH - 1.0f - fy);

    // Wobble along the edge that is nearest, so the deckle is ragged rather than ruled.
    const auto along = toSide < toTopOrBottom ? fy : fx;
    const auto wobble = deckleWobble * (noise::fractal (along / 18.0f, toSide < toTopOrBottom ? 3.0f : 7.0f, 31u, 3) - 0.5f);
    return std::max (0.0f, std::min (toSide, toTopOrBottom) + wobble);
}

void applyGrainAndEdges (juce::Image& canvas, const PixelField& textureMask)
{
    forEachPixel (canvas, [&] (int x, int y, juce::PixelARGB& pixel)
    {
        const auto fx = (float) x;
        const auto fy = (float) y;
        const auto grainWeight = 0.4f + 0.6f * textureMask.at (x, y);
        const auto grain = grainFine * (noise::value (fx / 1.3f, fy / 1.3f, 37u) - 0.5f)
                         + grainCoarse * (noise::fractal (fx / 5.0f, fy / 5.0f, 41u, 2) - 0.5f);

        const auto edge = distanceToCardEdge (x, y);
        const auto deckle = deckleDepth * std::exp (-edge / deckleWidth)
                          + edgeShadeDepth * std::exp (-edge / edgeShadeWidth);

        const auto nx = (fx - 0.5f * canvasW) / (0.5f * canvasW);
        const auto ny = (fy - 0.5f * canvasH) / (0.5f * canvasH);
        const auto vignette = vignetteDepth * smoothStep (0.6f, 1.4f, std::hypot (nx, ny));

        scalePixel (pixel, (1.0f + grain * grainWeight) * (1.0f - deckle) * (1.0f - vignette));
    });
}

void makeOpaque (juce::Image& canvas)
{
    forEachPixel (canvas, [] (int, int, juce::PixelARGB& pixel)
    {
        pixel.setAlpha (255);
    });
}
} // namespace

//==============================================================================
juce::Image paintArtwork()
{
    juce::Image canvas (juce::Image::ARGB, canvasWidth, canvasHeight, true, juce::SoftwareImageType());
    const auto textureMask = makeTextureMask();
    PaperRandom random (paperSeed);

    paintCard (canvas, textureMask);

    {
        juce::Graphics g (canvas);
        drawFibres (g, { 0.0f, 0.0f, canvasW, canvasH }, cardFibres, textureMask, random);
        drawScenery (g, textureMask, random);
        drawTree (g, textureMask, random);
        drawLogo (g, textureMask, random);
    }

    applyCrumpleLight (canvas, makeCrumpleHeights(), textureMask);
    applyGrainAndEdges (canvas, textureMask);
    makeOpaque (canvas);
    return canvas;
}
} // namespace plumora::artwork
