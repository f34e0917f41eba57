/*
 * Keeps a project's tree of parameter sets in step with its layers and tells the host, through
 * optional callbacks, which sets come and go. A sync makes the root on first use, drops sets whose
 * layers have left, then renames and attaches the rest. Release is announced while a set is still
 * in the tree, activation once it has joined. The root belongs to the project record, so later
 * syncs find the same tree and announce only the differences.
 */
#include "model/CurveSets.h"

#include "Murn.h"
#include "brandor.h"
#include "model/ProjectModel.h"
#include "velmor/adjusttrack.h"
#include "velmor/conceal.h"
#include "velmor/listing.h"
#include "velmor/matte.h"
#include "velmor/remove.h"
#include "velmor/stabilize.h"
#include "velmor/tracking.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <vector>

namespace {

void vCsActivate(Murn::ParameterSet* parent, Murn::ParameterSet* set)
{
    CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
    if (callbacks && callbacks->pfnCurveEditorActivate)
        callbacks->pfnCurveEditorActivate(nullptr, parent, set);
}

void vCsRelease(Murn::ParameterSet* set)
{
    CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
    if (callbacks && callbacks->pfnCurveEditorSynchronous)
        callbacks->pfnCurveEditorSynchronous(nullptr, set);
}

// The module sets holding parameters of their own, which keep the layer's name they were made
// with (the project file and the pages know them so). The Insert and Warper sets are views
// whose parameters live in the layer's own set, so they are left out.
std::vector<Murn::ParameterSet*> vecCsModuleSets(const standin::LayerRecord& layer)
{
    std::vector<Murn::ParameterSet*> sets {layer.pTracking.get(), layer.pAdjustTrack.get(), layer.pStabilize.get(),
        layer.pRemove.get(), layer.pConceal.get(), layer.pMatte.get()};
    // A layer need not have every module; dropping the nulls here lets callers dereference each
    // entry.
    sets.erase(std::remove(sets.begin(), sets.end(), nullptr), sets.end());
    return sets;
}

bool bCsOnUserInterfaceThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    // Without an application object there is no thread to compare with, so the caller counts as
    // the right one.
    return !application || QThread::currentThread() == application->thread();
}

} // namespace

namespace standin {

void vSyncCurveSets(CW_ProjectRecord& record)
{
    if (!bCsOnUserInterfaceThread())
        return;
    const bool fresh = !record.pCurveRoot;
    if (fresh)
        record.pCurveRoot = std::make_unique<Murn::ParameterSet>(QStringLiteral("Project"));
    Murn::ParameterSet* root = record.pCurveRoot.get();
    std::vector<Murn::ParameterSet*> layerSets;
    for (const LayerRecord& layer : record.vecLayers) {
        if (layer.pParameters)
            layerSets.push_back(layer.pParameters.get());
    }
    for (Murn::ParameterSet* subset : root->vecGetSubsets()) {
        // Matched by pointer, not by name, so renaming a layer does not make its set look like one
        // that left.
        if (std::find(layerSets.begin(), layerSets.end(), subset) == layerSets.end()) {
            vCsRelease(subset);
            root->vRemoveSubset(subset);
        }
    }
    if (fresh)
        vCsActivate(nullptr, root);
    for (const LayerRecord& layer : record.vecLayers) {
        Murn::ParameterSet* set = layer.pParameters.get();
        if (!set)
            continue;
        // Set on every sync, which is how a renamed layer reaches the tree.
        set->vSetName(layer.qstrName);
        // Taken before attaching, because the parent pointer is the only record of whether the set
        // was already announced.
        const bool added = set->pGetParent() != root;
        std::vector<Murn::ParameterSet*> addedModules;
        for (Murn::ParameterSet* module : vecCsModuleSets(layer)) {
            if (module->pGetParent() != set) {
                set->vAddSubset(module);
                addedModules.push_back(module);
            }
        }
        if (added) {
            root->vAddSubset(set);
            // The editor lists a new set together with what is under it.
            vCsActivate(root, set);
            continue;
        }
        // Reached only when the layer's set was in the tree already, so a module created later
        // gets an announcement of its own.
        for (Murn::ParameterSet* module : addedModules)
            vCsActivate(set, module);
    }
}

void vReleaseCurveSets(CW_ProjectRecord& record)
{
    // Only announces: the root stays in the record. A project that never synced has no root and
    // nothing to tell.
    if (record.pCurveRoot)
        vCsRelease(record.pCurveRoot.get());
}

} // namespace standin
