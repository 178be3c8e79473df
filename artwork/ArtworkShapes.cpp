#include "ArtworkShapes.h"

#include "ArtworkLayout.h"

#include <array>

namespace plumora::artwork
{
namespace
{
constexpr float canvasW = (float) canvasWidth;
constexpr float canvasH = (float) canvasHeight;
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float halfPi = juce::MathConstants<float>::halfPi;
} // namespace

//==============================================================================
// The cloud: a flat-bottomed puff around the warmth control, with a deeper yellow sheet
// behind it that shows as a rim along the top.
namespace
{
constexpr juce::Point<float> cloudCentre { 724.0f, 460.0f };
constexpr float cloudBackScale = 1.03f;
constexpr float cloudBackTurn = -0.035f; // radians: the back sheet sits a little askew
constexpr juce::Point<float> cloudBackOffset { -6.0f, -11.0f };

} // namespace

juce::Path makeCloudPath()
{
    struct Puff
    {
        float x, y, radius;
    };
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

juce::Path makeCloudBackPath()
{
    auto back = makeCloudPath();
    back.applyTransform (juce::AffineTransform::scale (cloudBackScale, cloudBackScale, cloudCentre.x, cloudCentre.y)
                             .rotated (cloudBackTurn, cloudCentre.x, cloudCentre.y)
                             .translated (cloudBackOffset));
    return back;
}

//==============================================================================
// The trunk: a hand-cut strip a little wider than the detune control, flaring into roots
// just above the card's bottom edge. Its top hides behind the cloud.
namespace
{
constexpr float trunkBackStretch = 1.06f;
constexpr float trunkBackShift = -6.0f;

} // namespace

juce::Path makeTrunkPath()
{
    juce::Path trunk;
    trunk.startNewSubPath (602.0f, 585.0f);
    trunk.cubicTo (596.0f, 700.0f, 610.0f, 830.0f, 604.0f, 920.0f);
    trunk.cubicTo (600.0f, 985.0f, 572.0f, 1030.0f, 516.0f, 1064.0f); // left root
    trunk.cubicTo (560.0f, 1066.0f, 600.0f, 1060.0f, 640.0f, 1058.0f);
    trunk.cubicTo (680.0f, 1056.0f, 700.0f, 1066.0f, 724.0f, 1066.0f);
    trunk.cubicTo (748.0f, 1066.0f, 770.0f, 1056.0f, 808.0f, 1058.0f);
    trunk.cubicTo (852.0f, 1060.0f, 890.0f, 1066.0f, 934.0f, 1062.0f); // right root
    trunk.cubicTo (876.0f, 1032.0f, 846.0f, 985.0f, 842.0f, 920.0f);
    trunk.cubicTo (836.0f, 830.0f, 850.0f, 700.0f, 846.0f, 585.0f);
    trunk.closeSubPath();
    return trunk;
}

juce::Path makeTrunkBackPath()
{
    auto back = makeTrunkPath();
    back.applyTransform (juce::AffineTransform::scale (trunkBackStretch, 1.0f, cloudCentre.x, 0.0f)
                             .translated (trunkBackShift, 0.0f));
    return back;
}

//==============================================================================
namespace
{
// Two short branches poke out of the trunk's sides, below the cloud and beside the detune
// control, each with a pair of leaves.
struct Branch
{
    juce::Point<float> base; // hidden under the trunk
    juce::Point<float> tip;
    float bend; // sideways bow of the branch, in artwork pixels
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

} // namespace

std::vector<BranchShape> makeBranches()
{
    std::vector<BranchShape> shapes;
    shapes.reserve (branches.size());

    for (const auto& branch : branches)
        shapes.push_back ({ makeBranchPath (branch), makeBranchLeavesPath (branch) });

    return shapes;
}

//==============================================================================
// Scenery around the tree, kept clear of every control: a low mint hill the trunk
// stands on, and two small pale clouds drifting at the sides.
namespace
{
struct Hill
{
    float crestY; // mean height of the crest line
    float swing;  // how far the crest rises and falls
    float phase;  // where along the card the first rise starts
};

constexpr Hill backHill { 984.0f, 22.0f, 0.6f };
constexpr Hill frontHill { 1024.0f, 14.0f, 2.4f };

struct SmallCloud
{
    juce::Point<float> centre;
    float size;
};

constexpr std::array<SmallCloud, 2> smallClouds { { { { 215.0f, 500.0f }, 120.0f },
                                                    { { 1225.0f, 640.0f }, 105.0f } } };

juce::Path makeHillPath (const Hill& hillShape)
{
    juce::Path hill;
    constexpr int segments = 6;
    constexpr float overhang = 40.0f;      // past the card's sides and bottom, so no edge shows
    constexpr float crestPhaseStep = 1.7f; // radians from one crest point to the next
    const auto step = (canvasW + 2.0f * overhang) / (float) segments;

    auto crest = [&] (int i) {
        return hillShape.crestY + hillShape.swing * std::sin (hillShape.phase + crestPhaseStep * (float) i);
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
    float stemBend; // sideways sway of the stem, in artwork pixels
    bool pink;
};

constexpr int petalsPerFlower = 5;
constexpr float stemLength = 66.0f;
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
    const auto base = flower.head.translated (0.3f * flower.stemBend, 0.78f * stemLength);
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
    struct Puff
    {
        float x, y, radius;
    };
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

} // namespace

juce::Path makeBackHillPath() { return makeHillPath (backHill); }
juce::Path makeFrontHillPath() { return makeHillPath (frontHill); }

std::vector<FlowerShape> makeFlowers()
{
    std::vector<FlowerShape> shapes;
    shapes.reserve (flowers.size());

    for (const auto& flower : flowers)
        shapes.push_back ({ makeStemPath (flower), makePetalsPath (flower), makeFlowerHeartPath (flower), flower.pink });

    return shapes;
}

std::vector<juce::Path> makeSmallClouds()
{
    std::vector<juce::Path> clouds;
    clouds.reserve (smallClouds.size());

    for (const auto& cloud : smallClouds)
        clouds.push_back (makeSmallCloudPath (cloud.centre, cloud.size));

    return clouds;
}

//==============================================================================
// The logo: "Plumora" in round-ended strokes, like letters cut from card with scissors
// and glued on one by one, on a pale backing sheet cut around the whole word.
// Letters are drawn in units: the x-height is 100, the ascender 140, baseline at 0.
namespace
{
constexpr float letterStroke = 34.0f;
constexpr float backingBorder = 17.0f;
constexpr float letterGap = 12.0f;
constexpr float logoWidth = 880.0f;
constexpr float logoBaseline = 214.0f;
constexpr float logoCentreX = 724.5f;

struct Letter
{
    juce::Path strokes; // centre lines, in letter units
    float width;
    float tiltDegrees; // each piece was glued on by hand, a little askew
    float lift;        // vertical nudge, in artwork pixels
    bool hasRoundBowl; // o and a: the backing sheet fills the bowl's counter
};

// The bowl of o and a, and the disc that fills its counter in the backing sheet: stroking
// a ring wider than itself leaves a pinhole at its centre, so a round dab covers it.
constexpr juce::Point<float> bowlCentre { 50.0f, -50.0f };
constexpr float bowlRadius = 33.0f;
constexpr float counterDab = 0.5f; // length of the stroked segment that makes the disc

struct PlacedLetter
{
    juce::Path strokes;
    juce::Path counterFill; // empty, or a short segment to stroke 2 x bowlRadius wide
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
    p.addEllipse (bowlCentre.x - bowlRadius, bowlCentre.y - bowlRadius, 2.0f * bowlRadius, 2.0f * bowlRadius);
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
    return { { letterP(), 97.0f, -3.0f, 0.0f, false },
             { letterL(), 67.0f, 2.0f, -4.0f, false },
             { letterU(), 100.0f, -1.5f, 3.0f, false },
             { letterM(), 150.0f, 1.0f, -2.0f, false },
             { letterO(), 100.0f, -2.5f, 4.0f, true },
             { letterR(), 79.0f, 2.5f, -3.0f, false },
             { letterA(), 100.0f, -1.0f, 2.0f, true } };
}

/** Each letter's centre lines placed on the canvas. */
std::vector<PlacedLetter> placeLetters (float& scale)
{
    const auto letters = makeLetters();
    auto totalUnits = letterGap * (float) (letters.size() - 1);

    for (const auto& letter : letters)
        totalUnits += letter.width;

    scale = logoWidth / totalUnits;
    auto penX = logoCentreX - 0.5f * logoWidth;
    std::vector<PlacedLetter> placed;

    for (const auto& letter : letters)
    {
        const auto centre = juce::Point<float> (0.5f * letter.width, -60.0f) * scale;
        const auto transform = juce::AffineTransform::scale (scale)
                                   .rotated (juce::degreesToRadians (letter.tiltDegrees), centre.x, centre.y)
                                   .translated (penX, logoBaseline + letter.lift);
        PlacedLetter piece { letter.strokes, {} };
        piece.strokes.applyTransform (transform);

        if (letter.hasRoundBowl)
        {
            piece.counterFill.startNewSubPath (bowlCentre);
            piece.counterFill.lineTo (bowlCentre.translated (counterDab, 0.0f));
            piece.counterFill.applyTransform (transform);
        }

        placed.push_back (std::move (piece));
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

} // namespace

LogoShape makeLogo()
{
    auto scale = 1.0f;
    const auto letters = placeLetters (scale);
    juce::Path allStrokes;
    juce::Path counterFills;
    LogoShape logo;

    for (const auto& letter : letters)
    {
        allStrokes.addPath (letter.strokes);
        counterFills.addPath (letter.counterFill);
        logo.letters.push_back (strokeOutline (letter.strokes, letterStroke * scale));
    }

    logo.backing = strokeOutline (allStrokes, (letterStroke + 2.0f * backingBorder) * scale);
    logo.backing.addPath (strokeOutline (counterFills, 2.0f * bowlRadius * scale));
    return logo;
}
} // namespace plumora::artwork
