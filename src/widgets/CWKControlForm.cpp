/*
 * Gives the module pages their common behaviour. Many of the virtual methods are empty or return a
 * fixed answer, and a page overrides those it needs. The constructor copies the main window's
 * button pointers, and the render control methods switch these together with the window's matching
 * actions. Page shortcuts live in m_mapKeyMappings: vMapKey fills it, vRegisterKeyMappings hands
 * its address to the preferences, and bIsPageKey and bClickMappedKey look keys up in it. The
 * remaining helpers set the viewer's display and draw messages and zoom windows.
 */
#include "CWKControlForm.h"

#include "GhostableButton.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/ProductStrings.h"
#include "app/ProgramState.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "preferences/frmPreferences.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>
#include <QPushButton>
#include <limits>

CWKControlForm::CWKControlForm(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , lastPointerX(std::numeric_limits<float>::max())
    , lastPointerY(std::numeric_limits<float>::max())
    , btnRenderThis(nullptr)
    , btnRenderForwards(nullptr)
    , btnRenderBackwards(nullptr)
    , btnRenderNext(nullptr)
    , btnRenderPrevious(nullptr)
    , btnStopRendering(nullptr)
{
    // The pointers are copied once, here. Without a main window they stay null for the life of the
    // page, which is why each later use checks them.
    if (frmMain* window = g_pMainWindow) {
        btnRenderThis = window->btnRenderThis;
        btnRenderForwards = window->btnRenderForwards;
        btnRenderBackwards = window->btnRenderBackwards;
        btnRenderNext = window->btnRenderNext;
        btnRenderPrevious = window->btnRenderPrevious;
        btnStopRendering = window->btnStopRendering;
    }
}

CWKControlForm::~CWKControlForm()
{
    // The pointer turns null by itself when the preferences dialog is destroyed first. The saved
    // title is used because the window title may have changed since the registration.
    if (m_pKeyRegistry)
        m_pKeyRegistry->vUnregisterModuleKeyMappings(m_qstrRegisteredTitle, &m_mapKeyMappings);
}

bool CWKControlForm::bHasKeyframedParameters()
{
    return false;
}

void CWKControlForm::vReleaseProject()
{
}

QString CWKControlForm::qstrGetRenderCaption()
{
    return qstrGetRenderActionText(qstrGetProduct());
}

void CWKControlForm::vConnectRenderButtons()
{
    // The slots are virtual, so a click reaches the page's override. A second call on the same
    // page would connect again and run each slot twice per click.
    if (btnRenderThis)
        connect(btnRenderThis, &QPushButton::clicked, this, &CWKControlForm::btnRenderThis_clicked);
    if (btnRenderForwards)
        connect(btnRenderForwards, &QPushButton::clicked, this, &CWKControlForm::btnRenderForwards_clicked);
    if (btnRenderBackwards)
        connect(btnRenderBackwards, &QPushButton::clicked, this, &CWKControlForm::btnRenderBackwards_clicked);
    if (btnRenderNext)
        connect(btnRenderNext, &QPushButton::clicked, this, &CWKControlForm::btnRenderNext_clicked);
    if (btnRenderPrevious)
        connect(btnRenderPrevious, &QPushButton::clicked, this, &CWKControlForm::btnRenderPrevious_clicked);
    if (btnStopRendering)
        connect(btnStopRendering, &QPushButton::clicked, this, &CWKControlForm::btnStopRendering_clicked);
}

void CWKControlForm::vEnableRenderThis(bool enable)
{
    if (btnRenderThis)
        btnRenderThis->setEnabled(enable);
}

void CWKControlForm::vEnableRenderForwards(bool enable)
{
    // The actions are reached through the window and the buttons through the copied pointers, so
    // each is checked on its own.
    if (frmMain* window = g_pMainWindow) {
        window->actRenderForwards->setEnabled(enable);
        window->actRenderNext->setEnabled(enable);
    }
    if (btnRenderForwards)
        btnRenderForwards->setEnabled(enable);
    if (btnRenderNext)
        btnRenderNext->setEnabled(enable);
}

void CWKControlForm::vEnableRenderBackwards(bool enable)
{
    if (frmMain* window = g_pMainWindow) {
        window->actRenderBackwards->setEnabled(enable);
        window->actRenderPrevious->setEnabled(enable);
    }
    if (btnRenderBackwards)
        btnRenderBackwards->setEnabled(enable);
    if (btnRenderPrevious)
        btnRenderPrevious->setEnabled(enable);
}

void CWKControlForm::vShowStepButtons(bool show)
{
    for (GhostableButton* button : {btnRenderNext, btnRenderPrevious}) {
        if (!button)
            continue;
        button->setGhosted(!show);
        button->update();
    }
}

void CWKControlForm::vDisableRenderControls()
{
    if (frmMain* window = g_pMainWindow) {
        // The undo and preview actions go off here as well, and no method of this class turns them
        // on again.
        for (QAction* action :
            {window->actRenderForwards, window->actRenderBackwards, window->actStopRendering, window->actRenderNext,
                window->actRenderPrevious, window->actUndoRenderThis, window->actUndoRenderAll, window->actPreview})
            action->setEnabled(false);
    }
    vEnableRenderThis(false);
    if (btnRenderForwards)
        btnRenderForwards->setEnabled(false);
    if (btnRenderBackwards)
        btnRenderBackwards->setEnabled(false);
    // The stop button is hidden rather than greyed; vShowRunControls brings it back.
    if (btnStopRendering)
        btnStopRendering->hide();
    if (btnRenderNext)
        btnRenderNext->setEnabled(false);
    if (btnRenderPrevious)
        btnRenderPrevious->setEnabled(false);
}

void CWKControlForm::vShowRunControls()
{
    if (frmMain* window = g_pMainWindow) {
        window->actStopRendering->setEnabled(true);
        if (btnStopRendering)
            btnStopRendering->show();
    }
}

void CWKControlForm::sltControlFormChanged(int)
{
}

void CWKControlForm::sltStoreParameters()
{
}

void CWKControlForm::sltStoreGlobalParameters()
{
}

void CWKControlForm::sltRenderOverlay(bool)
{
}

void CWKControlForm::sltResetParameters()
{
}

bool CWKControlForm::bSupportsMesh()
{
    return false;
}

bool CWKControlForm::bSupportsPreview()
{
    return false;
}

bool CWKControlForm::bSupportsTrace()
{
    return false;
}

bool CWKControlForm::bSupportsLayerDisplay()
{
    return false;
}

bool CWKControlForm::bSupportsKeyframeableParameters()
{
    // Unlike the other bSupports defaults this one is true, so a page without keyframeable
    // parameters has to override it.
    return true;
}

bool CWKControlForm::bWillHandleTransformationTools()
{
    return false;
}

void CWKControlForm::vUpdateOutputClipRange(CW_Instance)
{
}

void CWKControlForm::sltInputClipRangeChanged(int, bool, int)
{
}

void CWKControlForm::sltReRenderCurrentFrame()
{
}

CW_CLIP_ID CWKControlForm::eGetReadbackClipID()
{
    return 0;
}

bool CWKControlForm::bUseRenderCurrentFrame()
{
    return true;
}

bool CWKControlForm::bTakesViewerKey(const QKeyEvent*) const
{
    return false;
}

bool CWKControlForm::showInternalKeyframes()
{
    return false;
}

void CWKControlForm::sltAddKeyframe()
{
}

void CWKControlForm::sltDeleteKeyframe()
{
}

// The flags stay as the caller set them, so the caller must initialise them first. The same holds
// for the outputs of both sltGetKeyframes defaults.
void CWKControlForm::bsltKeyframeable(CW_Instance, bool&, bool&)
{
}

void CWKControlForm::sltDeleteAllKeyframes()
{
}

void CWKControlForm::sltGetKeyframes(CW_Instance, int&, int&)
{
}

void CWKControlForm::sltGetKeyframes(CW_Instance, CW_KEYFRAME_TYPE*)
{
}

void CWKControlForm::btnRenderThis_clicked()
{
}

void CWKControlForm::btnRenderForwards_clicked()
{
}

void CWKControlForm::btnRenderBackwards_clicked()
{
}

void CWKControlForm::btnRenderNext_clicked()
{
}

void CWKControlForm::btnRenderPrevious_clicked()
{
}

void CWKControlForm::btnStopRendering_clicked()
{
    // The other default button slots do nothing, but this one acts: an override must call it or
    // request the stop itself.
    vSetStopRequested(true);
}

void CWKControlForm::btnUndoRenderAll_clicked()
{
}

void CWKControlForm::btnUndoRenderThis_clicked()
{
}

void CWKControlForm::btnPreview_toggled()
{
}

void CWKControlForm::vMapKey(const QString& key, const QString& caption, QAbstractButton* button)
{
    // The button may be null; both lookups treat such a row as unmapped.
    m_mapKeyMappings[key] = CWKKeyBinding {caption, button};
}

void CWKControlForm::vRegisterKeyMappings()
{
    // Once registered, further calls do nothing. If the preferences dialog has been destroyed,
    // m_pKeyRegistry is null again and the map can be handed to a new one.
    if (!g_pPreferences || m_pKeyRegistry)
        return;
    const QString title = windowTitle();
    g_pPreferences->vRegisterModuleKeyMappings(title, &m_mapKeyMappings);
    // A title taken by another page leaves this map unregistered.
    if (g_pPreferences->pGetRegisteredKeyMap(title) == &m_mapKeyMappings) {
        // Set only on success, so that the destructor does not unregister a title that belongs to
        // another page, and a later call can try again.
        m_pKeyRegistry = g_pPreferences;
        m_qstrRegisteredTitle = title;
    }
}

bool CWKControlForm::bConsultKeyMap(Qt::KeyboardModifiers) const
{
    return true;
}

bool CWKControlForm::bIsPageKey(const QKeyEvent* e) const
{
    // The typed text is compared, not the key code, so "r" and "R" are separate shortcuts.
    const QString key = e->text();
    if (key.isEmpty() || !bConsultKeyMap(e->modifiers()))
        return false;
    // constFind adds nothing for an unknown key; operator[] would insert an empty row into the map
    // that the preferences dialog edits.
    const auto binding = m_mapKeyMappings.constFind(key);
    return binding != m_mapKeyMappings.constEnd() && binding->pButton;
}

bool CWKControlForm::event(QEvent* e)
{
    // Qt sends this event before it triggers a shortcut. Accepting it makes the key arrive as an
    // ordinary key press, which the page's keyPressEvent can pass to bClickMappedKey.
    if (e->type() == QEvent::ShortcutOverride && bIsPageKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QDialog::event(e);
}

void CWKControlForm::vShowFirstClipPlain()
{
    vShowClipPlain(1);
}

void CWKControlForm::vShowClipPlain(CW_CLIP_ID clip)
{
    ViewOptionsManager* options = pGetViewOptionsManager();
    options->setClipToDisplay(clip, true);
    options->setMatteViewState(0);
    options->showAlpha = false;
    // Comes last so that it takes in the matte state and the alpha flag set above.
    options->applyChannelsToDisplay();
}

bool CWKControlForm::bClickMappedKey(QKeyEvent* e)
{
    CW_AutoLock(&g_mtxEngine, "keyPressEvent");
    // Ignored up front, so every early return leaves the key to the parent widget.
    e->ignore();
    if (!bConsultKeyMap(e->modifiers()))
        return false;
    // An empty text (function and arrow keys) is never a shortcut.
    const QString key = e->text();
    if (key.isEmpty())
        return false;
    const auto binding = m_mapKeyMappings.constFind(key);
    if (binding == m_mapKeyMappings.constEnd() || !binding->pButton)
        return false;
    // The click completes a moment later, after this method has returned. A disabled button is not
    // clicked, yet the key still counts as used.
    binding->pButton->animateClick();
    e->accept();
    return true;
}

void CWKControlForm::vZoomWindowsFromToolPosition(CW_Instance project, bool& first, bool&, bool&)
{
    float x = 0.0f;
    float y = 0.0f;
    // first is overwritten in either case; x and y only receive the position, which is not needed
    // here.
    first = bIsValidInstance(project) && bGetToolPosition(project, x, y);
}

void CWKControlForm::vShowViewerMessage(CW_Instance project, const std::string& text)
{
    // Without a window or a GL widget the message is dropped.
    if (g_pMainWindow && g_pMainWindow->pGetGLWidget())
        g_pMainWindow->pGetGLWidget()->vDrawMessageText(project, QString::fromStdString(text));
}

void CWKControlForm::vRenderKeyframeMarkers(CW_Instance project, CW_CLIP_ID, unsigned int frame, float x, float y,
    bool& first, bool& second, bool& third)
{
    // -1 stands for no key on that side.
    int previous = -1;
    int next = -1;
    getLayerShapePreviousAndNextKeyframes(project, previous, next);
    float previousX = x;
    float previousY = y;
    float nextX = x;
    float nextY = y;
    bool found = true;
    // The lookup stands before && found, so the second one runs even when the first has failed.
    // One failure is enough to drop the windows of both keys.
    if (previous >= 0)
        found = bGetCorrespondingToolPosition(project, unsigned(previous), previousX, previousY, 0) && found;
    if (next >= 0)
        found = bGetCorrespondingToolPosition(project, unsigned(next), nextX, nextY, 0) && found;
    const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
    // A failed window shows the engine's text and the others are still drawn.
    auto marker = [&](int index, unsigned int at, float atX, float atY, const QString& label) {
        std::string error;
        const std::string text = label.toStdString();
        if (!bRenderMousePosition(project, index, shown, true, 0, false, at, atX, atY, !text.empty(), text, 0, 0,
                true, lastPointerX, lastPointerY, error))
            vShowViewerMessage(project, error);
    };
    // With keys at 10 and 30 and the current frame 20, slots 0, 1 and 2 show 10, 20 and 30;
    // without the later key only slots 0 and 1 are used. Flags are only ever set here, even if the
    // drawing failed, so the caller must clear them beforehand.
    if (previous >= 0 && found) {
        marker(0, unsigned(previous), previousX, previousY, tr("Prev. Keyframe"));
        first = true;
        marker(1, frame, x, y, tr("Current Frame"));
        second = true;
        if (next >= 0) {
            marker(2, unsigned(next), nextX, nextY, tr("Next Keyframe"));
            third = true;
        }
    } else if (next >= 0 && found) {
        // Without an earlier key the current frame moves up to slot 0, so a slot number does not
        // tell which frame it shows.
        marker(0, frame, x, y, tr("Current Frame"));
        first = true;
        marker(1, unsigned(next), nextX, nextY, tr("Next Keyframe"));
        second = true;
    } else {
        // No keys, or a failed position lookup: one window on the current frame, without a label.
        marker(0, frame, x, y, QString());
        first = true;
    }
}
