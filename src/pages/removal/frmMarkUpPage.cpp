/*
 * Keeps a text edit in step with the notes stored for the current layer or clip at the current
 * frame. Project to screen runs from sltSetWidgetsState through sltRestoreParameters to vShowText;
 * screen to project runs from the edit's textChanged signal to tedtNotes_changed, which writes the
 * text as one command. Both directions find their notes through pGetMarkUp, and m_bSettingText
 * keeps the first from setting off the second. The viewer's mouse and overlay handlers are empty
 * here.
 */
#include "frmMarkUpPage.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "velmor/history.h"
#include "velmor/markup.h"
#include "widgets/CWKSlider.h"

#include <QDebug>
#include <QKeyEvent>

namespace {

// The engine's event of the Mark-Up module: the page active.
constexpr int kiMuEventActive = 112;

} // namespace

frmMarkUpPage::frmMarkUpPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    ui.setupUi(this);
    vInitialize();
}

CW_MODULE frmMarkUpPage::eGetModule() const
{
    return CW_MODULE_MARKUP;
}

bool frmMarkUpPage::bSupportsLayerDisplay()
{
    return true;
}

bool frmMarkUpPage::bSupportsKeyframeableParameters()
{
    return true;
}

bool frmMarkUpPage::bUseRenderCurrentFrame()
{
    return true;
}

bool frmMarkUpPage::showInternalKeyframes()
{
    return true;
}

void frmMarkUpPage::vInitialize()
{
    // The flag and the clip are set before the connection exists, so the first textChanged finds
    // both ready. A second call would connect the slot again and store each edit twice.
    m_bSettingText = false;
    m_eMarkUpClipID = 1;
    connect(ui.tedtNotes, &QTextEdit::textChanged, this, &frmMarkUpPage::tedtNotes_changed);
}

CW_MarkUpParameterSet* frmMarkUpPage::pGetMarkUp(CW_Instance project) const
{
    if (!bIsValidInstance(project))
        return nullptr;
    // A layer ID above 0 picks that layer's notes; otherwise the clip's notes serve. An invalid
    // project gives null, so callers test the result before they use it.
    const int layer = iGetCurrentSelectionID(project);
    return layer > 0 ? pGetLayerMarkUpParameters(project, layer) : pGetClipMarkUpParameters(project, m_eMarkUpClipID);
}

void frmMarkUpPage::vShowText(const QString& text)
{
    // setPlainText emits textChanged before it returns, so the flag has to cover this call.
    // Without it, text read from the project would be written back as if the user had typed it.
    m_bSettingText = true;
    ui.tedtNotes->setPlainText(text);
    m_bSettingText = false;
}

void frmMarkUpPage::sltRestoreParameters(CW_Instance project)
{
    CW_MarkUpParameterSet* notes = pGetMarkUp(project);
    if (!notes)
        return;
    const QString text = notes->pNotes->valueAt(float(uiGetFrameNumber(project)));
    // Empty notes show as an empty edit: kept text would be written into these notes by the
    // next keystroke.
    if (text != ui.tedtNotes->toPlainText())
        vShowText(text);
}

void frmMarkUpPage::tedtNotes_changed()
{
    if (m_bSettingText)
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "SET_PARAMETER");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        CW_MarkUpParameterSet* notes = pGetMarkUp(project);
        if (!notes)
            return;
        Vosk::CompositeCommand command;
        // The text goes to the current frame, the same time sltRestoreParameters reads from.
        notes->pNotes->setValueAt(ui.tedtNotes->toPlainText(), float(uiGetFrameNumber(project)), &command);
        bMakeParameterChange(project, command, nullptr, 1.0f, true);
        if (g_pMainWindow)
            g_pMainWindow->sldrFrameNumber->update();
    });
}

void frmMarkUpPage::vSetMarkUpText(QString qstrText)
{
    if (!qstrText.isEmpty())
        vShowText(qstrText);
}

void frmMarkUpPage::sltSetWidgetsState(CWKGUI_STATE state)
{
    if (qstrGetCurrentTabText() != QLatin1String("Mark-Up"))
        return;
    if (g_pMainWindow)
        g_pMainWindow->vSetViewerMode(false);
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (state == 2 && bIsValidInstance(project) && bIsEventAllowed(project, kiMuEventActive)) {
            // A clip that is no longer registered gives way to clip 1 before the restore reads
            // through this ID.
            if (!bIsClipRegistered(project, m_eMarkUpClipID))
                m_eMarkUpClipID = 1;
            sltRestoreParameters(project);
        }
        // Off first, then on again in state 2 alone, so an unknown state also leaves the edit
        // disabled.
        ui.tedtNotes->setEnabled(false);
        switch (state) {
        case 0:
        case 1:
        case 3:
        case 4:
            break;
        case 2:
            m_eMarkUpClipID = 1;
            vUpdateOutputClipRange(project);
            ui.tedtNotes->setEnabled(true);
            break;
        default:
            qDebug() << "Unhandled enum value";
            break;
        }
    });
}

void frmMarkUpPage::mousePress(float, float, CW_INPUTDEVICEFLAGS, bool&, bool&, bool*)
{
}

void frmMarkUpPage::mouseMove(float, float, CW_INPUTDEVICEFLAGS, bool&, CW_CURSOR&)
{
}

void frmMarkUpPage::mouseRelease(float, float, CW_INPUTDEVICEFLAGS, bool&)
{
}

void frmMarkUpPage::keyPressEvent(QKeyEvent* e)
{
    // Keys the page does not use go to the main window, not to the dialog's Escape handling.
    e->ignore();
}

void frmMarkUpPage::sltControlFormChanged(int)
{
}

void frmMarkUpPage::sltRenderOverlay(bool)
{
}

void frmMarkUpPage::sltZoomWindowsActive(CW_Instance, bool&, bool&, bool&)
{
}

void frmMarkUpPage::vUpdateOutputClipRange(CW_Instance)
{
}
