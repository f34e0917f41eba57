/*
 * Fills a caption edit with a sample line and answers the control form's questions about its
 * module and abilities. The mouse, state, parameter, overlay and clip range handlers are empty, so
 * the page neither reads nor changes a project through them. The constructor builds the widgets
 * and then calls vInitialize, in that order because the sample text goes into an edit that setupUi
 * creates.
 */
#include "frmClosedCaptionPage.h"

#include <QKeyEvent>

frmClosedCaptionPage::frmClosedCaptionPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    ui.setupUi(this);
    vInitialize();
}

CW_MODULE frmClosedCaptionPage::eGetModule() const
{
    return CW_MODULE_CLOSEDCAPTION;
}

bool frmClosedCaptionPage::bSupportsLayerDisplay()
{
    return true;
}

bool frmClosedCaptionPage::bSupportsKeyframeableParameters()
{
    return true;
}

bool frmClosedCaptionPage::bUseRenderCurrentFrame()
{
    return true;
}

void frmClosedCaptionPage::vInitialize()
{
    // The text is replaced whenever vInitialize runs, so an edit made by the user does not outlive
    // a second call.
    ui.textEdit->setPlainText(tr("NARRATOR: Did anyone see where the light went?"));
}

void frmClosedCaptionPage::sltSetWidgetsState(CWKGUI_STATE)
{
}

void frmClosedCaptionPage::sltRestoreParameters(CW_Instance)
{
}

void frmClosedCaptionPage::mousePress(float, float, CW_INPUTDEVICEFLAGS, bool&, bool&, bool*)
{
}

void frmClosedCaptionPage::mouseMove(float, float, CW_INPUTDEVICEFLAGS, bool&, CW_CURSOR&)
{
}

void frmClosedCaptionPage::mouseRelease(float, float, CW_INPUTDEVICEFLAGS, bool&)
{
}

void frmClosedCaptionPage::keyPressEvent(QKeyEvent* e)
{
    // Keys the page does not use go to the main window, not to the dialog's Escape handling.
    e->ignore();
}

void frmClosedCaptionPage::sltZoomWindowsActive(CW_Instance, bool&, bool&, bool&)
{
}

void frmClosedCaptionPage::sltControlFormChanged(int)
{
}

void frmClosedCaptionPage::sltRenderOverlay(bool)
{
}

void frmClosedCaptionPage::vUpdateOutputClipRange(CW_Instance)
{
}
