#include "frmHistogramControls.h"

#include "app/ProgramState.h"
#include "frmHistogramWidget.h"
#include "mainwindow/frmMain.h"
#include "morvel.h"
#include "velmor/histograms.h"
#include "viewer/frmMainGLWidget.h"

#include <QHBoxLayout>

frmHistogramControls::frmHistogramControls(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QWidget* viewer = g_pMainWindow ? static_cast<QWidget*>(g_pMainWindow->pGetGLWidget()) : nullptr;
    m_pWidget = new frmHistogramWidget(fmeHistogramControls, viewer, this);
    auto* layout = new QHBoxLayout(fmeHistogramControls);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pWidget, 1);
    connect(btnChannel, &QComboBox::currentIndexChanged, this, &frmHistogramControls::sltGetHistogram);
    connect(btnChannel, &QComboBox::currentIndexChanged, this, &frmHistogramControls::sltUpdateGL);
    for (int channel = 0; channel < 5; ++channel) {
        m_apInput[channel] = pHistogramAlloc(256, 0.00390625, channel);
        m_apShown[channel] = pHistogramAlloc(256, 0.00390625, channel);
    }
    sltGetHistogram();
}

frmHistogramControls::~frmHistogramControls()
{
    vSetDisplayHistograms(nullptr, nullptr);
    m_pWidget->vSetHistograms(nullptr, nullptr);
    for (int channel = 0; channel < 5; ++channel) {
        vHistogramFree(m_apInput[channel]);
        vHistogramFree(m_apShown[channel]);
    }
}

// The engine fills the histograms whenever it draws the current frame, but only while the
// panel is on screen: binning every pixel of every played frame for a hidden panel costs
// playback its rate.
void frmHistogramControls::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    vSetDisplayHistograms(m_apInput, m_apShown);
    // What they held was the frame of the moment the panel went away.
    if (g_pMainWindow && g_pMainWindow->pGetGLWidget())
        g_pMainWindow->pGetGLWidget()->updateGL();
}

void frmHistogramControls::hideEvent(QHideEvent* e)
{
    vSetDisplayHistograms(nullptr, nullptr);
    QDialog::hideEvent(e);
}

Mor_Histogram* frmHistogramControls::pGetHistogram(bool shown, int channel) const
{
    if (channel < 0 || channel > 4)
        return nullptr;
    return shown ? m_apShown[channel] : m_apInput[channel];
}

void frmHistogramControls::vShow(CW_Instance)
{
    if (!isVisible() && parentWidget() && parentWidget()->isVisible())
        show();
    // The histograms are filled when the viewer draws, which it may do after this refresh:
    // each frame it shows redraws them too.
    if (!m_bFollowsViewer && g_pMainWindow && g_pMainWindow->pGetGLWidget()) {
        connect(
            g_pMainWindow->pGetGLWidget(), &frmMainGLWidget::frameDrawn, this, &frmHistogramControls::sltUpdateGL);
        m_bFollowsViewer = true;
    }
    sltUpdateGL();
}

void frmHistogramControls::sltGetHistogram()
{
    CW_AutoLock(&g_mtxEngine, "sltStoreParameters");
    const int channel = btnChannel->currentIndex();
    m_pWidget->vSetHistograms(pGetHistogram(false, channel), pGetHistogram(true, channel));
}

void frmHistogramControls::sltUpdateGL()
{
    m_pWidget->updateGL();
}
