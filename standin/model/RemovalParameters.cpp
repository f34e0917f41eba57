// A layer's remove and conceal parameters: the clips, the fill and its sources, and the
// filters that hide a region.
#include "velmor.h"
#include "velmor/conceal.h"
#include "velmor/remove.h"

// Each pAddNumeric call gives the name, the default, the lowest and the highest value, in that
// order. The base class is built first because pAddNumeric is called on it. The default search
// range runs from 0 to 0xffffffff, the whole range of an unsigned frame number, so it excludes no
// frame until one end is changed. Step starts at 1, which keeps a step of zero out of its range.
CW_RemoveParameterSet::CW_RemoveParameterSet(const QString& name)
    : Murn::ParameterSet(name)
    , pInputClip(pAddNumeric<unsigned int>(QStringLiteral("Input Clip"), 1u, 0u, 1u << 30))
    , pCleanplateClip(pAddNumeric<unsigned int>(QStringLiteral("Cleanplate Clip"), 0u, 0u, 1u << 30))
    , pOutputClip(pAddNumeric<unsigned int>(QStringLiteral("Output Clip"), 0u, 0u, 1u << 30))
    , pCleanplateUse(pAddNumeric<unsigned int>(QStringLiteral("Cleanplate Use"), 1u, 0u, 2u))
    , pBlend(pAddNumeric<bool>(QStringLiteral("Blend"), true, false, true))
    , pDissolveWidth(pAddNumeric<unsigned int>(QStringLiteral("Dissolve Width"), 0u, 0u, 50u))
    , pSearchFirstFrame(pAddNumeric<unsigned int>(QStringLiteral("Search First Frame"), 0u, 0u, 0xffffffffu))
    , pSearchLastFrame(pAddNumeric<unsigned int>(QStringLiteral("Search Last Frame"), 0xffffffffu, 0u, 0xffffffffu))
    , pFramesBefore(pAddNumeric<unsigned int>(QStringLiteral("Frames Before"), 5u, 0u, 100000u))
    , pFramesAfter(pAddNumeric<unsigned int>(QStringLiteral("Frames After"), 5u, 0u, 100000u))
    , pStep(pAddNumeric<unsigned int>(QStringLiteral("Step"), 1u, 1u, 100u))
    , p3DCompensation(pAddNumeric<bool>(QStringLiteral("3D Compensation"), false, false, true))
    , pFloodFill(pAddNumeric<bool>(QStringLiteral("Flood Fill"), true, false, true))
    , pIlluminationModel(pAddNumeric<unsigned int>(QStringLiteral("Illumination Model"), 0u, 0u, 2u))
    , pInterpolatedSmoothingLevel(pAddNumeric<float>(QStringLiteral("Interpolated Smoothing Level"), 0.5f, 0.0f, 1.0f))
    , pFloodFillSmoothingLevel(pAddNumeric<float>(QStringLiteral("Flood Fill Smoothing Level"), 0.5f, 0.0f, 1.0f))
{
}

// Uses the same argument order of name, default, lowest and highest. Smoothing, Noise and Colour
// are separate switches that start off, while their amounts have defaults of their own: Smoothing
// Size is 4 and Noise Level is 1 before either switch is turned on. Red, Green, Blue and Opacity
// are fractions from 0 to 1, not 8-bit values, and start as opaque black. Box Size cannot go below
// 3.
CW_ConcealParameterSet::CW_ConcealParameterSet(const QString& name)
    : Murn::ParameterSet(name)
    , pInputClip(pAddNumeric<unsigned int>(QStringLiteral("Input Clip"), 1u, 0u, 1u << 30))
    , pOutputClip(pAddNumeric<unsigned int>(QStringLiteral("Output Clip"), 0u, 0u, 1u << 30))
    , pSmoothing(pAddNumeric<bool>(QStringLiteral("Smoothing"), false, false, true))
    , pSmoothingSize(pAddNumeric<float>(QStringLiteral("Smoothing Size"), 4.0f, 0.0f, 100.0f))
    , pNoise(pAddNumeric<bool>(QStringLiteral("Noise"), false, false, true))
    , pNoiseLevel(pAddNumeric<float>(QStringLiteral("Noise Level"), 1.0f, 0.0f, 5.0f))
    , pPixellation(pAddNumeric<unsigned int>(QStringLiteral("Pixellation"), 1u, 0u, 2u))
    , pBoxSize(pAddNumeric<unsigned int>(QStringLiteral("Box Size"), 9u, 3u, 99u))
    , pColour(pAddNumeric<bool>(QStringLiteral("Colour"), false, false, true))
    , pRed(pAddNumeric<float>(QStringLiteral("Red"), 0.0f, 0.0f, 1.0f))
    , pGreen(pAddNumeric<float>(QStringLiteral("Green"), 0.0f, 0.0f, 1.0f))
    , pBlue(pAddNumeric<float>(QStringLiteral("Blue"), 0.0f, 0.0f, 1.0f))
    , pOpacity(pAddNumeric<float>(QStringLiteral("Opacity"), 1.0f, 0.0f, 1.0f))
{
}
