// The Conceal module: a layer's conceal parameters.
#include "ProjectModel.h"
#include "velmor.h"
#include "velmor/conceal.h"

// C++ initialises these members in the order the class declares them, whatever the order here, so
// the declaration also decides the order in which the parameters are added.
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

// Returns null for a closed project or an unknown layer. The lock covers both the search and the
// creation, so two threads asking at once cannot each create a set.
CW_ConcealParameterSet* pGetConcealParameters(CW_Instance project, int layer)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return nullptr;
    standin::LayerRecord* record = standin::pFindLayer(*project, layer);
    if (!record)
        return nullptr;
    // The set is made on the first request and kept in the layer, so later calls return the same
    // object. It takes the layer's name as it is at that moment.
    if (!record->pConceal)
        record->pConceal = std::make_shared<CW_ConcealParameterSet>(record->qstrName);
    // The layer keeps ownership through its shared pointer; the caller must not delete the result.
    return record->pConceal.get();
}

// Forwards to the plain function, so both ways of asking reach the same set.
template <> CW_ConcealParameterSet* pGetLayerParameterSet<CW_ConcealParameterSet>(CW_Instance project, int layer)
{
    return pGetConcealParameters(project, layer);
}
