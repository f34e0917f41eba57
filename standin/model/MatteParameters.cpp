// A layer's matte parameters (the clips a matte is pulled from and written to, its thresholds,
// softness, filters, spill suppression, type and edge) and its notes, and the clips' notes.
#include "imaging/Matte.h"
#include "model/ProjectModel.h"
#include "velmor.h"
#include "velmor/markup.h"
#include "velmor/matte.h"
#include "velmor/remove.h"

// Each pAdd call creates a parameter owned by this set and keeps a plain pointer to it. The clean
// plate clip is the exception: it belongs to the layer's remove set and is borrowed, so both sets
// show one value and the remove set has to outlive its use here. The colour thresholds take their
// start values from MatteOptions, so they begin where the imaging core's own defaults are.
CW_MatteParameterSet::CW_MatteParameterSet(const QString& name, Murn::NumericParameter<unsigned int>* cleanplateClip)
    : Murn::ParameterSet(name)
    , pForegroundClip(pAddNumeric<unsigned int>(QStringLiteral("Foreground Clip"), 1u, 0u, 1u << 30))
    , pBackgroundClip(pAddNumeric<unsigned int>(QStringLiteral("Background Clip"), 0u, 0u, 1u << 30))
    , pCompositeBackgroundClip(pAddNumeric<unsigned int>(QStringLiteral("Composite Background Clip"), 0u, 0u, 1u << 30))
    , pOutputClip(pAddNumeric<unsigned int>(QStringLiteral("Output Clip"), 0u, 0u, 1u << 30))
    , pCleanplateClip(cleanplateClip)
    , pUseCleanPlates(pAddNumeric<bool>(QStringLiteral("Use Clean Plates"), false, false, true))
    , pMatteType(pAddNumeric<unsigned int>(QStringLiteral("Matte Type"), 0u, 0u, 4u))
    , pColorThresholdInner(pAddNumeric<double>(QStringLiteral("Color Threshold Inner"), standin::imaging::MatteOptions().dInner, 0.0, 1.0))
    , pColorThresholdOuter(pAddNumeric<double>(QStringLiteral("Color Threshold Outer"), standin::imaging::MatteOptions().dOuter, 0.0, 1.0))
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

CW_MarkUpParameterSet::CW_MarkUpParameterSet(const QString& name)
    : Murn::ParameterSet(name)
    , pNotes(pAddString(QStringLiteral("Notes"), QString()))
{
}

namespace standin {

// Makes the layer's matte set on first use, together with the remove set it depends on. The caller
// sees to the locking.
CW_MatteParameterSet* pLayerMatteParameters(LayerRecord& layer)
{
    // Has to come first, because the matte set below is built around this set's pCleanplateClip.
    if (!layer.pRemove)
        layer.pRemove = std::make_shared<CW_RemoveParameterSet>(layer.qstrName);
    if (!layer.pMatte)
        layer.pMatte = std::make_shared<CW_MatteParameterSet>(layer.qstrName, layer.pRemove->pCleanplateClip);
    return layer.pMatte.get();
}

// Made on first use with the name the layer has at that moment; later calls return the same set.
CW_MarkUpParameterSet* pMarkUpSetOf(LayerRecord& layer)
{
    if (!layer.pMarkUp)
        layer.pMarkUp = std::make_shared<CW_MarkUpParameterSet>(layer.qstrName);
    return layer.pMarkUp.get();
}

// Takes any id and makes a set for it, so the caller checks first that the clip is registered, as
// pGetClipMarkUpParameters does.
CW_MarkUpParameterSet* pClipMarkUpSetOf(CW_ProjectRecord& record, CW_CLIP_ID clip)
{
    // A reference to the map's own slot: operator[] adds an empty one for a new clip, and filling
    // it below stores the set in the project. Clip 3 gets a set named "Clip 3".
    std::shared_ptr<CW_MarkUpParameterSet>& set = record.mapClipMarkUps[clip];
    if (!set)
        set = std::make_shared<CW_MarkUpParameterSet>(QStringLiteral("Clip %1").arg(clip));
    return set.get();
}

} // namespace standin

// Null for a project that is not live or an unknown layer; otherwise the notes set is made if
// needed, so asking for it can change the record.
CW_MarkUpParameterSet* pGetLayerMarkUpParameters(CW_Instance project, int layer)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return nullptr;
    standin::LayerRecord* record = standin::pFindLayer(*project, layer);
    return record ? standin::pMarkUpSetOf(*record) : nullptr;
}

// The mapClips check keeps notes from being made for a clip the project does not have.
CW_MarkUpParameterSet* pGetClipMarkUpParameters(CW_Instance project, CW_CLIP_ID clip)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project) || !project->mapClips.count(clip))
        return nullptr;
    return standin::pClipMarkUpSetOf(*project, clip);
}
