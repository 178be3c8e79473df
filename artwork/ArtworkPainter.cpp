/*
 * Builds the picture back to front on one image, like a collage. paintArtwork lays the card, then
 * scenery, tree and logo, and ends with two passes over the whole image. Each cut piece goes
 * through drawPaperPiece, which pairs an outline from ArtworkShapes with a Paper that sets its
 * look. All the fibre drawing shares one texture mask and one seeded generator, so the order of
 * the pieces decides what covers what and also which random numbers a piece gets.
 */
#include "ArtworkPainter.h"

#include "ArtworkLayout.h"
#include "ArtworkShapes.h"
#include "PaperSurface.h"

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

// Fibre strengths; the counts of pieces follow from their areas.
constexpr FibreStyle cardFibres { 5200, 0.22f, 0.075f };
// Thinner than on the card, where 5200 fibres over 1449 x 1086 pixels come to about 0.0033 per
// pixel.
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
// Both edge widths are shifts in x and in y, so a rim is 1.3 pixels wide on an upright edge but
// about 1.8 on a diagonal one.
constexpr float litEdgeWidth = 1.3f;
constexpr float shadedEdgeWidth = 1.2f;

void drawShadowUnder (juce::Graphics& g, const juce::Path& shape, float lift)
{
    // Lift 1.0 gives blur 15 and offset (6, 9); lift 0.25 gives blur 4 and offset (2, 2). The
    // floor of 2 keeps the radius positive for a lift near zero. The contact shadow ignores lift,
    // so even a low piece keeps a dark line at its edge.
    const auto castBlur = juce::jmax (2, juce::roundToInt (castShadowBlur * lift));
    const auto castOffset = (castShadowOffset * lift).roundToInt();
    juce::DropShadow (shadowColour.withAlpha (castShadowAlpha), castBlur, castOffset).drawForPath (g, shape);
    juce::DropShadow (shadowColour.withAlpha (contactShadowAlpha), contactShadowBlur, { 1, 1 }).drawForPath (g, shape);
}

// Three fills of the same outline, each leaving a sliver of the one before: the light coat stays
// visible along the upper left, the dark one along the lower right, and the gradient covers the
// rest.
void drawPaperBody (juce::Graphics& g, const juce::Path& shape, juce::Colour paper)
{
    const auto bounds = shape.getBounds();
    const auto litShift = juce::AffineTransform::translation (litEdgeWidth, litEdgeWidth);
    const auto shadedShift = juce::AffineTransform::translation (-shadedEdgeWidth, -shadedEdgeWidth);

    g.setColour (paper.brighter (0.3f).withMultipliedSaturation (0.8f));
    g.fillPath (shape);

    // Keeps the shifted fills inside the true outline, and lifts both clips on return so the next
    // piece is not cut by them.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (shape);
    g.setColour (paper.darker (0.35f));
    g.fillPath (shape, litShift);

    // Clips add up, so this one protects the light rim. Without it the gradient, shifted up and
    // left, would paint over that rim.
    g.reduceClipRegion (shape, litShift);
    g.setGradientFill (juce::ColourGradient (paper.brighter (0.05f), bounds.getTopLeft(),
                                             paper.darker (0.05f), bounds.getBottomRight(), false));
    g.fillPath (shape, shadedShift);
}

void drawPaperFibres (juce::Graphics& g, const juce::Path& shape, FibreStyle style,
                      const PixelField& textureMask, PaperRandom& random)
{
    const auto bounds = shape.getBounds();
    // Taken from the bounding box, not the true area: the trunk's 418 x 481 box gives 442 fibres,
    // and the smallest flower heart, 15 x 15, rounds from 0.495 to 0. This replaces any count in
    // the Paper; style is a copy, so the shared constants keep theirs.
    style.count = juce::roundToInt (bounds.getWidth() * bounds.getHeight() * pieceFibresPerPixel);

    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (shape);
    drawFibres (g, bounds, style, textureMask, random);
}

struct Paper
{
    juce::Colour colour;
    float lift; // height above what lies below: scales the cast shadow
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
const Paper logoBackingPaper { logoBackingColour, 0.8f, paleFibres };
const Paper logoPaper { logoColour, 0.55f, darkPaperFibres };
const Paper trunkBackPaper { trunkBackColour, 0.7f, paleFibres };
const Paper trunkPaper { trunkColour, 0.3f, paleFibres };
const Paper cloudBackPaper { cloudBackColour, 1.0f, paleFibres };
const Paper cloudPaper { cloudColour, 0.45f, paleFibres };
const Paper hillBackPaper { hillBackColour, 0.5f, paleFibres };
const Paper hillPaper { hillColour, 0.6f, paleFibres };
const Paper smallCloudPaper { smallCloudColour, 0.7f, paleFibres };
// Namespace constants are initialised from top to bottom, so the papers must stay below the
// palette colours they use.
const Paper stemPaper { hillBackColour.darker (0.25f), 0.35f, paleFibres };
const Paper pinkPetalPaper { trunkColour, 0.45f, paleFibres };
const Paper yellowPetalPaper { cloudColour, 0.45f, paleFibres };
const Paper leafPaper { hillBackColour, 0.5f, paleFibres };
const Paper flowerHeartPaper { cloudBackColour, 0.25f, paleFibres };

void drawLogo (juce::Graphics& g, const PixelField& textureMask, PaperRandom& random)
{
    const auto logo = makeLogo();
    drawPaperPiece (g, logo.backing, logoBackingPaper, textureMask, random);

    for (const auto& letter : logo.letters)
        drawPaperPiece (g, letter, logoPaper, textureMask, random);
}

void drawScenery (juce::Graphics& g, const PixelField& textureMask, PaperRandom& random)
{
    drawPaperPiece (g, makeBackHillPath(), hillBackPaper, textureMask, random);
    drawPaperPiece (g, makeFrontHillPath(), hillPaper, textureMask, random);

    for (const auto& flower : makeFlowers())
    {
        // The stem starts at the flower's head, so the petals must come after it to hide its end,
        // and the heart last to cover the middle where they meet.
        drawPaperPiece (g, flower.stem, stemPaper, textureMask, random);
        drawPaperPiece (g, flower.petals, flower.pink ? pinkPetalPaper : yellowPetalPaper, textureMask, random);
        drawPaperPiece (g, flower.heart, flowerHeartPaper, textureMask, random);
    }

    for (const auto& cloud : makeSmallClouds())
        drawPaperPiece (g, cloud, smallCloudPaper, textureMask, random);
}

// The tree: branches, trunk, then the two cloud sheets over the trunk's top.
void drawTree (juce::Graphics& g, const PixelField& textureMask, PaperRandom& random)
{
    for (const auto& branch : makeBranches())
    {
        // Leaves grow from the branch's tip, so the branch goes on top to cover where they join.
        // Its other end lies within the trunk, which is drawn later and hides it.
        drawPaperPiece (g, branch.leaves, leafPaper, textureMask, random);
        drawPaperPiece (g, branch.branch, trunkBackPaper, textureMask, random);
    }

    drawPaperPiece (g, makeTrunkBackPath(), trunkBackPaper, textureMask, random);
    drawPaperPiece (g, makeTrunkPath(), trunkPaper, textureMask, random);
    drawPaperPiece (g, makeCloudBackPath(), cloudBackPaper, textureMask, random);
    drawPaperPiece (g, makeCloudPath(), cloudPaper, textureMask, random);
}
} // namespace

//==============================================================================
juce::Image paintArtwork()
{
    // The software image type keeps the drawing on JUCE's own renderer instead of the platform's,
    // which the same-picture promise relies on.
    juce::Image canvas (juce::Image::ARGB, canvasWidth, canvasHeight, true, juce::SoftwareImageType());
    const auto textureMask = makeTextureMask();
    PaperRandom random (paperSeed);

    paintCard (canvas, textureMask, cardColour, kraftColour);

    {
        // The block ends this Graphics before the passes below work on the image directly.
        juce::Graphics g (canvas);
        drawFibres (g, { 0.0f, 0.0f, (float) canvasWidth, (float) canvasHeight }, cardFibres, textureMask, random);
        drawScenery (g, textureMask, random);
        drawTree (g, textureMask, random);
        drawLogo (g, textureMask, random);
    }

    // Runs once all pieces are down, so that card and pieces are treated as one sheet.
    applyCrumpleLight (canvas, textureMask);
    finishCardSurface (canvas, textureMask);
    return canvas;
}
} // namespace plumora::artwork
