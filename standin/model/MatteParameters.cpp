// A layer's matte parameters: the clips a matte is pulled from and written to, its thresholds,
// softness, filters, spill suppression, type and edge.
#include "model/ProjectModel.h"
#include "velmor.h"
#include "velmor/remove.h"
#include "velmor/matte.h"

CW_MatteParameterSet::CW_MatteParameterSet(const QString& name, Murn::NumericParameter<unsigned int>* cleanplateClip)
    : Murn::ParameterSet(name)
    , pForegroundClip(pAddNumeric<unsigned int>(QStringLiteral("Foreground Clip"), 1u, 0u, 1u << 30))
    , pBackgroundClip(pAddNumeric<unsigned int>(QStringLiteral("Background Clip"), 0u, 0u, 1u << 30))
    , pCompositeBackgroundClip(pAddNumeric<unsigned int>(QStringLiteral("Composite Background Clip"), 0u, 0u, 1u << 30))
    , pOutputClip(pAddNumeric<unsigned int>(QStringLiteral("Output Clip"), 0u, 0u, 1u << 30))
    , pCleanplateClip(cleanplateClip)
    , pUseCleanPlates(pAddNumeric<bool>(QStringLiteral("Use Clean Plates"), false, false, true))
    , pMatteType(pAddNumeric<unsigned int>(QStringLiteral("Matte Type"), 0u, 0u, 4u))
    , pColorThresholdInner(pAddNumeric<double>(QStringLiteral("Color Threshold Inner"), 0.25, 0.0, 1.0))
    , pColorThresholdOuter(pAddNumeric<double>(QStringLiteral("Color Threshold Outer"), 0.08, 0.0, 1.0))
    , pColorThresholdAuto(pAddNumeric<bool>(QStringLiteral("Color Threshold Auto"), false, false, true))
    , pSoftnessRGB(pAddNumeric<double>(QStringLiteral("Softness RGB"), 1.0, 0.01, 1.0))
    , pSoftnessHueSat(pAddNumeric<double>(QStringLiteral("Softness Hue/Saturation"), 1.0, 0.1, 5.0))
    , pSoftnessAlpha(pAddNumeric<double>(QStringLiteral("Softness Alpha"), 1.0, 0.01, 1.0))
    , pSoftnessBlur(pAddNumeric<unsigned int>(QStringLiteral("Softness Blur"), 0u, 0u, 10u))
    , pFilterHole(pAddNumeric<unsigned int>(QStringLiteral("Filter Hole"), 0u, 0u, 1000u))
    , pFilterSnow(pAddNumeric<unsigned int>(QStringLiteral("Filter Snow"), 0u, 0u, 1000u))
    , pSpillDistance(pAddNumeric<unsigned int>(QStringLiteral("Spill Distance"), 0u, 0u, 30u))
    , pColorSuppressionInner(pAddNumeric<double>(QStringLiteral("Color Suppression Inner"), 0.0, 0.0, 1.0))
    , pColorSuppressionEdge(pAddNumeric<double>(QStringLiteral("Color Suppression Edge"), 0.0, 0.0, 1.0))
    , pObjectRigidity(pAddNumeric<unsigned int>(QStringLiteral("Object Rigidity"), 0u, 0u, 1000u))
    , pRigidityAuto(pAddNumeric<bool>(QStringLiteral("Rigidity Auto"), false, false, true))
    , pEdgeMotion(pAddNumeric<bool>(QStringLiteral("Edge Motion"), false, false, true))
    , pEdgeWidth(pAddNumeric<double>(QStringLiteral("Edge Width"), 10.0, 1.0, 200.0))
{
}

CW_MatteParameterSet* standin::pLayerMatteParameters(LayerRecord& layer)
{
    if (!layer.pRemove)
        layer.pRemove = std::make_shared<CW_RemoveParameterSet>(layer.qstrName);
    if (!layer.pMatte)
        layer.pMatte = std::make_shared<CW_MatteParameterSet>(layer.qstrName, layer.pRemove->pCleanplateClip);
    return layer.pMatte.get();
}
