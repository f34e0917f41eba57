/*
 * Ties a panel of widgets to the parameters of the layer currently selected in the current
 * project. In one direction, vUpdateGUI and sltRestoreParameters read the layer's values at the
 * current frame and load them into the widgets. In the other, the slots look the layer up again,
 * write the widget's value to it and ask the main window to redraw. In and out points take a
 * longer path: the buttons and the frame slider first put text into the two time code edits, and
 * vApplyPointRule then reads both edits back, so those texts are shared state that must be right
 * before it runs.
 */
#include "frmLayerProperties.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ResourceLoading.h"
#include "app/ShellAccessors.h"
#include "clips/ClipImport.h"
#include "mainwindow/frmMain.h"
#include "tamsin.h"
#include "tolvane.h"
#include "velmor.h"
#include "velmor/layerproperties.h"
#include "widgets/CWKControlForm.h"
#include "widgets/CWKFrameTextRule.h"
#include "widgets/CWKSlider.h"
#include "widgets/MurnSetter.h"
#include "widgets/PageParameters.h"

#include <QKeyEvent>

namespace {

// The blend modes in the order of the engine's blend-mode index.
const char* const kapszBlendModes[] = {QT_TRANSLATE_NOOP("frmLayerProperties", "Add"),
    QT_TRANSLATE_NOOP("frmLayerProperties", "Subtract")};

// Null until the main window exists, so callers test the result before they use the slider.
CWKSlider* pLpSlider()
{
    return g_pMainWindow ? g_pMainWindow->sldrFrameNumber : nullptr;
}

// Parameter values are looked up with valueAt at a float position, hence the conversion from the
// engine's whole frame number.
float fLpCurrentFrame(CW_Instance project)
{
    return float(uiGetFrameNumber(project));
}

} // namespace

frmLayerProperties::frmLayerProperties(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    vInitialize();
}

// Needs the widgets that setupUi creates, so the constructor calls it second. Run it once per
// panel: a second run would connect the slots twice and add the blend modes again. The combo and
// check boxes are connected through activated and clicked, which Qt emits for user actions and not
// for setCurrentIndex or setChecked, so loading values into them does not come back here as an
// edit.
void frmLayerProperties::vInitialize()
{
    connect(iccboxInsertClip, qOverload<int>(&QComboBox::activated), this,
        &frmLayerProperties::iccboxInsertClip_activated);
    connect(iccboxMatteClip, qOverload<int>(&QComboBox::activated), this,
        &frmLayerProperties::iccboxMatteClip_activated);
    connect(cboxBlendMode, qOverload<int>(&QComboBox::activated), this, &frmLayerProperties::cboxBlendMode_activated);
    connect(chkbxInvertMatte, &QCheckBox::clicked, this, &frmLayerProperties::chkbxInvertMatte_clicked);
    connect(chkbxLinkToAdjustedTrack, &QCheckBox::clicked, this,
        &frmLayerProperties::chkbxLinkToAdjustedTrack_clicked);
    connect(btnSetInPoint, &QPushButton::clicked, this, &frmLayerProperties::btnSetInPoint_clicked);
    connect(btnResetInPoint, &QPushButton::clicked, this, &frmLayerProperties::btnResetInPoint_clicked);
    connect(btnSetOutPoint, &QPushButton::clicked, this, &frmLayerProperties::btnSetOutPoint_clicked);
    connect(btnResetOutPoint, &QPushButton::clicked, this, &frmLayerProperties::btnResetOutPoint_clicked);
    connect(tcedtLayerInpoint, &CWKLineEditTimeCode::valueChanged, this,
        &frmLayerProperties::iedtLayerInpoint_valueChanged);
    connect(tcedtLayerOutpoint, &CWKLineEditTimeCode::valueChanged, this,
        &frmLayerProperties::iedtLayerOutpoint_valueChanged);
    // This is the one place where the slider is connected, so the main window must already exist
    // when the panel is built for dragged marks to reach it.
    if (CWKSlider* slider = pLpSlider())
        connect(slider, qOverload<int, bool, int>(&CWKSlider::valueChanged), this,
            &frmLayerProperties::sldrFrameNumber_valueChanged);
    connect(iscboxSelectionLinkedToTrack, &QComboBox::textActivated, this,
        qOverload<const QString&>(&frmLayerProperties::iscboxSelectionLinkedToTrack_activated));
    connect(iscboxSelectionLinkedToTrack, qOverload<int>(&QComboBox::activated), this,
        qOverload<int>(&frmLayerProperties::iscboxSelectionLinkedToTrack_activated));
    // The position of an item is the value that cboxBlendMode_activated commits: picking the
    // second entry, Subtract, stores 1. Reordering the array would change the meaning of stored
    // values.
    for (const char* mode : kapszBlendModes)
        cboxBlendMode->addItem(tr(mode));
    // Each button shows its own picture, as the main window's set and reset buttons do.
    btnSetInPoint->setIcon(qicnGetResourceIconSet(QStringLiteral("SetInPoint.png")));
    btnResetInPoint->setIcon(qicnGetResourceIconSet(QStringLiteral("ResetInPoint.png")));
    btnSetOutPoint->setIcon(qicnGetResourceIconSet(QStringLiteral("SetOutPoint.png")));
    btnResetOutPoint->setIcon(qicnGetResourceIconSet(QStringLiteral("ResetOutPoint.png")));
}

void frmLayerProperties::keyPressEvent(QKeyEvent* event)
{
    // QDialog's own handler, which reacts to Escape and Enter, is not called; the ignored event
    // goes on to the parent widget.
    event->ignore();
}

void frmLayerProperties::sltZoomWindowsActive(CW_Instance, bool& first, bool& second, bool& third)
{
    first = false;
    second = false;
    third = false;
}

// Checks the project before asking it for a selection, and takes an id of 0 or below as no layer.
// Callers have to test for null, since a selection can be absent at any time.
CW_LayerParameterSet* frmLayerProperties::pCurrentParameters(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return nullptr;
    const int layer = iGetCurrentSelectionID(project);
    return layer > 0 ? pGetLayerParameters(project, layer) : nullptr;
}

CW_CLIP_ID frmLayerProperties::eGetMatteClipID() const
{
    // A negative id from the combo counts as no clip: -1 becomes 0.
    return CW_CLIP_ID(std::max(0, iccboxMatteClip->eGetCurrentClipID()));
}

// The argument is just tested against 0. sltRestoreParameters passes a layer id, but the layer
// that gets bound is the one pCurrentParameters finds in the current project, not the one named by
// the number.
void frmLayerProperties::vSetParameterMapping(unsigned int on)
{
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    CW_LayerParameterSet* parameters = on ? pCurrentParameters(project) : nullptr;
    cboxBlendMode->vSetParameter(pGetLayerBlendMode(parameters));
    chkbxInvertMatte->vSetParameter(pGetLayerInvertMatte(parameters));
    iscboxSelectionLinkedToTrack->vSetParameter(pGetLayerLinkedLayer(parameters));
    chkbxLinkToAdjustedTrack->vSetParameter(pGetLayerLinkToAdjustedTrack(parameters));
    tcedtLayerInpoint->vSetParameter(pGetLayerInPoint(parameters));
    tcedtLayerOutpoint->vSetParameter(pGetLayerOutPoint(parameters));
}

void frmLayerProperties::vClearParameterMapping()
{
    vSetParameterMapping(0);
}

void frmLayerProperties::vRedraw()
{
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGL();
}

// Used after edits to the points and the track link, and after a new matte clip is made. Blend
// mode, matte inversion and the insert clip make do with vRedraw.
void frmLayerProperties::vRefresh()
{
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

// The text is turned into an index by the project's own frame text rule and then clamped by the
// same rule, so a number typed beyond the range still gives an index the rule accepts.
int frmLayerProperties::iParsedIndex(CW_Instance project, QLineEdit* edit) const
{
    return stctGetFrameTextRule(project).iClampIndex(stctGetFrameTextRule(project).llGetIndex(edit->text()));
}

// The cast is unchecked: pass only the time code edits of this panel, never a plain line edit.
void frmLayerProperties::vShowIndex(CW_Instance project, QLineEdit* edit, int index)
{
    static_cast<CWKLineEditTimeCode*>(edit)->vUpdateRegExp(project);
    edit->setText(stctGetFrameTextRule(project).qstrGetText(index));
}

// Shows the layer's range as the slider's secondary range, the same one whose changes come back
// through sldrFrameNumber_valueChanged. The extra marker is switched on here and off at the start
// of vUpdateGUI.
void frmLayerProperties::vUpdateSliderMarks(CW_Instance, int in, int out)
{
    CWKSlider* slider = pLpSlider();
    if (!slider)
        return;
    slider->setSecondaryRange(in, out);
    slider->update();
    slider->setExtraMarker(true, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
}

void frmLayerProperties::sltRestoreParameters(CW_Instance project)
{
    // Binding comes before the values are loaded, so the widgets already belong to the current
    // layer. A selection of -1 becomes 0 here and unbinds them.
    vSetParameterMapping(unsigned(std::max(0, iGetCurrentSelectionID(project))));
    CW_LayerParameterSet* parameters = pCurrentParameters(project);
    const CW_TOOL tool = eGetCurrentToolType(project);
    // While a contour is being added, the link and matte widgets show neutral values even if a
    // layer is selected, and the blend mode and inversion are left as they were.
    if (!parameters || tool == CW_TOOL_ADD_XSPLINE_CONTOUR || tool == CW_TOOL_ADD_BEZIER_CONTOUR) {
        chkbxLinkToAdjustedTrack->setChecked(false);
        iscboxSelectionLinkedToTrack->setCurrentId(0);
        iccboxMatteClip->vConfigure(0, false, false, true, false, false, false, 3);
        return;
    }
    const float frame = fLpCurrentFrame(project);
    // The list is filled before setCurrentId below, which needs the layer's entry to be there.
    iscboxSelectionLinkedToTrack->fillWithLayers(project, true);
    chkbxLinkToAdjustedTrack->setChecked(pGetLayerLinkToAdjustedTrack(parameters)->valueAt(frame));
    // The link is held in two parameters, a flag and a layer id. With the flag off the id is
    // disregarded and -1 is selected, the same id that iscboxSelectionLinkedToTrack_activated
    // reads as no layer.
    iscboxSelectionLinkedToTrack->setCurrentId(
        pGetLayerLinkedToTrack(parameters)->valueAt(frame) ? pGetLayerLinkedLayer(parameters)->valueAt(frame) : -1);
    iccboxMatteClip->vConfigure(1, false, false, true, true, true, false, 3);
    iccboxMatteClip->vSetCurrentClipID(int(getMatteClipIDForCurrentLayer(project)));
    cboxBlendMode->setCurrentIndex(pGetLayerBlendMode(parameters)->valueAt(frame));
    chkbxInvertMatte->setChecked(pGetLayerInvertMatte(parameters)->valueAt(frame));
}

// Disables all the controls, then enables them in two stages, so that each early return leaves the
// later groups disabled. The point controls need a valid project, a page that supports layer
// display and a selected layer. The clip, link and blend controls also need the event to be
// allowed and the layer to be visible.
void frmLayerProperties::vUpdateGUI(CW_Instance project)
{
    CW_AutoLock(&g_mtxEngine, "vUpdateGUI");
    const bool valid = bIsValidInstance(project);
    const bool allowed = valid && bIsEventAllowed(project, 54);
    if (allowed) {
        // A hidden panel is brought up only under a visible parent, so it does not appear on its
        // own while the parent is hidden.
        if (!isVisible() && parentWidget() && parentWidget()->isVisible())
            show();
        sltRestoreParameters(project);
    }
    const QList<QWidget*> controls = {iccboxInsertClip, lblInsertClip, iccboxMatteClip, lblMatteClip, textBlendMode,
        cboxBlendMode, chkbxInvertMatte, lblLinkSplinesToTrack, iscboxSelectionLinkedToTrack,
        chkbxLinkToAdjustedTrack, textLayerInpoint, textLayerOutpoint, tcedtLayerInpoint, tcedtLayerOutpoint,
        btnSetInPoint, btnResetInPoint, btnSetOutPoint, btnResetOutPoint};
    for (QWidget* control : controls)
        control->setEnabled(false);
    // Switched off before the early returns, so no marks of a former layer stay on the slider when
    // nothing is selected. vUpdateSliderMarks switches it on again once the points are known.
    if (CWKSlider* slider = pLpSlider())
        slider->setExtraMarker(false, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    CWKControlForm* page = pGetCurrentControlForm();
    if (!valid || !page || !page->bSupportsLayerDisplay())
        return;
    const int layer = iGetCurrentSelectionID(project);
    if (layer <= 0)
        return;
    // Enabled ahead of the test for allowed and visible below, so the points can be edited even on
    // a hidden layer.
    for (QWidget* control : {static_cast<QWidget*>(tcedtLayerInpoint), static_cast<QWidget*>(tcedtLayerOutpoint),
             static_cast<QWidget*>(textLayerInpoint), static_cast<QWidget*>(textLayerOutpoint),
             static_cast<QWidget*>(btnSetInPoint), static_cast<QWidget*>(btnResetInPoint),
             static_cast<QWidget*>(btnSetOutPoint), static_cast<QWidget*>(btnResetOutPoint)})
        control->setEnabled(true);
    CW_LayerParameterSet* parameters = pCurrentParameters(project);
    if (parameters) {
        const float frame = fLpCurrentFrame(project);
        // A layer without points of its own takes the project's range, kept from now on.
        int in = pGetLayerInPoint(parameters)->valueAt(frame);
        // The value -1 marks a point that was never set. The default is written with a null
        // command, whereas a user's edit in vApplyPointRule goes through one.
        if (in == -1) {
            in = int(uiGetPlaybackInPoint(project));
            bSetParameterValueNow<int>(pGetLayerInPoint(parameters), in, project, nullptr);
        }
        vShowIndex(project, tcedtLayerInpoint, in);
        int out = pGetLayerOutPoint(parameters)->valueAt(frame);
        if (out == -1) {
            const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, 1);
            // The last index is one less than the count: 100 frames give 99. A missing or empty
            // base clip gives 0 instead of -1, which would read as unset again.
            out = base && base->uiCount > 0 ? int(base->uiCount) - 1 : 0;
            bSetParameterValueNow<int>(pGetLayerOutPoint(parameters), out, project, nullptr);
        }
        vShowIndex(project, tcedtLayerOutpoint, out);
        vUpdateSliderMarks(project, in, out);
    }
    if (!allowed || !bCurrentLayerVisible(project))
        return;
    if (CWKSlider* slider = pLpSlider())
        slider->setRowAttribute(false, 0);
    for (QWidget* control : {static_cast<QWidget*>(lblInsertClip), static_cast<QWidget*>(iccboxInsertClip),
             static_cast<QWidget*>(lblMatteClip), static_cast<QWidget*>(iccboxMatteClip),
             static_cast<QWidget*>(lblLinkSplinesToTrack)})
        control->setEnabled(true);
    // A layer linked to itself has no other track to follow. For layer 3 the box is disabled while
    // the linked layer is 3 and enabled when it is 5.
    if (parameters)
        chkbxLinkToAdjustedTrack->setEnabled(
            pGetLayerLinkedLayer(parameters)->valueAt(fLpCurrentFrame(project)) != layer);
    iscboxSelectionLinkedToTrack->setEnabled(true);
    iscboxSelectionLinkedToTrack->fillWithLayers(project, true);
    iccboxInsertClip->vConfigure(0, false, false, true, false, true, false, 3);
    iccboxInsertClip->vSetCurrentClipID(int(getInsertClipIDForCurrentLayer(project)));
    iccboxInsertClip->setEnabled(true);
    iccboxMatteClip->vConfigure(1, false, false, true, true, true, false, 3);
    iccboxMatteClip->vSetCurrentClipID(int(getMatteClipIDForCurrentLayer(project)));
    iccboxMatteClip->setEnabled(true);
    // Enabling is enough here: allowed holds at this point, so sltRestoreParameters has already
    // loaded the values, except while a contour tool is active.
    for (QWidget* control : {static_cast<QWidget*>(textBlendMode), static_cast<QWidget*>(cboxBlendMode),
             static_cast<QWidget*>(chkbxInvertMatte)})
        control->setEnabled(true);
}

// Works from the text of both edits, not from stored values, so a caller must put the new text in
// place first. Only the edited point is written; the other one serves as its limit.
void frmLayerProperties::vApplyPointRule(bool inPoint, const char* tag)
{
    CW_AutoLock(&g_mtxEngine, tag);
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    // A return inside the lambda leaves just the lambda, so the redraw and refresh at the end run
    // even without a layer.
    bCallReported(g_pMainWindow, [&] {
        CW_LayerParameterSet* parameters = pCurrentParameters(project);
        if (!parameters)
            return;
        int in = iParsedIndex(project, tcedtLayerInpoint);
        int out = iParsedIndex(project, tcedtLayerOutpoint);
        // The edited point moves onto the other one rather than past it.
        if (out < in) {
            // With in at 40 and out at 30, an edit of the in point gives 30 and 30, and an edit of
            // the out point gives 40 and 40. Equal points are accepted and leave a range of one
            // frame. The edit is rewritten too, so it shows the value that is stored.
            if (inPoint) {
                in = out;
                vShowIndex(project, tcedtLayerInpoint, in);
            } else {
                out = in;
                vShowIndex(project, tcedtLayerOutpoint, out);
            }
        }
        // The new value is first collected in the command, which is then handed over as one
        // change; the order of the two calls matters.
        Vosk::CompositeCommand command;
        bSetParameterValueNow<int>(
            inPoint ? pGetLayerInPoint(parameters) : pGetLayerOutPoint(parameters), inPoint ? in : out, project,
            &command);
        bMakeParameterChange(project, command, nullptr, -1.0f, true);
    });
    vRedraw();
    vRefresh();
}

void frmLayerProperties::iedtLayerInpoint_valueChanged()
{
    vApplyPointRule(true, "iedtInPointFrameFrame_valueChanged");
}

void frmLayerProperties::iedtLayerOutpoint_valueChanged()
{
    vApplyPointRule(false, "iedtInPointFrameFrame_valueChanged");
}

// Prepares the edit and leaves the writing to vApplyPointRule. Setting the in point at frame 80
// with the out point at 50 first shows 80, then takes over the other edit's text, and 50 is
// stored.
void frmLayerProperties::vSetPointFromText(bool inPoint, const QString& text, const char* tag)
{
    CW_AutoLock(&g_mtxEngine, tag);
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!project)
        return;
    const CWKFrameTextRule rule = stctGetFrameTextRule(project);
    QLineEdit* edit = inPoint ? tcedtLayerInpoint : tcedtLayerOutpoint;
    QLineEdit* other = inPoint ? tcedtLayerOutpoint : tcedtLayerInpoint;
    // Going from text to index, through the clamp and back to text puts a value from the main
    // window into range and into this project's notation.
    edit->setText(rule.qstrGetText(rule.iClampIndex(rule.llGetIndex(text))));
    // The test is the same whichever point is being set: out before in is wrong either way, and
    // the edited side is the one that gives way.
    if (iParsedIndex(project, tcedtLayerOutpoint) < iParsedIndex(project, tcedtLayerInpoint))
        edit->setText(other->text());
    vApplyPointRule(inPoint, tag);
}

void frmLayerProperties::btnSetInPoint_clicked()
{
    if (g_pMainWindow)
        vSetPointFromText(true, g_pMainWindow->tcedtCurrentFrame->text(), "btnSetInPoint_clicked");
}

// Copies the main window's in point field, so the layer gets a fixed value of its own; it does not
// go back to the unset -1.
void frmLayerProperties::btnResetInPoint_clicked()
{
    if (g_pMainWindow)
        vSetPointFromText(true, g_pMainWindow->tcedtInPointFrameFrame->text(), "btnResetInPoint_clicked");
}

void frmLayerProperties::btnSetOutPoint_clicked()
{
    if (g_pMainWindow)
        vSetPointFromText(false, g_pMainWindow->tcedtCurrentFrame->text(), "btnSetOutPoint_clicked");
}

// Takes the main window's out point field, which need not be the last frame of the base clip that
// vUpdateGUI uses for an unset point.
void frmLayerProperties::btnResetOutPoint_clicked()
{
    if (g_pMainWindow)
        vSetPointFromText(false, g_pMainWindow->tcedtOutPointFrameFrame->text(), "btnResetOutPoint_clicked");
}

void frmLayerProperties::sldrFrameNumber_valueChanged(int kind, bool in, int frame)
{
    // The slider sends this signal for more than one kind of value; anything but the secondary
    // range is no concern of the layer's points.
    if (kind != CWKSlider::kiSecondaryRangeId)
        return;
    CW_AutoLock(&g_mtxEngine, "cboxBlendMode_activated");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!pCurrentParameters(project))
        return;
    // The dragged frame has to pass through the edit because vApplyPointRule reads its input
    // there. An in mark dragged to 70 with out at 60 is therefore stored as 60.
    vShowIndex(project, in ? tcedtLayerInpoint : tcedtLayerOutpoint, frame);
    vApplyPointRule(in, "cboxBlendMode_activated");
}

// By the time clicked arrives the box has already changed, so isChecked gives the new state to
// store.
void frmLayerProperties::chkbxLinkToAdjustedTrack_clicked()
{
    CW_AutoLock(&g_mtxEngine, "chkbxLinkToAdjustedTrack_clicked");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(g_pMainWindow, [&] {
        if (CW_LayerParameterSet* parameters = pCurrentParameters(project))
            bSetParameterValueCmd<bool>(
                pGetLayerLinkToAdjustedTrack(parameters), chkbxLinkToAdjustedTrack->isChecked(), project);
    });
    vRedraw();
    vRefresh();
}

// Writes both halves of the link. For layer 3, choosing layer 5 sets the flag and links 5;
// choosing no layer clears the flag and links 3, the self-link for which vUpdateGUI disables the
// adjusted track box.
void frmLayerProperties::iscboxSelectionLinkedToTrack_activated(int)
{
    CW_AutoLock(&g_mtxEngine, "iscboxSelectionLinkedToTrack_activated");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(g_pMainWindow, [&] {
        CW_LayerParameterSet* parameters = pCurrentParameters(project);
        if (!parameters)
            return;
        int id = iscboxSelectionLinkedToTrack->currentId();
        bSetParameterValueCmd<bool>(pGetLayerLinkedToTrack(parameters), id != -1, project);
        // No layer: the link points at the layer itself.
        if (id == -1)
            id = iGetCurrentSelectionID(project);
        // An unchanged id is not written again, which spares a command without effect.
        if (id != pGetLayerLinkedLayer(parameters)->valueAt(fLpCurrentFrame(project)))
            bSetParameterValueCmd<int>(pGetLayerLinkedLayer(parameters), id, project);
    });
    vRedraw();
    vRefresh();
}

void frmLayerProperties::cboxBlendMode_activated(int index)
{
    CW_AutoLock(&g_mtxEngine, "cboxBlendMode_activated");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(g_pMainWindow, [&] {
        if (CW_LayerParameterSet* parameters = pCurrentParameters(project))
            bCommitPageParameterChange(pGetLayerBlendMode(parameters), index, project);
    });
    vRedraw();
}

void frmLayerProperties::chkbxInvertMatte_clicked()
{
    CW_AutoLock(&g_mtxEngine, "cboxBlendMode_activated");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(g_pMainWindow, [&] {
        if (CW_LayerParameterSet* parameters = pCurrentParameters(project))
            bSetParameterValueCmd<bool>(pGetLayerInvertMatte(parameters), chkbxInvertMatte->isChecked(), project);
    });
    vRedraw();
}

// Entry 0 imports a new clip and the others pick an existing one. The import comes before the
// engine lock is taken, and a result of 0 ends the slot with the layer's insert clip unchanged.
void frmLayerProperties::iccboxInsertClip_activated(int index)
{
    CW_CLIP_ID clip = 0;
    if (index == 0) {
        clip = bImportClip(nullptr, 0, 1);
        if (clip == 0)
            return;
    } else {
        clip = CW_CLIP_ID(std::max(0, iccboxInsertClip->eGetCurrentClipID()));
    }
    CW_AutoLock(&g_mtxEngine, "iccboxInsertClip_activated");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(g_pMainWindow, [&] {
        if (!bIsValidInstance(project))
            return;
        CW_InsertParameterSet* insert = pGetInsertParameters(project, iGetCurrentSelectionID(project));
        if (!insert)
            return;
        // Written straight to the parameter, outside the undo history.
        const float frame = fLpCurrentFrame(project);
        vGetParameterValue<unsigned int>(insert->pInsertClip, clip, &frame, nullptr);
    });
    vRedraw();
}

// The two state stores bracket the whole change, so they must stay first and last. They and the
// log call also run when the clip is refused, which keeps the pair complete. Clip 0 takes the
// matte away and needs no vetting.
bool frmLayerProperties::bSetMatteClip(CW_Instance project, CW_CLIP_ID clip)
{
    vStorePreEventTooState(project);
    CW_MacroCommand command(QStringLiteral("SetLinkToTracker"));
    bool accepted = clip == 0;
    // The check gets the same command as the assignment below, so a conversion to grey and the new
    // matte clip are logged together.
    if (clip != 0)
        accepted = eCheckMatteClip(g_pMainWindow, clip, &command) != 0;
    if (accepted)
        setMatteClipIDForCurrentLayer(project, clip, &command);
    vLogCommand(project, &command);
    vStorePostEventTooState(project);
    return accepted;
}

// Entry 0 makes a new clip through a dialog; any other entry picks an existing clip or none.
void frmLayerProperties::iccboxMatteClip_activated(int index)
{
    CW_AutoLock(&g_mtxEngine, "iccboxMatteClip_activated");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (index != 0) {
        bCallReported(g_pMainWindow, [&] {
            if (!bIsValidInstance(project))
                return;
            const CW_CLIP_ID clip = CW_CLIP_ID(std::max(0, iccboxMatteClip->eGetCurrentClipID()));
            // Picking the layer's present matte clip again ends here, before eCheckMatteClip could
            // turn it down as already in use and before anything is logged. Clip 0 always goes on,
            // so the matte can be cleared.
            if (clip != 0 && clip == getMatteClipIDForCurrentLayer(project))
                return;
            bSetMatteClip(project, clip);
        });
        vRedraw();
        return;
    }
    // Kept from before the dialog, because the combo now stands on entry 0 and has to return to a
    // real clip if the dialog is cancelled or the new clip is refused.
    CW_CLIP_ID remembered = 0;
    bCallReported(g_pMainWindow, [&] { remembered = getMatteClipIDForCurrentLayer(project); });
    if (!bRunNewProjectDialog(1, false)) {
        iccboxMatteClip->vSetCurrentClipID(int(remembered));
        return;
    }
    // Changes only on success. With clip 2 remembered and clip 7 new, the combo ends on 7 if it is
    // accepted and on 2 if not.
    CW_CLIP_ID shown = remembered;
    bCallReported(g_pMainWindow, [&] {
        const CW_CLIP_ID clip = eGetLastClipID(project);
        if (bSetMatteClip(project, clip))
            shown = clip;
    });
    vRefresh();
    iccboxMatteClip->vSetCurrentClipID(int(shown));
}

// Works through the reasons for refusal in turn: unknown clip, colourspace conversion, already a
// matte, conversion declined. Nothing is changed until the user has agreed, so a result of 0
// leaves the clip as it was.
CW_CLIP_ID frmLayerProperties::eCheckMatteClip(QWidget* parent, CW_CLIP_ID clip, CW_MacroCommand* command)
{
    CW_AutoLock(&g_mtxEngine, "eCheckMatteClip");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    const CW_ClipInfo* info = pcstctGetClipInfo(project, clip);
    if (!info)
        return 0;
    if (info->colourspace.bConversionRequired()) {
        vShowInformation(parent, tr("The specified clip has colourspace conversion defined.\nIt cannot be used as a matte clip."));
        return 0;
    }
    // The test is given no layer, so it cannot tell this layer's own matte clip from another
    // layer's.
    if (bGetIsGarbageMatteClip(project, clip)) {
        vShowInformation(parent, tr("The specified clip is a matte clip for another layer."));
        return 0;
    }
    const QString product = qstrGetProductName(qstrGetProduct());
    QString question;
    // One reason is enough to ask, and the format comes first: a colour clip with deep pixels is
    // described by its format, a grey one with deep pixels by its pixel type. A grey 8-bit clip
    // leaves the question empty and is accepted without a box.
    if (info->iImageFormat != TAM_GREY)
        question = tr("The format of the clip is ") + QString::fromLatin1(tam_image_format_string(info->iImageFormat))
            + QStringLiteral(". ") + product + tr(" will convert the clip to grey-level 8-bit,");
    else if (info->iImageType != TAM_UINT8)
        question = tr("The pixel type of the clip is ") + QString::fromLatin1(tam_type_string(info->iImageType))
            + QStringLiteral(". ") + product + tr(" will convert the clip to grey-level 8-bit,");
    if (question.isEmpty())
        return clip;
    vCloseSplashScreen(nullptr);
    if (QMessageBox::warning(parent, product, question, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return 0;
    // The engine's record is const, so the change is made on a copy and handed back through
    // vSetClipInfo with the command. The former format is saved as the source format before grey
    // replaces it.
    CW_ClipInfo grey = *info;
    grey.iSourceFormat = info->iImageFormat;
    grey.iImageFormat = TAM_GREY;
    grey.iImageType = TAM_UINT8;
    vSetClipInfo(project, clip, grey, command);
    return clip;
}
