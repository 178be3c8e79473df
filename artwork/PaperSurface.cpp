/*
 * Builds the surface of a sheet of paper on an image, pixel by pixel. A texture mask is computed
 * once from the control regions, and the painting steps read it to decide how strongly mottle,
 * fibres, crumple and grain may show. paintCard overwrites what is on the canvas, so it has to
 * come before the other steps. The lighting and the edge finish only multiply the colours already
 * there, so whatever is drawn before them is shaded with the card. Image and mask share pixel
 * coordinates, so an image larger than the canvas would read outside the mask.
 */
#include "PaperSurface.h"

#include <algorithm>
#include <array>

namespace plumora::artwork
{
namespace
{
constexpr float canvasW = (float) canvasWidth;
constexpr float canvasH = (float) canvasHeight;
constexpr float pi = juce::MathConstants<float>::pi;

// Light falls from the upper left, as on a desk under a lamp.
constexpr float lightX = -0.6f;
// The pair points towards the lamp, with y growing downwards. Its length is 1 (0.36 + 0.64), so a
// slope facing the lamp squarely changes brightness by exactly its own steepness.
constexpr float lightY = -0.8f;

//==============================================================================
template <typename PixelFunction>
void forEachPixel (juce::Image& image, PixelFunction&& function)
{
    // The callback gets a reference into the image's own memory. The cast below holds only for
    // four-byte ARGB images; an RGB or single-channel image would be misread.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            function (x, y, *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y)));
}

juce::uint8 toChannel (float value)
{
    // Limited before narrowing, because a plain cast would wrap: 260 would become 4, a dark speck
    // in a highlight.
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (value));
}

void scalePixel (juce::PixelARGB& pixel, float factor)
{
    // Alpha is passed through, so shading changes only the three colour channels. A channel of 250
    // scaled by 1.05 stops at 255.
    pixel.setARGB (pixel.getAlpha(),
                   toChannel ((float) pixel.getRed() * factor),
                   toChannel ((float) pixel.getGreen() * factor),
                   toChannel ((float) pixel.getBlue() * factor));
}

float smoothStep (float edge0, float edge1, float x)
{
    // The limit gives exactly 0 up to edge0 and exactly 1 from edge1 on. The two edges must
    // differ, or this divides by zero.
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
// Calm holds in full up to 14 pixels outside a zone, then texture returns over the next 60, so it
// is complete from 74 pixels on.
constexpr float calmMargin = 14.0f;
constexpr float calmFade = 60.0f;

// The array size must match the number of entries. A missing one would be zero-filled: an empty
// area at the origin with texture 0, which would flatten the canvas's top left corner.
std::array<CalmZone, 6> makeCalmZones()
{
    return { { { mixKnobRegion.toFloat(), knobZoneTexture },
               { dryWetPlateRegion.toFloat(), knobZoneTexture },
               { outputKnobRegion.toFloat(), knobZoneTexture },
               { outputPlateRegion.toFloat(), knobZoneTexture },
               { warmthSliderRegion.toFloat(), paperZoneTexture },
               { detuneSliderRegion.toFloat(), paperZoneTexture } } };
}

} // namespace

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
                // Zero while the pixel lies between the zone's two sides, otherwise the gap to the
                // nearer side. Combined with dy this gives the true distance to the rectangle, so
                // the calm area gets rounded corners.
                const auto dx = std::max ({ zone.area.getX() - px, 0.0f, px - zone.area.getRight() });
                const auto dy = std::max ({ zone.area.getY() - py, 0.0f, py - zone.area.getBottom() });
                const auto away = smoothStep (calmMargin, calmMargin + calmFade, std::hypot (dx, dy));
                // The calmest zone wins where fades overlap, whatever their order. A pixel 44
                // pixels from a knob zone has away = 0.5 and gets 0.08 + 0.92 * 0.5 = 0.54.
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

void paintCard (juce::Image& canvas, const PixelField& textureMask, juce::Colour card, juce::Colour kraft)
{
    forEachPixel (canvas, [&] (int x, int y, juce::PixelARGB& pixel) {
        const auto mottle = noise::fractal ((float) x / mottleScale, (float) y / mottleScale, 11u, 5) - 0.5f;
        // The mask scales only the deviation, so calm areas keep the average tint of 0.16 instead
        // of turning into pale patches. A noise value of 1 gives 0.51 at full texture, but 0.188
        // where the mask is 0.08.
        const auto amount = juce::jlimit (0.0f, 1.0f, mottleBase + mottle * mottleDepth * textureMask.at (x, y));
        pixel.set (card.interpolatedWith (kraft, amount).getPixelARGB());
    });
}

//==============================================================================
const juce::Colour fibreLightColour { 0xfffffaf0 };
const juce::Colour fibreDarkColour { 0xff8a6a45 };

// Each fibre makes the same eight calls on the caller's generator, whatever the mask says. Adding
// or removing a call shifts all later fibres, and whatever the caller draws from that generator
// afterwards.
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
        // A quadratic curve reaches only halfway to its control point, so a bend of 9 on a 20
        // pixel fibre bulges by 4.5.
        const auto control = start + direction * (0.5f * length) + normal * bend;

        juce::Path fibre;
        fibre.startNewSubPath (start);
        fibre.quadraticTo (control, end);

        const auto isLight = random.chance (0.6f);
        const auto thickness = random.range (0.6f, 1.5f);
        const auto strength = random.range (0.4f, 1.0f);
        // The area may reach past the canvas and the mask lookup checks no bounds, hence the
        // limits. The mask is read at the start point only, so a fibre keeps one strength even
        // where it runs into a calm zone.
        const auto sx = juce::jlimit (0, canvasWidth - 1, (int) start.x);
        const auto sy = juce::jlimit (0, canvasHeight - 1, (int) start.y);
        const auto alpha = strength * textureMask.at (sx, sy) * (isLight ? style.lightAlpha : style.darkAlpha);

        g.setColour ((isLight ? fibreLightColour : fibreDarkColour).withAlpha (alpha));
        g.strokePath (fibre, juce::PathStrokeType (thickness, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
    }
}

//==============================================================================
namespace
{
// Crumpling: the sheet was balled up and smoothed out again. Each crease is a ridge or a
// valley whose two flanks tilt towards or away from the light; a gentle swell and a fine
// crinkle sit on top.
struct Crease
{
    juce::Point<float> centre;
    juce::Point<float> direction; // unit vector along the crease
    // Nominal only: the fold starts fading at 0.7 of this and is gone at 1.3.
    float halfLength = 0.0f;
    float reach = 0.0f; // how far the tilted flanks extend to each side
    float slope = 0.0f; // flank steepness, signed: ridge or valley
};

// Creases run in chains of short straight folds that change direction at each bend, as
// they do on a sheet that has been balled up.
constexpr int creaseChains = 46;
constexpr int shortestChain = 2;
constexpr int longestChain = 6;
// Rounds the crest over roughly this many pixels; larger is blunter.
constexpr float creaseSharpness = 1.2f;
constexpr float foldEnds = 0.3f; // how softly a fold fades out beyond its ends, as a share of its half length
constexpr float swellScale = 320.0f;
constexpr float swellHeight = 14.0f;
constexpr float crinkleScale = 26.0f;
constexpr float crinkleHeight = 0.45f;

std::vector<Crease> makeCreases (PaperRandom& random)
{
    std::vector<Crease> creases;

    for (int chain = 0; chain < creaseChains; ++chain)
    {
        // Chains may start up to 60 pixels outside the canvas, so some folds run in from the edge.
        auto point = juce::Point<float> (random.range (-60.0f, canvasW + 60.0f), random.range (-60.0f, canvasH + 60.0f));
        auto angle = random.range (0.0f, 2.0f * pi);
        // Drawn once per chain, so a chain stays a ridge or a valley through all its bends.
        const auto sign = random.chance (0.5f) ? 1.0f : -1.0f;
        // The + 1 makes the longest chain reachable: a draw of 0.99 gives 0.99 * 5 = 4.95, cut to
        // 4, so 2 + 4 = 6 folds.
        const auto folds = shortestChain + (int) (random.nextFloat() * (float) (longestChain - shortestChain + 1));

        for (int fold = 0; fold < folds; ++fold)
        {
            // Turns add up, so a chain wanders; each bend is at most about 46 degrees.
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

            // The next fold starts where this one nominally ends, which keeps the chain connected.
            point += direction * length;
        }
    }

    return creases;
}

// Adds one crease to the heights already there, so crossing creases sum. The profile is a squared
// falloff: steepness is close to the slope value beside the crest and eases to almost nothing at
// the reach, leaving no visible seam. With slope 0.03 and reach 100 the crest is 1.5 high, and
// halfway out 0.375 remains.
void addCrease (PixelField& heights, const Crease& crease)
{
    // Length and reach are summed so that the square box holds the crease at any angle. A box
    // entirely off the canvas gives empty loops after the limits below.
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
            // Signed distance from the fold line, while along is unsigned so that both ends fade
            // alike.
            const auto across = offset.y * crease.direction.x - offset.x * crease.direction.y;

            if (std::abs (across) >= crease.reach)
                continue;

            // Behaves like the plain distance far out but is flat at zero. Using the absolute
            // value directly would leave a hard kink along the crest.
            const auto distance = std::sqrt (across * across + creaseSharpness * creaseSharpness) - creaseSharpness;
            const auto t = juce::jmin (1.0f, distance / crease.reach);
            // At the nominal end the fade is 0.5, so two folds meeting at a bend each give about
            // half their height there and the crest carries on.
            const auto fade = 1.0f - smoothStep (crease.halfLength * (1.0f - foldEnds), crease.halfLength * (1.0f + foldEnds), along);
            heights.at (x, y) += crease.slope * crease.reach * 0.5f * (1.0f - t) * (1.0f - t) * fade;
        }
    }
}

PixelField makeCrumpleHeights()
{
    // A generator of its own, so the creases do not move when other steps draw more or fewer
    // random numbers.
    PaperRandom random (paperSeed ^ 0xc4ea5e5ull);
    PixelField heights;

    for (int y = 0; y < canvasHeight; ++y)
    {
        for (int x = 0; x < canvasWidth; ++x)
        {
            const auto fx = (float) x;
            const auto fy = (float) y;
            // The noise is not centred here as it is for the mottle: only height differences are
            // used for lighting, so a constant offset has no effect.
            heights.at (x, y) = swellHeight * noise::fractal (fx / swellScale, fy / swellScale, 23u, 3)
                                + crinkleHeight * noise::fractal (fx / crinkleScale, fy / crinkleScale, 29u, 3);
        }
    }

    for (const auto& crease : makeCreases (random))
        addCrease (heights, crease);

    return heights;
}

void lightByHeights (juce::Image& canvas, const PixelField& heights, const PixelField& textureMask)
{
    forEachPixel (canvas, [&] (int x, int y, juce::PixelARGB& pixel) {
        const auto left = juce::jmax (0, x - 1);
        const auto right = juce::jmin (canvasWidth - 1, x + 1);
        const auto up = juce::jmax (0, y - 1);
        const auto down = juce::jmin (canvasHeight - 1, y + 1);
        // The span is 2 pixels inside the canvas but 1 at its borders, where a neighbour is
        // missing. Dividing by the real span keeps border slopes to the same scale.
        const auto slopeX = (heights.at (right, y) - heights.at (left, y)) / (float) (right - left);
        const auto slopeY = (heights.at (x, down) - heights.at (x, up)) / (float) (down - up);
        // Ground that climbs away from the lamp faces it and brightens. A rise of 0.03 per pixel
        // to the right gives 0.018, or 1.8 percent at full texture.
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
    // The second coordinate picks a different noise row for the sides than for top and bottom, so
    // their ragged patterns differ.
    const auto wobble = deckleWobble * (noise::fractal (along / 18.0f, toSide < toTopOrBottom ? 3.0f : 7.0f, 31u, 3) - 0.5f);
    // Held at zero because the falloffs are exponential: at -3 the deckle would be 1.65 times its
    // intended depth.
    return std::max (0.0f, std::min (toSide, toTopOrBottom) + wobble);
}

void applyGrainAndEdges (juce::Image& canvas, const PixelField& textureMask)
{
    forEachPixel (canvas, [&] (int x, int y, juce::PixelARGB& pixel) {
        const auto fx = (float) x;
        const auto fy = (float) y;
        // Grain never drops below 0.4 of its strength, so calm zones still look like paper and not
        // like flat fill.
        const auto grainWeight = 0.4f + 0.6f * textureMask.at (x, y);
        const auto grain = grainFine * (noise::value (fx / 1.3f, fy / 1.3f, 37u) - 0.5f)
                           + grainCoarse * (noise::fractal (fx / 5.0f, fy / 5.0f, 41u, 2) - 0.5f);

        const auto edge = distanceToCardEdge (x, y);
        // Together at most 0.25, right at the edge; 6 pixels in, about 0.12 is left. The mask
        // plays no part in this.
        const auto deckle = deckleDepth * std::exp (-edge / deckleWidth)
                            + edgeShadeDepth * std::exp (-edge / edgeShadeWidth);

        const auto nx = (fx - 0.5f * canvasW) / (0.5f * canvasW);
        const auto ny = (fy - 0.5f * canvasH) / (0.5f * canvasH);
        // The distance is about 1 at the middle of each side and 1.41 in the corners, so the sides
        // darken by about 2.5 percent and the corners by the full 5.
        const auto vignette = vignetteDepth * smoothStep (0.6f, 1.4f, std::hypot (nx, ny));

        scalePixel (pixel, (1.0f + grain * grainWeight) * (1.0f - deckle) * (1.0f - vignette));
    });
}

void makeOpaque (juce::Image& canvas)
{
    forEachPixel (canvas, [] (int, int, juce::PixelARGB& pixel) {
        // Only alpha is replaced; the colour channels keep their stored values.
        pixel.setAlpha (255);
    });
}
} // namespace

//==============================================================================
void applyCrumpleLight (juce::Image& canvas, const PixelField& textureMask)
{
    // The heights are computed afresh on each call, with noise for every canvas pixel plus all the
    // creases, so this is costly to repeat.
    lightByHeights (canvas, makeCrumpleHeights(), textureMask);
}

void finishCardSurface (juce::Image& canvas, const PixelField& textureMask)
{
    applyGrainAndEdges (canvas, textureMask);
    makeOpaque (canvas);
}
} // namespace plumora::artwork
