#include "frmHistogramWidget.h"

#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "morvel.h"
#include "velmor.h"
#include "viewer/frmMainGLSurface.h"
#include "viewer/frmMainGLWidget.h"

#include <GL/gl.h>
#include <QKeyEvent>
#include <QMouseEvent>

frmHistogramWidget::frmHistogramWidget(QWidget* parent, QWidget* shareWidget, frmHistogramControls* controls)
    : QWidget(parent)
    , m_pControls(controls)
    , m_pViewer(qobject_cast<frmMainGLWidget*>(shareWidget))
{
    setObjectName(QStringLiteral("frmHistogramWidget"));
    m_pSurface = new frmMainGLSurface(this, stctFixedFunctionFormat());
    m_pSurface->fnExposed = [this]() { updateGL(); };
    m_pSurfaceContainer = QWidget::createWindowContainer(m_pSurface, this);
    m_pSurfaceContainer->setFocusPolicy(Qt::NoFocus);
    m_pSurfaceContainer->setGeometry(rect());
}

frmHistogramWidget::~frmHistogramWidget() = default;

bool frmHistogramWidget::isValid() const
{
    return m_bGLInitialized && m_pSurface->bHasContext();
}

bool frmHistogramWidget::bBeginGL()
{
    bool created = false;
    if (!m_pSurface->bMakeCurrent(&created))
        return false;
    if (created || !m_bGLInitialized) {
        m_bGLInitialized = true;
        initializeGL();
    }
    return true;
}

QImage frmHistogramWidget::grabFramebuffer()
{
    if (!bBeginGL())
        return QImage();
    const qreal ratio = devicePixelRatioF();
    QImage image
        = m_pSurface->imgDrawOffscreen(QSize(int(width() * ratio), int(height() * ratio)), [this]() { paintGL(); });
    m_pSurface->vDoneCurrent();
    image.setDevicePixelRatio(ratio);
    return image;
}

void frmHistogramWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_pSurfaceContainer->setGeometry(rect());
    updateGL();
}

void frmHistogramWidget::vSetHistograms(Mor_Histogram* input, Mor_Histogram* shown)
{
    m_pHistogramA = input;
    m_pHistogramB = shown;
}

void frmHistogramWidget::updateGL()
{
    // The refresh and the viewer's new frame both ask at each frame step: one draw serves both.
    if (m_bDrawQueued)
        return;
    m_bDrawQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            m_bDrawQueued = false;
            // While the viewer has a frame on its way the histograms still hold the old one;
            // the viewer's swap of the new one asks again.
            if (m_pViewer && m_pViewer->bIsDrawPending())
                return;
            vDrawNow();
        },
        Qt::QueuedConnection);
}

void frmHistogramWidget::vDrawNow()
{
    if (!isVisible() || !m_pSurface->isExposed() || !bBeginGL())
        return;
    paintGL();
    m_pSurface->vSwapBuffers();
    m_pSurface->vDoneCurrent();
    ++m_uiDraws;
}

void frmHistogramWidget::vProject(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, 1.0, -1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void frmHistogramWidget::initializeGL()
{
    const QColor window = palette().color(QPalette::Window);
    m_afBackground[0] = float(window.red()) / 255.0f;
    m_afBackground[1] = float(window.green()) / 255.0f;
    m_afBackground[2] = float(window.blue()) / 255.0f;
    vProject(width(), height());
    glLineWidth(1.0f);
    glClearColor(m_afBackground[0], m_afBackground[1], m_afBackground[2], 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void frmHistogramWidget::paintGL()
{
    // The default frame buffer of the widget's scale may differ from the logical size.
    const qreal ratio = devicePixelRatioF();
    const int w = int(width() * ratio);
    const int h = int(height() * ratio);
    vProject(w, h);
    glClearColor(m_afBackground[0], m_afBackground[1], m_afBackground[2], 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLineWidth(1.0f);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    const float scale = float(m_iVerticalScale);
    auto draw = [w, h, scale](const Mor_Histogram* histogram, float r, float g, float b) {
        if (!histogram || !histogram->pfBins || histogram->uiBinCount < 2)
            return;
        glColor3f(r, g, b);
        glBegin(GL_QUAD_STRIP);
        for (unsigned int i = 0; i + 1 < histogram->uiBinCount; ++i) {
            const float x = i == 0 ? 0.0f : float(i) * float(w) / 256.0f;
            glVertex2f(x, 0.0f);
            glVertex2f(x, float(h) * histogram->pfBins[i] / scale);
        }
        glEnd();
    };
    draw(m_pHistogramA, 0.5f, 0.5f, 0.5f);
    draw(m_pHistogramB, 1.0f, 0.5f, 0.5f);
}

void frmHistogramWidget::vApplyDrag(int y)
{
    const double candidate = (double(y - m_iLastY) / 500.0 + 1.0) * double(m_iVerticalScale);
    if (candidate > 100.0 && candidate < 2.0e9)
        m_iVerticalScale = int(candidate);
}

void frmHistogramWidget::mousePressEvent(QMouseEvent* e)
{
    m_eButton = e->button();
    m_iLastY = int(e->position().y());
    m_bDragging = true;
}

void frmHistogramWidget::mouseMoveEvent(QMouseEvent* e)
{
    const int y = int(e->position().y());
    if (m_bDragging)
        vApplyDrag(y);
    m_iLastY = y;
    updateGL();
}

void frmHistogramWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_bDragging) {
        vApplyDrag(int(e->position().y()));
        m_bDragging = false;
    }
    updateGL();
}

void frmHistogramWidget::keyPressEvent(QKeyEvent* e)
{
    // Keys belong to the parent; the engine checkpoint is passed first, as every key
    // handler of a widget over the viewer does.
    CW_AutoLock(&g_mtxEngine, "frmHistogramWidget::keyPressEvent");
    if (!bIsValidInstance(ProjectManagerInstance::instance()->getInstance())) {
        e->ignore();
        return;
    }
    e->ignore();
}
