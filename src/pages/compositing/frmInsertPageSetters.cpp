// The Insert page's parameter setters: the check boxes and radios, the edge-width locks, the
// reference-frame list with its buttons, the colour samples and the fill preview.
#include "frmInsertPage.h"

#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/MurnSetter.h"

#include <QRegularExpression>
#include <cfloat>
#include <climits>
#include <set>

namespace {

void vIpRefresh(bool gl, bool gui)
{
    if (!g_pMainWindow)
        return;
    if (gl)
        g_pMainWindow->sltUpdateGL();
    if (gui)
        g_pMainWindow->sltUpdateGUI();
}

CW_Instance pIpProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

// The background clip's first-frame number: frame numbers in the page's text are the
// engine's frames plus it.
long long llIpFrameOffset(CW_Instance project, CW_InsertParameterSet* p)
{
    // Read at frame 0, so the offset does not depend on the frame shown. For a clip that starts at
    // 1001, engine frame 4 appears in the page as 1005; without a background clip the two
    // numberings are the same.
    const CW_CLIP_ID background = p ? p->pBackgroundClip->valueAt(0.0f) : 0u;
    return background != 0 ? iGetClipFirstFrameOffset(project, background) : 0;
}

// Makes the keys of a keyed set exactly the given frames, as one step of the command.
void vIpSetKeyFrames(Murn::NumericParameter<bool>* keys, const std::set<unsigned int>& frames,
    Vosk::CompositeCommand& command)
{
    // Taken before the step is added, so that undo can bring back values and interpolation as they
    // were.
    const auto before = keys->vecGetKeys();
    // Both functions hold their own copies of the frames and the old keys, so they work whenever
    // the command is done or undone. The parameter is held by pointer and has to outlive the
    // command.
    command.vAddStep(
        [keys, frames] {
            // With 3 and 7 wanted and keys at 3.0, 5.0 and 7.5, the key at 5.0 goes as unwanted
            // and the one at 7.5 because it is not on a whole frame, though it truncates to 7. The
            // negative test stands first because converting a negative time to unsigned has no
            // defined result.
            for (const auto& key : keys->vecGetKeys())
                if (key.fTime < 0.0f || !frames.count(unsigned(key.fTime)) || float(unsigned(key.fTime)) != key.fTime)
                    keys->removeKeyAt(key.fTime);
            // A key that is already there is not written again, so it keeps its interpolation. In
            // the example above only frame 7 is added.
            for (unsigned int frame : frames)
                if (!keys->bHasKeyAt(float(frame)))
                    keys->setValueAt(true, float(frame));
        },
        [keys, before] {
            // Undo rebuilds the whole set instead of reversing single changes, which also restores
            // keys that lay between frames. The value goes first, since the interpolation belongs
            // to a key that has to exist.
            keys->vClearKeys();
            for (const auto& key : before) {
                keys->setValueAt(key.value, key.fTime);
                keys->setInterpolationAt(key.eInterpolation, key.fTime);
            }
        });
}

// Times are cut to whole frames, so 7.5 counts as 7, and keys that fall on the same frame merge.
// The set is in ascending order, which gives the page's list its order.
std::set<unsigned int> setIpKeyFrames(const Murn::NumericParameter<bool>* keys)
{
    std::set<unsigned int> frames;
    for (const auto& key : keys->vecGetKeys())
        if (key.fTime >= 0.0f)
            frames.insert(unsigned(key.fTime));
    return frames;
}

} // namespace

// Holds the engine lock for the whole of the work and skips it when there is no parameter set, so
// callers need not test the pointer. The work is run before this returns, which is why callers can
// capture their locals by reference.
void frmInsertPage::vWithParameters(
    const char* tag, const std::function<void(CW_Instance, CW_InsertParameterSet*)>& work)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        const CW_Instance project = pIpProject();
        if (CW_InsertParameterSet* p = pGetParameters(project))
            work(project, p);
    });
}

// ---- Rule 1: a layer parameter written as one undo step, then the render hub.

void frmInsertPage::vSetLayerParameter(InsertSwitch member, bool value)
{
    // The member pointer says which switch to write, so one body serves many check boxes. The
    // write precedes the render, which has to see the new value, and the refresh comes last to
    // show the result.
    vWithParameters("SET_LAYER_PARAMETER", [&](CW_Instance project, CW_InsertParameterSet* p) {
        bSetParameterValueCmd<bool>(p->*member, value, project);
        vRenderCurrentFrameIfEnabled(project);
        vIpRefresh(true, true);
    });
}

// ---- Rule 2: a fill filter, then the hub or the fill preview.

void frmInsertPage::vSetFillParameter(InsertSwitch member, bool value)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "DEFINE_SLOT_FILLPARAM");
        const CW_Instance project = pIpProject();
        if (CW_InsertParameterSet* p = pGetParameters(project)) {
            // The engine lock is already held here, so this relies on the mutex letting the same
            // thread take it again.
            CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
            bSetParameterValueCmd<bool>(p->*member, value, project);
            // With rendering on change turned off, the fill alone is computed and its clip brought
            // into the viewer, so the edit still has a visible effect.
            if (pGetViewOptionsManager()->renderOnParameterChange)
                vRenderCurrentFrameIfEnabled(project);
            else
                vPreviewFill();
        }
        // Stands outside the parameter test, unlike in vSetLayerParameter, so the widgets are
        // brought back in line even when nothing was written.
        vIpRefresh(true, true);
    });
}

// ---- Rule 4: a box whose change takes the rendered frame back, then the hub or the
// preview of what the fill filters leave.

void frmInsertPage::vSetFillPreviewParameter(InsertSwitch member, bool value)
{
    vWithParameters("SET_LAYER_PARAMETER", [&](CW_Instance project, CW_InsertParameterSet* p) {
        const bool changed = bSetParameterValueCmd<bool>(p->*member, value, project);
        // Done whether or not the value changed, and before the hub. With rendering on change off,
        // a frame made under the old setting would otherwise stay in place.
        bUndoRenderSurfaceCurrentFrame(project, false);
        ViewOptionsManager* view = pGetViewOptionsManager();
        if (view->renderOnParameterChange)
            vRenderCurrentFrameIfEnabled(project);
        else
            vFillPreview(project, p, false);
        // The viewer is redrawn if the preview is on, or if both overlays and surface are on;
        // overlays alone are not enough. The widgets are refreshed only when the value really
        // changed.
        vIpRefresh(view->showPreview || (view->showOverlays && view->showSurface), changed);
    });
}

void frmInsertPage::chkbxGenerateLuminanceClips_clicked()
{
    vSetLayerParameter(&CW_InsertParameterSet::pGenerateLuminanceClips, ui.chkbxGenerateLuminanceClips->isChecked());
}

void frmInsertPage::chkbxUseAlphaOfLayer_clicked()
{
    vSetLayerParameter(&CW_InsertParameterSet::pUseAlphaOfLayer, ui.chkbxUseAlphaOfLayer->isChecked());
}

void frmInsertPage::chkbxUseAlphaOfBackground_clicked()
{
    vSetLayerParameter(&CW_InsertParameterSet::pUseAlphaOfBackground, ui.chkbxUseAlphaOfBackground->isChecked());
}

void frmInsertPage::chkbxInvertAlphaOfLayer_clicked()
{
    vSetLayerParameter(&CW_InsertParameterSet::pInvertAlphaOfLayer, ui.chkbxInvertAlphaOfLayer->isChecked());
}

void frmInsertPage::chkbxInvertGarbageMatte_clicked()
{
    vSetLayerParameter(&CW_InsertParameterSet::pInvertGarbageMatte, ui.chkbxInvertGarbageMatte->isChecked());
}

void frmInsertPage::chkbxInvertAlphaOfBackground_clicked()
{
    vSetLayerParameter(&CW_InsertParameterSet::pInvertAlphaOfBackground, ui.chkbxInvertAlphaOfBackground->isChecked());
}

void frmInsertPage::rbtnLuminanceEffectsOff_clicked()
{
    // The button stands for off while the parameter stands for on, hence the negation: a checked
    // button writes false.
    vSetLayerParameter(&CW_InsertParameterSet::pLuminanceEffects, !ui.rbtnLuminanceEffectsOff->isChecked());
}

void frmInsertPage::chkbxShadowsFromSamples_clicked()
{
    vSetLayerParameter(&CW_InsertParameterSet::pShadowsFromSamples, ui.chkbxShadowsFromSamples->isChecked());
}

void frmInsertPage::chkbxShadowsFromFilteredImages_clicked()
{
    // Turning this on makes the hub register the filtered frames clip on its next pass, provided
    // the luminance effects are on too.
    vSetLayerParameter(
        &CW_InsertParameterSet::pShadowsFromFilteredImages, ui.chkbxShadowsFromFilteredImages->isChecked());
}

void frmInsertPage::chkbxBuildEveryFilteredFrame_clicked()
{
    vSetLayerParameter(&CW_InsertParameterSet::pBuildEveryFilteredFrame, ui.chkbxBuildEveryFilteredFrame->isChecked());
}

void frmInsertPage::chkbxAntialiasing_clicked()
{
    vSetLayerParameter(&CW_InsertParameterSet::pAntialiasing, ui.chkbxAntialiasing->isChecked());
}

void frmInsertPage::chkbxGenerateRenderMatteClip_clicked()
{
    // The matte clip itself is made later, by vRegisterDerivedClips, when the hub or a render
    // button next calls it.
    vSetLayerParameter(&CW_InsertParameterSet::pGenerateRenderMatteClip, ui.chkbxGenerateRenderMatteClip->isChecked());
}

void frmInsertPage::chkbxFocusBlur_clicked()
{
    vSetLayerParameter(&CW_InsertParameterSet::pFocusBlur, ui.chkbxFocusBlur->isChecked());
}

void frmInsertPage::chkbxMotionBlur_clicked()
{
    vSetLayerParameter(&CW_InsertParameterSet::pMotionBlur, ui.chkbxMotionBlur->isChecked());
}

void frmInsertPage::chkbxEdgeEnhancement_clicked()
{
    vSetLayerParameter(&CW_InsertParameterSet::pEdgeEnhancement, ui.chkbxEdgeEnhancement->isChecked());
}

void frmInsertPage::chkbxApplyBlackFilter_clicked()
{
    vSetFillParameter(&CW_InsertParameterSet::pApplyBlackFilter, ui.chkbxApplyBlackFilter->isChecked());
}

void frmInsertPage::chkbxApplyWhiteFilter_clicked()
{
    vSetFillParameter(&CW_InsertParameterSet::pApplyWhiteFilter, ui.chkbxApplyWhiteFilter->isChecked());
}

void frmInsertPage::chkbxApplyRedFilter_clicked()
{
    vSetFillParameter(&CW_InsertParameterSet::pApplyRedFilter, ui.chkbxApplyRedFilter->isChecked());
}

void frmInsertPage::chkbxApplyGreenFilter_clicked()
{
    vSetFillParameter(&CW_InsertParameterSet::pApplyGreenFilter, ui.chkbxApplyGreenFilter->isChecked());
}

void frmInsertPage::chkbxApplyBlueFilter_clicked()
{
    vSetFillParameter(&CW_InsertParameterSet::pApplyBlueFilter, ui.chkbxApplyBlueFilter->isChecked());
}

void frmInsertPage::rbtnLinearLuminanceModel_clicked()
{
    // A clicked radio button ends up checked, so the value is fixed by which button it was. The
    // two buttons of a pair write opposite values to one parameter.
    vSetLayerParameter(&CW_InsertParameterSet::pQuadraticLuminanceModel, false);
}

void frmInsertPage::rbtnQuadraticLuminanceModel_clicked()
{
    vSetLayerParameter(&CW_InsertParameterSet::pQuadraticLuminanceModel, true);
}

void frmInsertPage::rbtnBrightnessCloneFill_clicked()
{
    // Clone and smooth are the two states of one switch, and brightness and colour each have their
    // own, so the choices are independent.
    vSetFillParameter(&CW_InsertParameterSet::pBrightnessCloneFill, true);
}

void frmInsertPage::rbtnBrightnessSmoothFill_clicked()
{
    vSetFillParameter(&CW_InsertParameterSet::pBrightnessCloneFill, false);
}

void frmInsertPage::rbtnColourCloneFill_clicked()
{
    vSetFillParameter(&CW_InsertParameterSet::pColourCloneFill, true);
}

void frmInsertPage::rbtnColourSmoothFill_clicked()
{
    vSetFillParameter(&CW_InsertParameterSet::pColourCloneFill, false);
}

void frmInsertPage::chkbxRestrictFillToRenderedArea_clicked()
{
    // Uses the rule that takes the rendered frame back first, and leaves the viewer on its present
    // clip when only a preview is made.
    vSetFillPreviewParameter(
        &CW_InsertParameterSet::pRestrictFillToRenderedArea, ui.chkbxRestrictFillToRenderedArea->isChecked());
}

void frmInsertPage::chkbxUseGarbageMatteOfLayer_clicked()
{
    vSetFillPreviewParameter(&CW_InsertParameterSet::pUseGarbageMatteOfLayer, ui.chkbxUseGarbageMatteOfLayer->isChecked());
}

// ---- Slots with a command of their own.

void frmInsertPage::vCommitValues(const char* tag,
    const std::function<void(CW_Instance, CW_InsertParameterSet*, Vosk::CompositeCommand&)>& write,
    bool undoRenderFirst, bool refreshGL)
{
    vWithParameters(tag, [&](CW_Instance project, CW_InsertParameterSet* p) {
        // Takes the frame back before the new values are written and ahead of the hub, so a result
        // of the old values does not linger when rendering on change is off.
        if (undoRenderFirst)
            bUndoRenderSurfaceCurrentFrame(project, false);
        Vosk::CompositeCommand command;
        // The callback only collects its writes in the command. They are committed together below,
        // so several values make one undo step.
        write(project, p, command);
        // The step keeps the current frame, as the set-and-commit helpers' steps do: undoing
        // it does not move to another frame.
        bMakeParameterChange(project, command, nullptr, 1.0f, true);
        vRenderCurrentFrameIfEnabled(project);
        vIpRefresh(refreshGL, true);
    });
}

void frmInsertPage::chkbxApply3DSurfaceDepthEffect_clicked()
{
    const bool on = ui.chkbxApply3DSurfaceDepthEffect->isChecked();
    // The first flag takes the rendered frame back before the change, the second redraws the
    // viewer afterwards. The luminance map setter passes false for both.
    vCommitValues(
        "frmInsertPage",
        [on](CW_Instance project, CW_InsertParameterSet* p, Vosk::CompositeCommand& command) {
            bSetParameterValueNow<bool>(p->pApply3DSurfaceDepthEffect, on, project, &command);
        },
        true, true);
}

void frmInsertPage::vSetLuminanceMap(bool colour)
{
    vCommitValues(
        "frmInsertPage",
        [colour](CW_Instance project, CW_InsertParameterSet* p, Vosk::CompositeCommand& command) {
            // Choosing either map also switches the luminance effects on. Both writes go into the
            // same command, so a single undo takes back the map and the switch together.
            bSetParameterValueNow<bool>(p->pLuminanceEffects, true, project, &command);
            bSetParameterValueNow<bool>(p->pColourLuminanceMap, colour, project, &command);
        },
        false, false);
}

void frmInsertPage::rbtnGreyLevelLuminanceMap_clicked()
{
    // The parameter means colour, so the grey-level button is negated: checked gives false. Both
    // buttons thus end in the same call.
    vSetLuminanceMap(!ui.rbtnGreyLevelLuminanceMap->isChecked());
}

void frmInsertPage::rbtnColourLuminanceMap_clicked()
{
    vSetLuminanceMap(ui.rbtnColourLuminanceMap->isChecked());
}

// ---- Edge widths.

void frmInsertPage::chkbxLockHorizontalEdgeWidths_clicked()
{
    // No parameter is written: the box only decides how the edit fields are tied to their
    // parameters.
    vRebindEdgeWidths();
}

void frmInsertPage::chkbxLockVerticalEdgeWidths_clicked()
{
    vRebindEdgeWidths();
}

void frmInsertPage::chkbxLockAllEdgeWidths_clicked()
{
    vRebindEdgeWidths();
}

// Derives the bindings afresh from the three lock boxes, so it can be called after any of them
// changes, in any order.
void frmInsertPage::vRebindEdgeWidths()
{
    // The old bindings go before new ones are made, so a field is not tied to its parameters
    // twice. They are also gone when the sizes below do not match, which leaves the fields
    // unbound.
    m_vecEdgeBindings.clear();
    // Fields and parameters are paired by position, so lists of different lengths cannot be bound.
    if (m_lstAllEdgeParameters.size() != m_lstAllEdges.size())
        return;
    // One bit for each lock: 4 for all, 2 for vertical, 1 for horizontal. Horizontal and vertical
    // together give 3, two separate locked pairs; any code from 4 to 7 means the lock on all edges
    // wins.
    const int code = (ui.chkbxLockAllEdgeWidths->isChecked() ? 4 : 0)
        | (ui.chkbxLockVerticalEdgeWidths->isChecked() ? 2 : 0)
        | (ui.chkbxLockHorizontalEdgeWidths->isChecked() ? 1 : 0);
    if (code >= 4) {
        // A single binding spans all the edges, so the pair locks make no difference here.
        m_vecEdgeBindings.push_back(makeMurnUpdater<float>(m_lstAllEdges, m_lstAllEdgeParameters, false));
        return;
    }
    // A pair that is not locked keeps each edit on its own parameter, whatever the other
    // pair does.
    const auto bind = [this](const QList<QLineEdit*>& edits, const QList<Murn::NumericParameter<float>*>& parameters,
                          bool locked) {
        if (locked) {
            m_vecEdgeBindings.push_back(makeMurnUpdater<float>(edits, parameters, true));
            return;
        }
        // One binding for each field, matched to the parameter at the same position in its list.
        for (int i = 0; i < edits.size(); ++i)
            m_vecEdgeBindings.push_back(makeMurnUpdater<float>(edits[i], parameters[i], false));
    };
    // With only the horizontal box checked the code is 1: 1 & 1 binds the horizontal edges as one,
    // while 1 & 2 is 0 and leaves each vertical edge on its own.
    bind(m_lstHorizontalEdges, m_lstHorizontalEdgeParameters, code & 1);
    bind(m_lstVerticalEdges, m_lstVerticalEdgeParameters, code & 2);
}

// ---- Reference frames.

std::vector<long long> frmInsertPage::vecReadFrameList(const QString& text)
{
    // Anything but a digit or a comma acts as a separator. "10-12 7" is read as 10, 12 and 7: a
    // dash does not make a range, and no entry can be negative.
    static const QRegularExpression notListed(QStringLiteral("[^0-9,]"));
    QString cleaned = text;
    cleaned.replace(notListed, QStringLiteral(","));
    std::vector<long long> entries;
    // Empty parts come from neighbouring separators, as in "5, 6", and are skipped so that they do
    // not count as entries.
    for (const QString& part : cleaned.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const long long value = part.toLongLong(&ok);
        // An entry too long to be a number is no frame (never frame 0).
        if (ok)
            entries.push_back(value);
    }
    // Order and repeats are kept as typed; a caller that needs distinct frames puts them into a
    // set.
    return entries;
}

QString frmInsertPage::qstrFilterReferenceFrameList() const
{
    return ui.edtFilterReferenceFrameList->text();
}

// Goes by the text in the list field and not by the stored keys, so numbers typed but not yet
// entered count as well.
void frmInsertPage::bIsCurrentFrameAReferenceFrame(CW_Instance project, bool& isReference)
{
    // Set first, so each early return answers no.
    isReference = false;
    CW_InsertParameterSet* p = pGetParameters(project);
    const unsigned int frame = uiGetFrameNumber(project);
    if (!p || p->pBackgroundClip->valueAt(float(frame)) == 0)
        return;
    // The text holds shown frame numbers, so the current frame is converted before comparing: with
    // an offset of 1001, frame 4 matches an entry of 1005.
    const long long shown = iGetClipFirstFrameOffset(project, p->pBackgroundClip->valueAt(float(frame))) + frame;
    for (long long entry : vecReadFrameList(qstrFilterReferenceFrameList()))
        if (entry == shown)
            isReference = true;
}

// The way back from vecReadFrameList: stored keys become the comma-separated text. Setting the
// text does not emit returnPressed, so this does not run the slot below.
void frmInsertPage::vSetFrameListText(CW_Instance project, CW_InsertParameterSet* p)
{
    const long long offset = llIpFrameOffset(project, p);
    QStringList entries;
    // Whole numbers: a frame number past six digits must read back as the same frame.
    for (unsigned int frame : setIpKeyFrames(p->pFilterReferenceFrames))
        entries << QString::number(offset + frame);
    ui.edtFilterReferenceFrameList->setText(entries.join(QLatin1Char(',')));
}

void frmInsertPage::edtFilterReferenceFrameList_returnPressed()
{
    vWithParameters("sltReRenderCurrentFrame", [&](CW_Instance project, CW_InsertParameterSet* p) {
        // Widened to signed 64 bits, so that the sums and differences with the offset below cannot
        // wrap as unsigned numbers would.
        const long long first = uiGetFirstFrameSelectionOccurs(project);
        const long long last = uiGetLastFrameSelectionOccurs(project);
        const long long offset = llIpFrameOffset(project, p);
        QStringList kept;
        std::set<unsigned int> frames;
        for (long long entry : vecReadFrameList(ui.edtFilterReferenceFrameList->text())) {
            // Entries are in shown numbers and the selection in engine frames, so the limits are
            // shifted. With a selection of 0 to 99 and an offset of 1001, entries from 1001 to
            // 1100 pass and 1101 is dropped.
            if (entry < offset + first || entry > offset + last)
                continue;
            kept << QString::number(entry);
            // The range test has already put the difference between first and last, so it is not
            // negative and the cast keeps its value.
            frames.insert(unsigned(entry - offset));
        }
        // Written back so that the field no longer lists entries that were dropped as out of
        // range.
        ui.edtFilterReferenceFrameList->setText(kept.join(QLatin1Char(',')));
        // The keys become the kept frames: frames taken out of the text go too.
        Vosk::CompositeCommand command;
        vIpSetKeyFrames(p->pFilterReferenceFrames, frames, command);
        // Committed as one step: a single undo restores the whole former set of keys, however many
        // frames were added or removed.
        bMakeParameterChange(project, command, nullptr, 1.0f, true);
        vIpRefresh(false, true);
    });
}

void frmInsertPage::vSetReferenceFrame(const char* tag, bool add)
{
    vWithParameters(tag, [&](CW_Instance project, CW_InsertParameterSet* p) {
        const unsigned int frame = uiGetFrameNumber(project);
        // Starts from the stored keys, not from the field, so text typed but never entered is
        // replaced when the list is rewritten below.
        std::set<unsigned int> frames = setIpKeyFrames(p->pFilterReferenceFrames);
        // Adding a frame that is already there, or removing one that is not, leaves the set as it
        // is.
        if (add)
            frames.insert(frame);
        else
            frames.erase(frame);
        Vosk::CompositeCommand command;
        vIpSetKeyFrames(p->pFilterReferenceFrames, frames, command);
        bMakeParameterChange(project, command, nullptr, 1.0f, true);
        vSetFrameListText(project, p);
        // The current frame is now a reference frame exactly if it was added, so only the opposite
        // action is left open.
        ui.btnAddFilterReferenceFrame->setEnabled(!add);
        ui.btnRemoveReferenceFrame->setEnabled(add);
        const CW_CLIP_ID filtered = p->pFilteredFramesClip->valueAt(float(frame));
        // Only a removal unloads the filtered frames, and it does so for the clip and not just for
        // the current frame. An ID of 0 means there is no such clip yet.
        if (!add && filtered != 0)
            vUnloadClip(project, filtered, nullptr);
    });
}

void frmInsertPage::btnAddFilterReferenceFrame_clicked()
{
    vSetReferenceFrame("btnAddFilterReferenceFrame_clicked", true);
}

void frmInsertPage::btnRemoveReferenceFrame_clicked()
{
    vSetReferenceFrame("btnRemoveFilterReferenceFrame_clicked", false);
}

// ---- Colour samples.

void frmInsertPage::vColourSampleAction(const char* tag, void (*add)(CW_Instance, float, float))
{
    // One body for the three sample buttons: with a function given, a sample or group is added at
    // the mouse position, and with null the selected sample is deleted.
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        const CW_Instance project = pIpProject();
        CW_InsertParameterSet* p = pGetParameters(project);
        const float f = float(uiGetFrameNumber(project));
        // Samples can be edited only while overlays are shown, and only if the shadows are really
        // taken from them: effects, filtered images and samples on, and no luminance reference
        // clip set. The parameter pointer is tested before its first use in this chain.
        if (!pGetViewOptionsManager()->showOverlays || !p || !p->pLuminanceEffects->valueAt(f)
            || !p->pShadowsFromFilteredImages->valueAt(f) || !p->pShadowsFromSamples->valueAt(f)
            || p->pLuminanceReferenceClip->valueAt(f) != 0)
            return;
        if (add) {
            // FLT_MAX stays in both coordinates when there is no viewer or it has no mouse
            // position yet, which it reports as INT_MAX. The add function is then still called,
            // with these values.
            float x = FLT_MAX;
            float y = FLT_MAX;
            frmMainGLWidget* viewer = g_pMainWindow ? g_pMainWindow->pGetGLWidget() : nullptr;
            if (viewer && viewer->iGetLastMouseX() != INT_MAX) {
                convertDisplayToImageCoordinates(project, viewer->iGetLastMouseX(), viewer->iGetLastMouseY(), x, y);
                const CW_BaseClipInfo* background = pcstctGetBaseClipInfo(project, p->pBackgroundClip->valueAt(f));
                // In field-based material one field has half the lines of the frame, so an image
                // row of 300 becomes 150. The column is not affected.
                if (background && (background->iFieldMode == CW_UPPER_FIELD_FIRST || background->iFieldMode == CW_LOWER_FIELD_FIRST))
                    y /= 2.0f;
            }
            add(project, x, y);
        } else {
            // Works on the selection, so no mouse position is needed.
            vDeleteSelectedColourSample(project);
        }
        vIpRefresh(true, true);
    });
}

void frmInsertPage::btnNewColourSampleGroup_clicked()
{
    vColourSampleAction("btnNewColourSampleGroup_clicked", &vAddColourSampleGroup);
}

void frmInsertPage::btnNewSample_clicked()
{
    vColourSampleAction("btnNewSample_clicked", &vAddColourSample);
}

void frmInsertPage::btnDeleteSample_clicked()
{
    vColourSampleAction("btnDeleteSample_clicked", nullptr);
}

// ---- Fill preview.

void frmInsertPage::vFillPreview(CW_Instance project, CW_InsertParameterSet* p, bool show)
{
    const unsigned int frame = uiGetFrameNumber(project);
    const float f = float(frame);
    // With the last filter switched off there is nothing to preview. The filled image of this
    // frame is unloaded so that it does not outlive its setting; other frames are not touched.
    if (!p->bAnyFillFilterAt(f)) {
        if (const CW_CLIP_ID filled = p->pFilledClip->valueAt(f))
            vUnloadImage(project, filled, frame, nullptr);
        return;
    }
    // The filter may have just been turned on for the first time, so the filled clip is registered
    // before it is rendered into.
    vRegisterDerivedClips(project);
    vSetProgressText(tr("Previewing regions to fill"));
    std::string error;
    const bool done = bRenderFilledFrameColours(project, false, error);
    // Cleared at once, ahead of the result test, so the message goes away after a failure too.
    vSetProgressText(QString());
    if (done) {
        // Read only after registration, which may have filled in the ID just now.
        const CW_CLIP_ID filled = p->pFilledClip->valueAt(f);
        // The caller decides whether the viewer moves to the filled clip; vSetFillPreviewParameter
        // passes false to leave the view where it is.
        if (show && filled != 0)
            pGetViewOptionsManager()->setClipToDisplay(filled, true);
    } else if (g_pMainWindow && g_pMainWindow->pGetGLWidget()) {
        // A failed preview is reported inside the viewer, not in a message box, so the user can go
        // on editing.
        g_pMainWindow->pGetGLWidget()->vDrawMessageText(project, QString::fromStdString(error));
    }
}

// Always brings the filled clip into view on success. It takes no lock of its own;
// vSetFillParameter calls it with the engine lock held.
void frmInsertPage::vPreviewFill()
{
    bCallReported(this, [&] {
        const CW_Instance project = pIpProject();
        if (CW_InsertParameterSet* p = pGetParameters(project))
            vFillPreview(project, p, true);
    });
}
