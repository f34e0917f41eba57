// The Insert page's renders: the derived output clips, the clip the viewer shows, the render
// hub and the render and undo slots, the rendered-frame marks, the clip combos, the new
// output clip and the alpha clip check.
#include "frmInsertPage.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "clips/frmSparseClip.h"
#include "mainwindow/frmMain.h"
#include "pages/NewOutputClip.h"
#include "pages/compositing/CompositingRenderRuns.h"
#include "tamsin.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKSlider.h"
#include "widgets/MurnSetter.h"

#include <QTimer>
#include <algorithm>
#include <memory>

namespace {

// Looked up anew on each call, so a slot works on the project that is current when it runs.
// Nothing here tests whether the instance is valid; that is left to the caller.
CW_Instance pRpProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

// A value written straight into the parameter at the frame: a key when it is animated,
// else its static value; outside the undo history.
void vRpWriteNow(Murn::NumericParameter<unsigned int>* parameter, unsigned int value, float frame)
{
    // At frame 12 an animated parameter gets a key at 12.0 and its other keys stay; one that is
    // not animated gets a value that holds at every frame.
    if (parameter->isAnimated())
        parameter->setValueAt(value, frame);
    else
        parameter->setStaticValue(value);
}

// Shared by the single re-render and by the runs of the render buttons, so both draw a frame
// through the same three engine calls.
constexpr compositingruns::Steps kIrpSteps {
    &bRenderSurfaceCurrentFrame, &bRenderSurfaceNextFrame, &bRenderSurfacePreviousFrame};

} // namespace


// Gives each output that the settings at the current frame call for a clip of its own before a
// render needs it. A parameter that already holds a clip is left alone, so this can be called
// ahead of each render. Without a parameter set or a usable background clip it does nothing.
void frmInsertPage::vRegisterDerivedClips(CW_Instance project)
{
    CW_InsertParameterSet* p = pGetParameters(project);
    if (!p)
        return;
    const float f = float(uiGetFrameNumber(project));
    const CW_CLIP_ID background = p->pBackgroundClip->valueAt(f);
    if (background == 0)
        return;
    const CW_ClipInfo* info = pcstctGetClipInfo(project, background);
    if (eGetBaseClipID(project, background) == 0 || !info)
        return;
    // Held by value, so the loop does not lean on the engine's pointer while it adds clips to the
    // project.
    const CW_ClipInfo header = *info;
    // One possible output: the name it is registered under, the parameter that keeps its ID,
    // whether it is wanted at this frame, and its image format, where -1 stands for the
    // background's own header.
    struct Kind {
        const char* pszName;
        Murn::NumericParameter<unsigned int>* pParameter;
        bool bWanted;
        int iFormat;
    };
    // With an insert clip chosen and every switch off, only Composite and Layer are wanted.
    // Luminance needs both the effects and the generate switch, and its format follows the colour
    // map switch: 2 when on, 0 when off.
    const Kind kinds[] = {
        {"Composite", p->pOutputClip, true, -1},
        {"Layer", p->pLayerClip, p->pInsertClip->valueAt(f) != 0, 3},
        {"Luminance", p->pLuminanceClip, p->pLuminanceEffects->valueAt(f) && p->pGenerateLuminanceClips->valueAt(f),
            p->pColourLuminanceMap->valueAt(f) ? 2 : 0},
        {"Filled", p->pFilledClip, p->bAnyFillFilterAt(f), -1},
        // The references the shadows are measured against, as the background is.
        {"Filtered", p->pFilteredFramesClip,
            p->pLuminanceEffects->valueAt(f) && p->pShadowsFromFilteredImages->valueAt(f), -1},
        // The matte of the rendered area, grey level.
        {"Matte", p->pRenderMatteClip, p->pGenerateRenderMatteClip->valueAt(f), 0},
    };
    for (const Kind& kind : kinds) {
        // ID 0 means no clip yet. Any other value, whether made here or picked by the user in a
        // combo, is kept.
        if (!kind.bWanted || kind.pParameter->valueAt(f) != 0)
            continue;
        CW_ClipInfo description;
        // A negative format takes over the background's header. Otherwise a fresh header is built
        // for the given format, and the image type is all that comes from the background.
        if (kind.iFormat < 0) {
            description.copyHeaderInfo(header);
        } else {
            description.iImageFormat = kind.iFormat;
            description.iImageType = header.iImageType;
            tam_initialise_image_header_info(description.qstrHeaderInfo, kind.iFormat, header.iImageType);
        }
        vRpWriteNow(kind.pParameter,
            compositingruns::eDerivedClip(project, QLatin1String(kind.pszName), background, description), f);
    }
}

// Picks the clip to show with a render. A clip on view that the settings still produce is kept;
// next comes the composite, and after that a substitute for a view that no longer makes sense. The
// result can be 0, which vStartRender takes as a reason not to start.
CW_CLIP_ID frmInsertPage::eChooseClipToDisplay(CW_Instance project, CW_InsertParameterSet* p)
{
    const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
    if (!p)
        return shown;
    const float f = float(uiGetFrameNumber(project));
    const bool effects = p->pLuminanceEffects->valueAt(f);
    const bool clips = p->pGenerateLuminanceClips->valueAt(f);
    const bool filtered = p->pShadowsFromFilteredImages->valueAt(f);
    const bool filter = p->bAnyFillFilterAt(f);
    const CW_CLIP_ID luminance = p->pLuminanceClip->valueAt(f);
    const CW_CLIP_ID shadow = p->pShadowClip->valueAt(f);
    const CW_CLIP_ID highlight = p->pHighlightClip->valueAt(f);
    const CW_CLIP_ID filteredFrames = p->pFilteredFramesClip->valueAt(f);
    const CW_CLIP_ID filled = p->pFilledClip->valueAt(f);
    const CW_CLIP_ID output = p->pOutputClip->valueAt(f);
    if (shown == p->pLayerClip->valueAt(f))
        return shown;
    // The switches are tested along with the IDs, because a parameter keeps its clip ID after its
    // switch is turned off. Luminance, shadow and highlight clips need the generate switch, the
    // filtered frames need shadows from filtered images, and both groups need the luminance
    // effects.
    if (effects
        && ((clips && (shown == luminance || shown == shadow || shown == highlight))
            || (filtered && shown == filteredFrames)))
        return shown;
    if (filter && shown == filled)
        return shown;
    // Nothing on view had a claim to stay, so with an insert clip the composite wins. With
    // background 1 on view, insert clip 2 and output clip 5, the result is 5.
    if (p->pInsertClip->valueAt(f) != 0 && output != 0)
        return output;
    // Reached only when there is no insert clip or no output clip. The background on view gives
    // way to whatever the luminance effects or the fill filters produce.
    bool fallBack = shown == p->pBackgroundClip->valueAt(f);
    if (!fallBack) {
        // Clips unrelated to these settings stay on view. The last branch is left to the filled
        // clip with all fill filters off, since with a filter on it was already returned above.
        const bool luminanceKind
            = shown == luminance || shown == filteredFrames || shown == shadow || shown == highlight;
        // A luminance clip no longer produced is left for the clips that are.
        if (!(effects && clips) && luminanceKind)
            fallBack = true;
        else if (filter || shown != filled)
            return shown;
        else
            fallBack = true;
    }
    // Order of preference for the substitute: luminance clip, filtered frames if every one of them
    // is being built, then the filled clip. When none applies, the view stays as it was.
    if (effects) {
        if (clips && luminance != 0)
            return luminance;
        if (filtered && p->pBuildEveryFilteredFrame->valueAt(f))
            return filteredFrames;
    }
    if (filter && filled != 0)
        return filled;
    return shown;
}

// The hub that the parameter setters call after an edit. It takes no lock itself: the slots that
// lead here already hold g_mtxEngine.
void frmInsertPage::vRenderCurrentFrameIfEnabled(CW_Instance project)
{
    // With the option off not even the derived clips are registered; the render buttons do that
    // for themselves in vStartRender.
    if (!pGetViewOptionsManager()->renderOnParameterChange)
        return;
    // Must come before the clip to display is chosen, which reads the IDs written here. On a first
    // render with an insert clip the output ID would otherwise still be 0, and the composite would
    // not be picked.
    vRegisterDerivedClips(project);
    CW_InsertParameterSet* p = pGetParameters(project);
    if (!p)
        return;
    // A run going refuses the render; it is made when the run ends, so the viewer never keeps
    // a frame older than the edit.
    if (compositingruns::bReRenderRefused(project, kIrpSteps, eChooseClipToDisplay(project, p)))
        m_bRenderPending = true;
}

// Adds the lock and the validity test that the hub leaves to its callers.
void frmInsertPage::sltReRenderCurrentFrame()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltReRenderCurrentFrame");
        const CW_Instance project = pRpProject();
        if (bIsValidInstance(project))
            vRenderCurrentFrameIfEnabled(project);
    });
}

// The common path of the three render buttons: direction 0 renders the frame shown, 1 runs
// forwards and -1 backwards. Any early return leaves without starting a run.
void frmInsertPage::vStartRender(const char* tag, int direction)
{
    // Comes before any parameter is read below, so that the run works from the stored state.
    sltStoreParameters();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        const CW_Instance project = pRpProject();
        if (!bIsValidInstance(project))
            return;
        // Checked before the clips are registered, so a run of no frames leaves the project
        // unchanged.
        const unsigned int count = compositingruns::uiRunFrameCount(project, direction);
        if (count == 0)
            return;
        vRegisterDerivedClips(project);
        CW_InsertParameterSet* p = pGetParameters(project);
        // The IDs registered just above take part in this choice, so the two steps cannot be
        // swapped. Without a parameter set the engine's own output clip is used.
        const CW_CLIP_ID chosen = p ? eChooseClipToDisplay(project, p) : eGetInsertOutputClipID(project);
        if (chosen == 0)
            return;
        const float f = float(uiGetFrameNumber(project));
        // Asked only once there are frames to render and a clip to show, so the user is not
        // questioned about a run that could not start. Declining leaves the clips registered above
        // in place.
        if (p && !bGoOnDespiteFormatLoss(this, project, p->pBackgroundClip->valueAt(f), p->pOutputClip->valueAt(f)))
            return;
        compositingruns::vStartRun(project, kIrpSteps, direction, count, chosen);
    });
}

void frmInsertPage::btnRenderThis_clicked()
{
    vStartRender("btnRenderThis_clicked", 0);
}

void frmInsertPage::btnRenderForwards_clicked()
{
    vStartRender("btnRenderForwards_clicked", 1);
}

void frmInsertPage::btnRenderBackwards_clicked()
{
    vStartRender("btnRenderBackwards_clicked", -1);
}

void frmInsertPage::btnUndoRenderAll_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnUndoRenderAll_clicked");
        const CW_Instance project = pRpProject();
        if (!pGetParameters(project))
            return;
        // Both ends count: a selection from frame 10 to 19 gives 19 - 10 + 1 = 10 frames. The
        // numbers are unsigned, so the test that last is not below first also keeps the
        // subtraction from wrapping to a huge count.
        const unsigned int first = uiGetFirstFrameSelectionOccurs(project);
        const unsigned int last = uiGetLastFrameSelectionOccurs(project);
        if (last >= first)
            bUndoRenderSurfaceInRange(project, first, last - first + 1, true);
        // Follows the undo, so that the marks are read from the frames that remain.
        vUpdateOutputClipRange(project);
        if (g_pMainWindow) {
            g_pMainWindow->sldrFrameNumber->update();
            g_pMainWindow->sltUpdateGL();
        }
    });
}

void frmInsertPage::btnUndoRenderThis_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnUndoRenderThis_clicked");
        const CW_Instance project = pRpProject();
        if (!pGetParameters(project))
            return;
        bUndoRenderSurfaceCurrentFrame(project, true);
        // One frame fewer may exist now, so the marks are read again before the slider is
        // repainted.
        vUpdateOutputClipRange(project);
        if (g_pMainWindow) {
            g_pMainWindow->sldrFrameNumber->update();
            g_pMainWindow->sltUpdateGL();
        }
    });
}

// Rebuilds the slider's row of rendered-frame marks: one byte for each frame of base clip 1, which
// sets the length of the row, filled in from the output clip at the current frame.
void frmInsertPage::vUpdateOutputClipRange(CW_Instance project)
{
    CWKSlider* slider = g_pMainWindow ? g_pMainWindow->sldrFrameNumber : nullptr;
    CW_InsertParameterSet* p = pGetParameters(project);
    const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project, 1);
    if (!slider || !p || !main || main->uiCount == 0)
        return;
    const unsigned int count = main->uiCount;
    // Starts as all zeros, so frames that are not asked about below stay unmarked.
    std::vector<char> exists(count, 0);
    const CW_CLIP_ID output = p->pOutputClip->valueAt(float(uiGetFrameNumber(project)));
    // Asked only for frames the buffer holds: the slider's range may reach past the clip.
    const int first = std::max(0, slider->minimum());
    // With 100 frames and a slider running from 0 to 149, the last frame asked for is 99. A
    // negative slider minimum is raised to 0 in the same way.
    const int last = std::min(int(count) - 1, slider->maximum());
    if (output != 0 && last >= first)
        vGetFrameExists(project, output, exists.data(), unsigned(first), unsigned(last));
    // Without an output clip the row shows no frames, not another layer's.
    slider->setFrameMarks(exists.data(), 1, count);
}

// ---- Clip combos and the new output clip.

void frmInsertPage::iccboxInputClip_activated(int index)
{
    // Entry 0 of the combo brings in a new clip through the dialog; the other entries pick a clip
    // the project already has.
    bCallReported(this, [&] {
        const CW_Instance project = pRpProject();
        CW_InsertParameterSet* p = bIsValidInstance(project) ? pGetParameters(project) : nullptr;
        if (!p)
            return;
        CW_CLIP_ID clip = 0;
        if (index != 0) {
            // A negative ID from the combo becomes 0, no clip, instead of wrapping to a large
            // unsigned ID.
            clip = CW_CLIP_ID(std::max(0, ui.iccboxInputClip->eGetCurrentClipID()));
        } else {
            const float f = float(uiGetFrameNumber(project));
            // A cancelled dialog leaves the background clip as it was.
            if (!bRunNewProjectDialog(p->pBackgroundClip->valueAt(f), true))
                return;
            clip = eGetLastClipID(project);
        }
        // 0 is not written, so the background cannot be cleared from here, unlike the layer and
        // output clips.
        if (clip != 0)
            bSetParameterValueCmd<unsigned int>(p->pBackgroundClip, clip, project);
    });
    // The returns above leave only the lambda, so this also runs after a cancelled dialog, when
    // the combo stands on an entry that the parameter does not hold.
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGUI();
        g_pMainWindow->sltUpdateGL();
    }
}

void frmInsertPage::iccboxLayerClip_activated(int)
{
    bCallReported(this, [&] {
        const CW_Instance project = pRpProject();
        // An ID of 0 is written too, which clears the layer clip. The change is one command and
        // starts no render from here.
        if (CW_InsertParameterSet* p = bIsValidInstance(project) ? pGetParameters(project) : nullptr)
            bSetParameterValueCmd<unsigned int>(
                p->pLayerClip, CW_CLIP_ID(std::max(0, ui.iccboxLayerClip->eGetCurrentClipID())), project);
    });
}

void frmInsertPage::iccboxOutputClip_activated(int)
{
    bCallReported(this, [&] {
        const CW_Instance project = pRpProject();
        if (CW_InsertParameterSet* p = bIsValidInstance(project) ? pGetParameters(project) : nullptr)
            bSetParameterValueCmd<unsigned int>(
                p->pOutputClip, CW_CLIP_ID(std::max(0, ui.iccboxOutputClip->eGetCurrentClipID())), project);
    });
}

void frmInsertPage::btnNewClip_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnNewClip_clicked");
        const CW_Instance project = pRpProject();
        CW_InsertParameterSet* p = pGetParameters(project);
        const float f = float(uiGetFrameNumber(project));
        // A missing parameter set and an unset background both end up as 0, so one test covers
        // them.
        const CW_CLIP_ID background = p ? p->pBackgroundClip->valueAt(f) : 0u;
        if (background == 0)
            return;
        // 0 means the dialog made no clip, and the present output clip then stays.
        if (const CW_CLIP_ID made = eRunNewOutputClipDialog(project, background, 0))
            bSetParameterValueCmd<unsigned int>(p->pOutputClip, made, project);
    });
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGUI();
        g_pMainWindow->sltUpdateGL();
    }
}

void frmInsertPage::btnEditLuminanceReferenceClip_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnEditLuminanceReferenceClip_clicked");
        const CW_Instance project = pRpProject();
        CW_InsertParameterSet* p = bIsValidInstance(project) ? pGetParameters(project) : nullptr;
        // An invalid project, a missing parameter set and an unset reference all lead to a null
        // info, which the test below turns away.
        const CW_CLIP_ID reference = p ? p->pLuminanceReferenceClip->valueAt(float(uiGetFrameNumber(project))) : 0u;
        const CW_ClipInfo* info = reference != 0 ? pcstctGetClipInfo(project, reference) : nullptr;
        // A clip of no chosen frames has nothing to edit.
        if (!info || info->vecDiscreteFrames.empty())
            return;
        // The list points into a copy that outlives the table's filling.
        const std::vector<CW_DiscreteFrame> records = info->vecDiscreteFrames;
        // Declared after the records, so it is freed before the vector its entries point into.
        // Both live until the modal exec() below has returned.
        const std::unique_ptr<Tam_List, void (*)(Tam_List*)> frames(tam_list_new(nullptr), &tam_list_free);
        for (const CW_DiscreteFrame& record : records)
            tam_list_insert_next(frames.get(), tam_list_tail(frames.get()), &record);
        // Made on first use and kept for later calls. Its Qt parent, the main window or else this
        // page, deletes it.
        if (!m_pLuminanceReferenceDialog)
            m_pLuminanceReferenceDialog
                = new frmSparseClip(g_pMainWindow ? static_cast<QWidget*>(g_pMainWindow) : static_cast<QWidget*>(this));
        m_pLuminanceReferenceDialog->setWindowTitle(tr("Luminance Reference"));
        // The clip as it is at the last frame there can be.
        const CW_CLIP_ID clip = p->pLuminanceReferenceClip->valueAt(4294967295.0f);
        m_pLuminanceReferenceDialog->vAddFramesToTable(project, frames.get(), QString(), clip);
        m_pLuminanceReferenceDialog->exec();
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGL();
    });
}

CW_CLIP_ID frmInsertPage::checkAlphaClip(QWidget* parent, CW_CLIP_ID clip, CW_MacroCommand* command)
{
    // Set only at the very end, so each refusal, a cancelled question and a missing clip all give
    // 0.
    CW_CLIP_ID result = 0;
    bCallReported(parent, [&] {
        CW_AutoLock(&g_mtxEngine, "checkAlphaClip");
        const CW_Instance project = pRpProject();
        const CW_ClipInfo* info = bIsValidInstance(project) ? pcstctGetClipInfo(project, clip) : nullptr;
        if (!info)
            return;
        if (info->colourspace.bConversionRequired()) {
            vShowInformation(parent,
                tr("The specified clip has colourspace conversion defined.\nIt cannot be used as a matte clip."));
            return;
        }
        if (bGetIsGarbageMatteClip(project, clip)) {
            vShowInformation(parent, tr("The specified clip is a matte clip for another layer."));
            return;
        }
        // Only an RGB clip needs the user's consent, as accepting it changes the clip's format.
        // Clips of other formats go straight through.
        if (info->iImageFormat == TAM_RGB) {
            const QString text = tr("The format of the clip is ")
                + QString::fromLatin1(tam_image_format_string(info->iImageFormat)) + QStringLiteral(". ")
                + qstrGetProductName(qstrGetProduct()) + tr(" will convert the clip to grey-level,");
            if (eAskWarning(parent, text, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
                return;
            // The change is made on a copy and handed over with the caller's command, so the
            // engine's own record is not altered behind its back.
            CW_ClipInfo grey = *info;
            grey.iImageFormat = TAM_GREY;
            vSetClipInfo(project, clip, grey, command);
        }
        result = clip;
    });
    return result;
}
