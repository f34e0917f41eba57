// frmMain: the viewer tools, the render actions that stand for the current page's render
// buttons, keyframe stepping, undo and redo, the point actions and the window's keyboard.
#include "frmMain.h"

#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ResourceLoading.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "curves/frmCurveEditor.h"
#include "velmor.h"
#include "viewer/ViewControls.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"

#include <QActionGroup>
#include <QDockWidget>
#include <QKeyEvent>
#include <QShortcut>
#include <QTabWidget>
#include <limits>

namespace {

// Given to vSelectTool when there is no earlier state to hand back. bHandleWindowKeyRelease also
// puts it into m_iHoldToolState once a held key is done with, so that the state taken for one hold
// is not reused for a later one.
constexpr int kiNoToolState = 2147483647;

// Asks for the project anew at each call instead of keeping the handle, because the current
// project can change between two user actions. The handle may be invalid, so callers test it with
// bIsValidInstance before passing it to the engine.
CW_Instance pToProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

} // namespace

// The tools hang on toggled rather than triggered, so a setChecked from code (undo, the end of a
// contour, a held key) selects the tool just as a click does. Run it once per window: a second run
// would connect everything twice and each slot would run twice. The render push buttons are left
// out because vConnectRenderButtonsToPage connects them anew for each page.
void frmMain::vConnectTools()
{
    // A pointer that is unchecked because another tool was chosen must not take the check back.
    connect(actPointerTool, &QAction::toggled, this, [this](bool checked) {
        if (checked)
            sltSelectPointerTool(true);
    });
    connect(actInsertMode, &QAction::toggled, this, &frmMain::sltToggleInsertMode);
    connect(actAddXSplineLayerTool, &QAction::toggled, this, &frmMain::sltSelectAddXSplineLayerTool);
    connect(actAddBezierLayerTool, &QAction::toggled, this, &frmMain::sltSelectAddBezierLayerTool);
    connect(actAddXSplineContourTool, &QAction::toggled, this, &frmMain::sltSelectAddXSplineContourTool);
    connect(actAddBezierContourTool, &QAction::toggled, this, &frmMain::sltSelectAddBezierContourTool);
    connect(actPanTool, &QAction::toggled, this, &frmMain::sltSelectPanTool);
    connect(actZoomTool, &QAction::toggled, this, &frmMain::sltSelectZoomTool);
    connect(actRotateTool, &QAction::toggled, this, &frmMain::sltSelectRotateTool);
    connect(actScaleTool, &QAction::toggled, this, &frmMain::sltSelectScaleTool);
    connect(actTranslateTool, &QAction::toggled, this, &frmMain::sltSelectTranslateTool);
    connect(actSoftConstraintTool, &QAction::toggled, this, &frmMain::sltSelectSoftConstraintTool);
    // QActionGroup emits triggered for a user's choice but not for setChecked. Code that checks a
    // point mode itself, as sltSelectSoftConstraintTool does, therefore has to call
    // vSetPointSelectionMode as well.
    connect(actgrpPointMode, &QActionGroup::triggered, this, &frmMain::actPointModeSelected);
    connect(actRenderThis, &QAction::triggered, this, &frmMain::actRenderThis_activated);
    connect(actRenderForwards, &QAction::triggered, this, &frmMain::actRenderForwards_activated);
    connect(actRenderBackwards, &QAction::triggered, this, &frmMain::actRenderBackwards_activated);
    connect(actRenderNext, &QAction::triggered, this, &frmMain::actRenderNext_activated);
    connect(actRenderPrevious, &QAction::triggered, this, &frmMain::actRenderPrevious_activated);
    connect(actStopRendering, &QAction::triggered, this, &frmMain::actStopRendering_activated);
    connect(actUndoRenderThis, &QAction::triggered, this, &frmMain::actUndoRenderThis_activated);
    connect(actUndoRenderAll, &QAction::triggered, this, &frmMain::actUndoRenderAll_activated);
    connect(btnNextKeyframe, &QPushButton::clicked, this, &frmMain::btnNextKeyframe_clicked);
    connect(btnPreviousKeyframe, &QPushButton::clicked, this, &frmMain::btnPreviousKeyframe_clicked);
    connect(actNextKeyframe, &QAction::triggered, this, &frmMain::btnNextKeyframe_clicked);
    connect(actPreviousKeyframe, &QAction::triggered, this, &frmMain::btnPreviousKeyframe_clicked);
    connect(actEditUndo, &QAction::triggered, this, &frmMain::actEditUndo_activated);
    connect(actEditRedo, &QAction::triggered, this, &frmMain::actEditRedo_activated);
    connect(actFinishClosedContour, &QAction::triggered, this, &frmMain::actFinishClosedContour_activated);
    connect(actFinishOpenContour, &QAction::triggered, this, &frmMain::actFinishOpenContour_activated);
    connect(actSwitchPointsOff, &QAction::triggered, this, &frmMain::actSwitchPointsOff_activated);
    connect(actSwitchPointsOn, &QAction::triggered, this, &frmMain::actSwitchPointsOn_activated);
    connect(actDeletePoints, &QAction::triggered, this, &frmMain::actDeletePoints_activated);
    if (m_pModuleTabWidget)
        connect(m_pModuleTabWidget, &QTabWidget::currentChanged, this, &frmMain::sltParameterPageChanged);
    // Ctrl+Left and Ctrl+Right step the frame wherever the user last clicked. As the window's
    // shortcuts they come before a focused widget's own use of the arrows (a button moves the
    // focus on, the slider steps past the out point, a scroll area scrolls); a widget that
    // edits with them (a text field, the curve window) claims them first and keeps them.
    for (const bool next : {false, true}) {
        // The window is the parent and so deletes the shortcuts. QShortcut repeats by default, so
        // holding the keys keeps stepping. A press that reaches the window as an ordinary key
        // event ends in the same two calls in bHandleWindowKeyPress.
        auto* frameKey = new QShortcut(QKeySequence(Qt::ControlModifier | (next ? Qt::Key_Right : Qt::Key_Left)), this);
        connect(frameKey, &QShortcut::activated, this, [this, next] {
            CW_AutoLock(&g_mtxEngine, "keyPressEvent");
            if (!bIsValidInstance(pToProject()))
                return;
            if (next)
                btnNextFrame_clicked();
            else
                btnPreviousFrame_clicked();
        });
    }
}

// The way from an engine tool to its action, the reverse of eGetCurrentTool. Two actions stand for
// CW_TOOL_POINTER, and m_bInsertMode decides between them. A tool without an action gives null,
// which vUndoOrRedo tests before it uses the result.
QAction* frmMain::pToolAction(CW_TOOL tool) const
{
    switch (tool) {
    case CW_TOOL_ADD_XSPLINE_LAYER: return actAddXSplineLayerTool;
    case CW_TOOL_ADD_BEZIER_LAYER: return actAddBezierLayerTool;
    case CW_TOOL_ADD_XSPLINE_CONTOUR: return actAddXSplineContourTool;
    case CW_TOOL_ADD_BEZIER_CONTOUR: return actAddBezierContourTool;
    case CW_TOOL_POINTER: return m_bInsertMode ? actInsertMode : actPointerTool;
    case CW_TOOL_PAN: return actPanTool;
    case CW_TOOL_ZOOM: return actZoomTool;
    case CW_TOOL_ROTATE: return actRotateTool;
    case CW_TOOL_SCALE: return actScaleTool;
    case CW_TOOL_TRANSLATE: return actTranslateTool;
    case CW_TOOL_SOFT_CONSTRAINT: return actSoftConstraintTool;
    default: return nullptr;
    }
}

// Goes by the checked action and does not ask the engine. The first checked entry wins, and the
// pointer and insert actions give the same tool, so a caller that must tell them apart has to look
// at m_bInsertMode or at the actions.
int frmMain::eGetCurrentTool() const
{
    const std::pair<QAction*, int> tools[] = {{actAddXSplineLayerTool, CW_TOOL_ADD_XSPLINE_LAYER},
        {actAddBezierLayerTool, CW_TOOL_ADD_BEZIER_LAYER}, {actAddXSplineContourTool, CW_TOOL_ADD_XSPLINE_CONTOUR},
        {actAddBezierContourTool, CW_TOOL_ADD_BEZIER_CONTOUR}, {actPointerTool, CW_TOOL_POINTER},
        {actInsertMode, CW_TOOL_POINTER}, {actPanTool, CW_TOOL_PAN}, {actZoomTool, CW_TOOL_ZOOM},
        {actRotateTool, CW_TOOL_ROTATE}, {actScaleTool, CW_TOOL_SCALE}, {actTranslateTool, CW_TOOL_TRANSLATE},
        {actSoftConstraintTool, CW_TOOL_SOFT_CONSTRAINT}};
    for (const auto& [action, tool] : tools)
        if (action && action->isChecked())
            return tool;
    // Reached when no action in the table is checked. Null actions are skipped above, so the
    // answer is the same before the actions exist.
    return 13;
}

// Enables the slider and the Parameters panel (a shape being drawn disables them) and
// selects the tool.
void frmMain::vSelectToolChecked(CW_TOOL tool)
{
    // This undoes what vSelectShapeTool switches off. A tool that is selected with a bare
    // vSelectTool leaves the slider and the panel as they were.
    sldrFrameNumber->setEnabled(true);
    if (m_pParametersDock && m_pParametersDock->widget())
        m_pParametersDock->widget()->setEnabled(true);
    // The project is not tested here, so callers check it first. A tool picked this way starts
    // without a saved state; the one place that hands a state back is the key release.
    vSelectTool(pToProject(), tool, kiNoToolState);
}

// Has two ways through. If the pointer is checked already, or is disabled, the engine gets the
// tool at once. Otherwise the action is checked, its toggled signal calls this method again, and
// that inner call takes the first way. With the zoom tool active, for example, the outer call just
// checks the pointer and the inner one selects it.
void frmMain::sltSelectPointerTool(bool refresh)
{
    CW_AutoLock(&g_mtxEngine, "sltSelectPointerTool");
    bCallReported(this, [&] {
        const CW_Instance project = pToProject();
        // Worked out before the pointer is checked below. When this call has to check it, the
        // inner call runs the loop again with the pointer checked, and that later answer stands;
        // moving the loop to the end would still work, but would do the same thing twice.
        const bool pointerOrInsert = actPointerTool->isChecked() || actInsertMode->isChecked();
        for (QAction* mode : {actPointModeAny, actPointModeBoth, actPointModeEdge, actPointModeInner})
            mode->setEnabled(bIsValidInstance(project) && pointerOrInsert);
        if (actPointerTool->isChecked() || !actPointerTool->isEnabled()) {
            if (bIsValidInstance(project))
                vSelectToolChecked(CW_TOOL_POINTER);
        } else {
            actPointerTool->setChecked(true);
        }
        if (refresh)
            sltUpdateGUI();
    });
}

// Insert mode is the pointer tool with m_bInsertMode set, so switching it on and switching it off
// both select CW_TOOL_POINTER. The flag is stored before the selection because pToolAction reads
// it to pick the action that stands for the pointer.
void frmMain::sltToggleInsertMode(bool on)
{
    CW_AutoLock(&g_mtxEngine, "sltToggleInsertMode");
    bCallReported(this, [&] {
        m_bInsertMode = on;
        if (!m_bSuppressInsertModeTool && bIsValidInstance(pToProject()))
            vSelectToolChecked(CW_TOOL_POINTER);
        // The suppression covers a single toggle: whoever sets the flag keeps the next toggle from
        // selecting the pointer, and the one after that behaves normally again.
        m_bSuppressInsertModeTool = false;
        sltUpdateGUI();
    });
}

// Unlike the transform and shape tools, this also runs when the action is unchecked, since the
// viewer mode and the curve editor have to learn that zoom or pan has ended.
void frmMain::vSelectZoomOrPan(bool checked, CW_TOOL tool)
{
    CW_AutoLock(&g_mtxEngine, tool == CW_TOOL_ZOOM ? "sltSelectZoomTool" : "sltSelectPanTool");
    bCallReported(this, [&] {
        const CW_Instance project = pToProject();
        if (!bIsValidInstance(project))
            return;
        if (checked) {
            vSelectToolChecked(tool);
            // Zoom and pan share viewer mode 1. An uncheck goes back to mode 0 only if neither is
            // checked: on a change from zoom to pan, the zoom's uncheck finds the pan checked
            // already and leaves the mode alone, whichever of the two signals comes first.
            vSetViewerMode(1);
        } else if (!actZoomTool->isChecked() && !actPanTool->isChecked()) {
            vSetViewerMode(0);
        }
        sltUpdateGL();
        // The curve editor is told of the check and of the uncheck, by one call for zoom and
        // another for pan. The pointer can be null, so it is tested first.
        if (g_pCurveEditor) {
            if (tool == CW_TOOL_ZOOM)
                g_pCurveEditor->vForward1(checked);
            else
                g_pCurveEditor->vForward2(checked);
        }
        sltUpdateGUI();
    });
}

void frmMain::sltSelectZoomTool(bool checked)
{
    vSelectZoomOrPan(checked, CW_TOOL_ZOOM);
}

void frmMain::sltSelectPanTool(bool checked)
{
    vSelectZoomOrPan(checked, CW_TOOL_PAN);
}

// The rotate, scale and translate tools: chosen when checked, with nothing else to set.
void frmMain::vSelectTransformTool(bool checked, CW_TOOL tool, const char* caller)
{
    // An uncheck needs no work: the tool that takes over selects itself through its own toggled
    // signal.
    if (!checked)
        return;
    CW_AutoLock(&g_mtxEngine, caller);
    bCallReported(this, [this, tool] {
        if (bIsValidInstance(pToProject()))
            vSelectToolChecked(tool);
        sltUpdateGUI();
    });
}

void frmMain::sltSelectRotateTool(bool checked)
{
    vSelectTransformTool(checked, CW_TOOL_ROTATE, "sltSelectRotateTool");
}

void frmMain::sltSelectScaleTool(bool checked)
{
    vSelectTransformTool(checked, CW_TOOL_SCALE, "sltSelectScaleTool");
}

void frmMain::sltSelectTranslateTool(bool checked)
{
    vSelectTransformTool(checked, CW_TOOL_TRANSLATE, "sltSelectTranslateTool");
}

// Prepares the window for drawing before and after the engine takes the tool: first the page and
// the locked controls, then the tool, then the view, so that the new shape can be seen. Nothing
// happens on an uncheck; the next tool that goes through vSelectToolChecked unlocks the controls.
void frmMain::vSelectShapeTool(bool checked, CW_TOOL tool)
{
    if (!checked)
        return;
    CW_AutoLock(&g_mtxEngine, "sltSelectShapeTool");
    bCallReported(this, [&] {
        const CW_Instance project = pToProject();
        if (!bIsValidInstance(project))
            return;
        // Shapes are drawn on the first page that shows layers.
        if (m_pFirstLayerPage && m_pModuleTabWidget && m_pModuleTabWidget->indexOf(m_pFirstLayerPage) >= 0)
            m_pModuleTabWidget->setCurrentWidget(m_pFirstLayerPage);
        // The frame stays put while a shape is drawn.
        sldrFrameNumber->setEnabled(false);
        // The contents are disabled and not the dock itself. The page change above has already run
        // sltParameterPageChanged by now, so its refresh is over before the tool is selected.
        if (m_pParametersDock && m_pParametersDock->widget())
            m_pParametersDock->widget()->setEnabled(false);
        // Calls vSelectTool directly, because vSelectToolChecked would switch the slider and the
        // panel back on.
        vSelectTool(project, tool, kiNoToolState);
        ViewOptionsManager* view = pGetViewOptionsManager();
        // The clip and the foreground flag are read after the tool is selected, so the view
        // follows the engine's answer for this tool. Clip 0 falls back to clip 1, as it does in
        // playClip.
        CW_CLIP_ID clip = eGetClipIDToDisplay(project);
        if (clip == 0)
            clip = 1;
        if (view->clipToDisplay != clip)
            view->setClipToDisplay(clip, true);
        // The engine may want the foreground's alpha shown while a shape is drawn.
        const bool foreground = bGetDisplayForeground(project);
        if (foreground != view->showAlpha) {
            // Written straight into the view options, so applyChannelsToDisplay has to follow for
            // the display to take it up. The comparison spares that work when the flag already
            // agrees.
            view->showAlpha = foreground;
            view->applyChannelsToDisplay();
        }
        if (bIsEventAllowed(project, 27) && !view->showOverlays)
            view->setShowOverlays(true);
        // Layers are shown without asking the engine, while the overlays above depend on
        // bIsEventAllowed. Neither is switched off again here when the shape tool is left.
        if (!view->bShowLayers())
            view->setShowLayers(true);
        sltUpdateGL();
        sltUpdateGUI();
    });
}

void frmMain::sltSelectAddXSplineLayerTool(bool checked)
{
    vSelectShapeTool(checked, CW_TOOL_ADD_XSPLINE_LAYER);
}

void frmMain::sltSelectAddBezierLayerTool(bool checked)
{
    vSelectShapeTool(checked, CW_TOOL_ADD_BEZIER_LAYER);
}

void frmMain::sltSelectAddXSplineContourTool(bool checked)
{
    vSelectShapeTool(checked, CW_TOOL_ADD_XSPLINE_CONTOUR);
}

void frmMain::sltSelectAddBezierContourTool(bool checked)
{
    vSelectShapeTool(checked, CW_TOOL_ADD_BEZIER_CONTOUR);
}

// Works with point selection mode 0 and sets it first if another is active. It goes through
// vSelectToolChecked, so the slider and the Parameters panel stay usable, unlike with the shape
// tools.
void frmMain::sltSelectSoftConstraintTool(bool checked)
{
    if (!checked)
        return;
    CW_AutoLock(&g_mtxEngine, "sltSelectSoftConstraintTool");
    bCallReported(this, [this] {
        const CW_Instance project = pToProject();
        if (!bIsValidInstance(project))
            return;
        // Mode 0 is "Pick Both", the first entry of the list in actPointModeSelected. Checking the
        // action only moves the mark in the menu; the second call is what changes the engine's
        // mode.
        if (eGetPointSelectionMode(project) != 0)
            actPointModeBoth->setChecked(true), vSetPointSelectionMode(project, 0);
        vSelectToolChecked(CW_TOOL_SOFT_CONSTRAINT);
        ViewOptionsManager* view = pGetViewOptionsManager();
        if (bIsEventAllowed(project, 27) && !view->showOverlays)
            view->setShowOverlays(true);
        sltUpdateGUI();
    });
}

// Picking a mode while some other tool is active brings the pointer back first, since the modes
// belong to the pointer and to insert mode. Insert mode counts as the pointer here and is not
// left.
void frmMain::actPointModeSelected(QAction* action)
{
    CW_AutoLock(&g_mtxEngine, "actPointModeSelected");
    bCallReported(this, [&] {
        const CW_Instance project = pToProject();
        if (!bIsValidInstance(project) || !action)
            return;
        if (!actPointerTool->isChecked() && !actInsertMode->isChecked())
            sltSelectPointerTool(true);
        // The place in the list is the engine's mode number, so the order matters: "Pick Edge"
        // gives 2. The mnemonic ampersand is removed before the comparison. A text that is not in
        // the list gives -1 and leaves the mode alone, so renaming an action means changing its
        // entry here too.
        static const QStringList modes
            = {QStringLiteral("Pick Both"), QStringLiteral("Pick Inner"), QStringLiteral("Pick Edge"), QStringLiteral("Pick Any")};
        const int mode = modes.indexOf(action->text().remove(QLatin1Char('&')));
        if (mode >= 0)
            vSetPointSelectionMode(project, mode);
    });
}

// The menu actions press the window's own buttons, so whatever the current page has connected to
// the button runs. The button is found by its object name; a missing or disabled one is passed
// over. animateClick shows the press and sends clicked a moment later from the event loop, so the
// page's work has not begun when this returns.
void frmMain::vClickPageButton(const char* name)
{
    bCallReported(this, [&] {
        if (!pGetCurrentControlForm())
            return;
        auto* button = findChild<QPushButton*>(QLatin1String(name));
        if (button && button->isEnabled())
            button->animateClick();
    });
}

void frmMain::actRenderThis_activated()
{
    vClickPageButton("btnRenderThis");
}

void frmMain::actRenderForwards_activated()
{
    vClickPageButton("btnRenderForwards");
}

void frmMain::actRenderBackwards_activated()
{
    vClickPageButton("btnRenderBackwards");
}

void frmMain::actRenderNext_activated()
{
    vClickPageButton("btnRenderNext");
}

void frmMain::actRenderPrevious_activated()
{
    vClickPageButton("btnRenderPrevious");
}

// Stops three things in turn. The playback and the threaded work are stopped even if the page has
// no stop button or the button is disabled. Because the click arrives later from the event loop,
// the page's own stop handler runs after the other two.
void frmMain::actStopRendering_activated()
{
    vClickPageButton("btnStopRendering");
    if (m_pGLWidget && m_pGLWidget->bIsPlaying())
        sltStopPlayback();
    vStopExecutingThreaded(false);
}

// The slot is called by name, so a page that lacks it just makes invokeMethod fail at run time,
// and renaming the slot means changing this string. The direct connection runs the slot inside
// bCallReported instead of later from the event loop.
void frmMain::actUndoRenderThis_activated()
{
    bCallReported(this, [] {
        if (CWKControlForm* page = pGetCurrentControlForm())
            QMetaObject::invokeMethod(page, "btnUndoRenderThis_clicked", Qt::DirectConnection);
    });
}

void frmMain::actUndoRenderAll_activated()
{
    bCallReported(this, [] {
        if (CWKControlForm* page = pGetCurrentControlForm())
            QMetaObject::invokeMethod(page, "btnUndoRenderAll_clicked", Qt::DirectConnection);
    });
}

// Words the menu, the actions, the tooltips and the icons after the current page's caption. With
// no page, or an empty caption, the previous wording stays. The caption must be a verb that takes
// "ing" unchanged: "Track" gives "Track Forwards" and "Stop Tracking".
void frmMain::vUpdateRenderActions()
{
    CWKControlForm* page = pGetCurrentControlForm();
    const QString title = page ? page->qstrGetRenderCaption() : QString();
    if (title.isEmpty())
        return;
    MenuRender->setTitle(title);
    actRenderThis->setText(QStringLiteral("%1 Current Frame").arg(title));
    actRenderForwards->setText(QStringLiteral("%1 Forwards").arg(title));
    actRenderBackwards->setText(QStringLiteral("%1 Backwards").arg(title));
    actRenderNext->setText(QStringLiteral("%1 To Next Frame").arg(title));
    actRenderPrevious->setText(QStringLiteral("%1 To Previous Frame").arg(title));
    actStopRendering->setText(QStringLiteral("Stop %1ing").arg(title));
    actUndoRenderThis->setText(QStringLiteral("Undo %1 in Current Frame").arg(title));
    actUndoRenderAll->setText(QStringLiteral("Undo %1 in All Frames").arg(title));
    lblTrack->setText(title);
    const std::pair<QPushButton*, QAction*> buttons[] = {{btnRenderThis, actRenderThis},
        {btnRenderForwards, actRenderForwards}, {btnRenderBackwards, actRenderBackwards},
        {btnRenderNext, actRenderNext}, {btnRenderPrevious, actRenderPrevious}, {btnStopRendering, actStopRendering}};
    // The tooltips copy the action texts, so this has to come after the setText calls.
    for (const auto& [button, action] : buttons)
        button->setToolTip(action->text());
    // The icon files are named after the caption, as in "Track_Forwards.png". The stop button
    // keeps its icon, and btnRenderThis is handled apart because it has a fallback for captions
    // without an icon of their own.
    const std::pair<QPushButton*, const char*> icons[] = {{btnRenderForwards, "_Forwards.png"},
        {btnRenderBackwards, "_Backwards.png"}, {btnRenderNext, "_Next.png"}, {btnRenderPrevious, "_Previous.png"}};
    for (const auto& [button, suffix] : icons)
        button->setIcon(qicnGetResourceIconSet(title + QLatin1String(suffix)));
    QIcon thisIcon = qicnGetResourceIconSet(title + QStringLiteral("_This.png"));
    if (thisIcon.isNull())
        thisIcon = qicnGetResourceIconSet(QStringLiteral("Play_Stop.png"));
    btnRenderThis->setIcon(thisIcon);
}

// One set of buttons serves all pages, so the last page's connections must go first, or a click
// would run both pages. The disconnect names no receiver and so drops every clicked connection of
// these buttons, whoever made it. A null widget, or one that is not a CWKControlForm, leaves the
// buttons unconnected. The casts give the list a single element type.
void frmMain::vConnectRenderButtonsToPage(QWidget* widget)
{
    for (QPushButton* button : {btnRenderThis, btnRenderForwards, btnRenderBackwards,
             static_cast<QPushButton*>(btnRenderNext), static_cast<QPushButton*>(btnRenderPrevious), btnStopRendering})
        QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
    if (auto* page = qobject_cast<CWKControlForm*>(widget))
        page->vConnectRenderButtons();
}

// The buttons are tied to the new page first, so the refreshes that follow find them connected.
// QTabWidget reports index -1 when the last tab goes; widget(-1) is null, and the buttons then
// stay unconnected.
void frmMain::sltParameterPageChanged(int index)
{
    bCallReported(this, [&] {
        vConnectRenderButtonsToPage(m_pModuleTabWidget ? m_pModuleTabWidget->widget(index) : nullptr);
        if (m_pViewControls && m_pModuleTabWidget)
            m_pViewControls->setCurrentModule(m_pModuleTabWidget->tabText(index));
        sltUpdateGUI();
        sltUpdateGL();
        vUpdateRenderActions();
    });
}

// The page's nearest key on one side, kept within the playback in and out points.
void frmMain::vStepToKeyframe(bool forwards, const char* tag)
{
    CW_AutoLock(&g_mtxEngine, tag);
    bCallReported(this, [this, forwards] {
        const CW_Instance project = pToProject();
        if (!bIsValidInstance(project))
            return;
        // What the focus leaves untouched lands on the in or out point.
        int previous = -1;
        // The largest int means no later key, as -1 means no earlier one, so the range tests below
        // catch both. With the out point at 100, a next key at 60 gives 60, one at 120 gives 100,
        // and no key gives 100 as well. The frame itself changes through the slider's
        // valueChanged.
        int next = std::numeric_limits<int>::max();
        KeyframeManager::instance()->getPreviousAndNextKeyframes(project, previous, next);
        if (forwards) {
            const int out = int(uiGetPlaybackOutPoint(project));
            sldrFrameNumber->setValue(next < 0 || next > out ? out : next);
        } else {
            const int in = int(uiGetPlaybackInPoint(project));
            sldrFrameNumber->setValue(previous < 0 || previous < in ? in : previous);
        }
        sltUpdateGUI();
    });
}

void frmMain::btnNextKeyframe_clicked()
{
    vStepToKeyframe(true, "btnNextKeyframe_clicked");
}

void frmMain::btnPreviousKeyframe_clicked()
{
    vStepToKeyframe(false, "btnPreviousKeyframe_clicked");
}

// The engine does the undo or redo; the rest brings the window back in line with it: the slider,
// the checked tool, the render and the displays.
void frmMain::vUndoOrRedo(bool undo, const char* tag)
{
    CW_AutoLock(&g_mtxEngine, tag);
    bCallReported(this, [&] {
        const CW_Instance project = pToProject();
        if (!bIsValidInstance(project))
            return;
        // Filled in by the engine's call. It starts as false, so nothing is rendered again unless
        // the engine asks for it.
        bool reRender = false;
        if (undo)
            bUndo(project, reRender);
        else
            bRedo(project, reRender);
        // The step may have left the engine on another frame. The slider takes the engine's own
        // number, so sldrFrameNumber_valueChanged finds the two equal, skips the frame change and
        // just refreshes the display.
        sldrFrameNumber->setValue(int(uiGetFrameNumber(project)));
        const CW_TOOL tool = eGetCurrentToolType(project);
        // The pointer goes its own way because two actions stand for it. For another tool,
        // checking the action fires its toggled slot, which also puts the slider, the panel and
        // the view into that tool's state.
        if (tool == CW_TOOL_POINTER)
            vSetPointerOrInsertTool();
        else if (QAction* action = pToolAction(tool); action && !action->isChecked())
            action->setChecked(true);
        if (reRender)
            if (CWKControlForm* page = pGetCurrentControlForm())
                page->sltReRenderCurrentFrame();
        sltUpdateGUI();
        sltUpdateGL();
    });
}

void frmMain::actEditUndo_activated()
{
    vUndoOrRedo(true, "actEditUndo_activated");
}

void frmMain::actEditRedo_activated()
{
    vUndoOrRedo(false, "actEditRedo_activated");
}

// Finishes the shape and goes back to the pointer. Checking the pointer runs sltSelectPointerTool,
// and through vSelectToolChecked the slider and the Parameters panel that were locked for the
// drawing come back on.
void frmMain::vFinishContourAction(bool closed)
{
    CW_AutoLock(&g_mtxEngine, closed ? "actFinishClosedContour_activated" : "actFinishOpenContour_activated");
    bCallReported(this, [&] {
        const CW_Instance project = pToProject();
        if (!bIsValidInstance(project))
            return;
        vFinishContour(project, KeyframeManager::instance()->bGetAutokey(), closed);
        if (actPointerTool->isEnabled())
            actPointerTool->setChecked(true);
        sltUpdateGUI();
        sltUpdateGL();
    });
}

void frmMain::actFinishClosedContour_activated()
{
    vFinishContourAction(true);
}

void frmMain::actFinishOpenContour_activated()
{
    vFinishContourAction(false);
}

// Sends a point action to the engine as the key press it stands for: 'd' switches points off, 'o'
// switches them on, and 'd' with 4 deletes them. 4 is the word bHandleWindowKeyPress sends for
// Shift. The enabled test also covers calls that do not come from the action.
void frmMain::vSendPointKey(QAction* action, char key, int modifiers)
{
    if (!action->isEnabled())
        return;
    CW_AutoLock(&g_mtxEngine, "vKeyPress");
    bCallReported(this, [&] {
        const CW_Instance project = pToProject();
        if (!bIsValidInstance(project))
            return;
        KeyframeManager* keys = KeyframeManager::instance();
        // The uberkey bits are added to the caller's modifiers, not put in their place: a delete
        // with 4 goes out as 0x1804 while uberkey is on.
        vKeyPress(project, key, modifiers | (keys->bGetUberkey() ? 0x1800 : 0), keys->bGetAutokey());
        if (bGetSelectionsChanged(project)) {
            sltUpdateGUI();
            sltUpdateGL();
        }
    });
}

void frmMain::actSwitchPointsOff_activated()
{
    vSendPointKey(actSwitchPointsOff, 'd', 0);
}

void frmMain::actSwitchPointsOn_activated()
{
    vSendPointKey(actSwitchPointsOn, 'o', 0);
}

void frmMain::actDeletePoints_activated()
{
    vSendPointKey(actDeletePoints, 'd', 4);
}

void frmMain::actSelectAllPoints_activated()
{
    CW_AutoLock(&g_mtxEngine, "actSelectAllPoints_activated");
    bCallReported(this, [this] {
        const CW_Instance project = pToProject();
        if (!bIsValidInstance(project))
            return;
        bSelectAllControlPoints(project);
        sltTimeoutUpdateGUI();
        sltUpdateGL();
    });
}

// Returns whether the window used the key. The branches are tried in order: Ctrl combinations, Alt
// or Meta combinations, the five hold keys, then plain keys. A return inside the callable leaves
// only the callable, and handled keeps the value it had by then.
bool frmMain::bHandleWindowKeyPress(QKeyEvent* e)
{
    const Qt::KeyboardModifiers modifiers = e->modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool meta = modifiers & Qt::MetaModifier;
    // The Edit menu's shortcut undoes; the engine never sees the key.
    if (e->key() == Qt::Key_Z && ctrl && !alt && !meta) {
        e->accept();
        return true;
    }
    // Ignored from the outset, so a key that nothing below takes goes on to the parent; it is
    // accepted at the end once it has been used.
    e->ignore();
    CW_AutoLock(&g_mtxEngine, "keyPressEvent");
    const CW_Instance project = pToProject();
    if (!bIsValidInstance(project))
        return false;
    bool handled = false;
    bCallReported(this, [&] {
        const int key = e->key();
        if (ctrl && key == Qt::Key_Left) {
            btnPreviousFrame_clicked();
            handled = true;
        } else if (ctrl && key == Qt::Key_Right) {
            btnNextFrame_clicked();
            handled = true;
        } else if (ctrl && key == Qt::Key_A) {
            actSelectAllPoints_activated();
            handled = true;
        } else if ((alt || meta) && key == Qt::Key_M) {
            ViewOptionsManager* view = pGetViewOptionsManager();
            // Steps through three states and round again: 0, 1, 2, 0.
            view->setMatteViewState((view->matteViewState + 1) % 3);
            sltUpdateGL();
            handled = true;
        } else if ((alt || meta) && !ctrl && key == Qt::Key_W) {
            ViewOptionsManager* view = pGetViewOptionsManager();
            view->setShowTangents(!view->showTangents);
            sltUpdateGL();
            handled = true;
        } else if (key == Qt::Key_Z || key == Qt::Key_X || key == Qt::Key_W || key == Qt::Key_E || key == Qt::Key_Q) {
            // Z and X count as hold keys only without Ctrl, Alt or Meta; with one of them the
            // press is left unhandled. Shift does not matter.
            const bool plainOnly = key == Qt::Key_Z || key == Qt::Key_X;
            if (plainOnly && (ctrl || alt || meta))
                return;
            // Set before the test for repeats, so the repeats of a held key are swallowed too and
            // do not reach the parent.
            handled = true;
            // Held down: the tool stays until the release.
            if (e->isAutoRepeat())
                return;
            QAction* oneKey = nullptr;
            for (QAction* action : m_mapOneKeyTools)
                if (action->isChecked())
                    oneKey = action;
            // The tool to return to on release: a checked one-key tool, or rather a shape or soft
            // constraint tool if one is checked. If nothing is found, the action stored earlier
            // stays.
            QAction* back = oneKey;
            for (QAction* shape : {actAddXSplineLayerTool, actAddBezierLayerTool, actAddXSplineContourTool,
                     actAddBezierContourTool, actSoftConstraintTool})
                if (shape->isChecked()) {
                    back = shape;
                    break;
                }
            if (back)
                m_pHoldReturnAction = back;
            // Must be read before the new tool is checked below, because that selects the tool in
            // the engine and the old tool's state could no longer be asked for. The release gives
            // it back.
            m_iHoldToolState = eGetCurrentToolState(project);
            // Pairs each key with its action and the cursor the viewer shows for it. If the tool
            // is disabled, nothing changes, though the key still counts as used.
            const std::pair<int, std::pair<QAction*, int>> targets[] = {{Qt::Key_Z, {actZoomTool, 1}},
                {Qt::Key_X, {actPanTool, 2}}, {Qt::Key_W, {actRotateTool, 3}}, {Qt::Key_E, {actScaleTool, 4}},
                {Qt::Key_Q, {actTranslateTool, 5}}};
            for (const auto& [targetKey, target] : targets)
                if (targetKey == key && target.first->isEnabled()) {
                    target.first->setChecked(true);
                    if (m_pGLWidget)
                        m_pGLWidget->vSetCursorById(target.second);
                }
        } else if (!ctrl && !alt && !meta) {
            // Compared by the typed text and not by key code, so "+" works however the keyboard
            // layout produces it, with Shift or from the number pad.
            const QString text = e->text();
            if (text == QLatin1String("+") || text == QLatin1String("=") || text == QLatin1String("-")) {
                // The two factors are inverses, so one "+" and one "-" cancel out: 1.1 times 1/1.1
                // is 1. The zoom is centred on the last mouse position in the viewer.
                const float factor = text == QLatin1String("-") ? 1.0f / 1.1f : 1.1f;
                if (m_pGLWidget)
                    vZoomViewer(project, factor, m_pGLWidget->iGetLastMouseX(), m_pGLWidget->iGetLastMouseY());
                handled = true;
            } else if (text == QLatin1String("7")) {
                btnClipStart_clicked();
                handled = true;
            } else if (text == QLatin1String("1")) {
                btnClipEnd_clicked();
                handled = true;
            } else if (key == Qt::Key_C) {
                if (actFinishClosedContour->isEnabled())
                    actFinishClosedContour_activated();
                handled = true;
            } else if (key == Qt::Key_I || key == Qt::Key_Insert) {
                if (actInsertMode->isEnabled())
                    (actInsertMode->isChecked() ? actPointerTool : actInsertMode)->setChecked(true);
                handled = true;
            } else if (key == Qt::Key_Escape) {
                if (m_pGLWidget && m_pGLWidget->bIsPlaying())
                    sltStopPlayback();
                handled = true;
            } else if (key == Qt::Key_F12) {
                if (modifiers & Qt::ShiftModifier)
                    vDumpCacheInfo(project);
                else if (m_pGLWidget) {
                    m_pGLWidget->vSetSuppressFrameRender(false);
                    m_pGLWidget->vSetBusy(false);
                }
                handled = true;
            } else if (!text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() < 0x7f) {
                // Keys without a printable character (Shift, arrows, function keys) are not
                // the tools' business and go on to the parent.
                const int word = ((modifiers & Qt::ShiftModifier) ? 4 : 0);
                // Just printable ASCII gets here, so toLatin1 loses nothing, and Shift is sent as
                // 4. The key counts as used only if the engine reports a changed selection;
                // otherwise it goes on to the parent.
                vKeyPress(project, text.at(0).toLatin1(), word, KeyframeManager::instance()->bGetAutokey());
                if (bGetSelectionsChanged(project)) {
                    sltUpdateGUI(5);
                    sltUpdateGL();
                    handled = true;
                }
            }
        }
    });
    if (handled)
        e->accept();
    return handled;
}

// Ends a hold begun in bHandleWindowKeyPress and gives back the earlier tool with its state.
// Returns false for a release that is not the end of such a hold.
bool frmMain::bHandleWindowKeyRelease(QKeyEvent* e)
{
    e->ignore();
    CW_AutoLock(&g_mtxEngine, "keyReleaseEvent");
    const CW_Instance project = pToProject();
    if (!bIsValidInstance(project))
        return false;
    const Qt::KeyboardModifiers modifiers = e->modifiers();
    const int key = e->key();
    if ((modifiers & (Qt::AltModifier | Qt::MetaModifier)) && (modifiers & Qt::ControlModifier) && key == Qt::Key_W) {
        e->accept();
        return true;
    }
    // The same five keys as on the press; the two lists must agree. While a key is held, Qt also
    // sends releases marked as auto-repeat. They are skipped below, or the tool would jump back
    // during the hold.
    const bool holdKey
        = key == Qt::Key_Z || key == Qt::Key_X || key == Qt::Key_W || key == Qt::Key_E || key == Qt::Key_Q;
    // A release without text is the viewer's own pan key, handled with the viewer services.
    if (!holdKey || e->isAutoRepeat() || e->text().isEmpty())
        return false;
    // Matches the press, where Z and X with one of these modifiers start no hold.
    if ((key == Qt::Key_Z || key == Qt::Key_X) && (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    bCallReported(this, [&] {
        // If no return action was stored, the tool the engine has now is selected again with the
        // held state.
        CW_TOOL tool = eGetCurrentToolType(project);
        if (QAction* back = m_pHoldReturnAction) {
            // Cleared before setChecked, whose slots run at once and should not find a hold still
            // pending.
            m_pHoldReturnAction = nullptr;
            // Looks up the tool that belongs to the action. pToolAction names one of the two
            // pointer actions, depending on m_bInsertMode, so the insert action is matched
            // separately.
            for (CW_TOOL candidate : {CW_TOOL_ADD_XSPLINE_LAYER, CW_TOOL_ADD_BEZIER_LAYER, CW_TOOL_ADD_XSPLINE_CONTOUR,
                     CW_TOOL_ADD_BEZIER_CONTOUR, CW_TOOL_POINTER, CW_TOOL_PAN, CW_TOOL_ZOOM, CW_TOOL_ROTATE,
                     CW_TOOL_SCALE, CW_TOOL_TRANSLATE, CW_TOOL_SOFT_CONSTRAINT})
                if (pToolAction(candidate) == back || (candidate == CW_TOOL_POINTER && back == actInsertMode))
                    tool = candidate;
            back->setChecked(true);
        }
        // Comes after the check on purpose: the slot that setChecked fires selects the tool with
        // kiNoToolState, and this second selection puts the saved state back.
        vSelectTool(project, tool, m_iHoldToolState);
    });
    // Outside the callable, so the hold is over even if restoring the tool failed, and the next
    // press starts afresh.
    m_pHoldReturnAction = nullptr;
    m_iHoldToolState = kiNoToolState;
    e->accept();
    return true;
}
