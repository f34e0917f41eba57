/*
 * Shows a colour wheel drawn with fixed-function OpenGL, without being an OpenGL widget itself.
 * vRender draws into a framebuffer in the widget's own offscreen context, reads the pixels into
 * m_image, and paintEvent puts that image on the screen. The context is made at the first render,
 * and initializeGL then prepares the colours and display lists once. Changes only set m_bStale and
 * ask for a repaint, so several in a row cost one drawing. A mouse press stores the marker in
 * widget coordinates, which paintGL converts to centred ones.
 */
#include "frmColourWheelWidget.h"

#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "frmColourPage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QPalette>
#include <QSurfaceFormat>
#include <cmath>
#include <limits>

namespace {

constexpr float kfTwoPi = 6.2831855f;

// Works out one colour channel from the two HSL limits p and q, with t the hue position of that
// channel as a fraction of a turn. One turn is added or taken off, so t may run from -1 to 2.
float fCwComponent(float p, float q, float t)
{
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    if (6.0f * t < 1.0f)
        return p + (q - p) * 6.0f * t;
    if (2.0f * t < 1.0f)
        return q;
    // The falling slope: with p = 0, q = 1 and t = 0.6 the result is (0.666666 - 0.6) * 6, about
    // 0.4.
    if (3.0f * t < 2.0f)
        return p + (q - p) * (0.666666f - t) * 6.0f;
    return p;
}

// Fixed-function drawing needs the compatibility profile.
QSurfaceFormat stctCwFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setAlphaBufferSize(8);
    return format;
}

} // namespace

// No OpenGL work happens here. The marker holds the largest int as a placeholder until
// initializeGL or ResetPosition moves it to the centre, and the viewer argument is not used.
frmColourWheelWidget::frmColourWheelWidget(QWidget* parent, QWidget*, QObject* page, int tonalRange)
    : QWidget(parent)
    , m_pPage(page)
    , m_cursor(Qt::ArrowCursor)
    , m_iMarkerX(std::numeric_limits<int>::max())
    , m_iMarkerY(std::numeric_limits<int>::max())
    , m_iTonalRange(tonalRange)
{
    // The picture covers the widget: nothing under it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

frmColourWheelWidget::~frmColourWheelWidget()
{
    // Without a context the wheel was never set up for drawing, so there are no OpenGL objects to
    // free.
    if (!m_pContext)
        return;
    // The lists and the framebuffer go while their context is current; the context's last
    // notice no longer reaches this object.
    disconnect(m_pContext.get(), nullptr, this, nullptr);
    vReleaseDisplayLists();
    // The framebuffer is deleted only with its context current. If that cannot be had, the pointer
    // is let go without running the destructor.
    if (m_pContext->makeCurrent(m_pSurface.get())) {
        m_pFramebuffer.reset();
        m_pContext->doneCurrent();
    } else {
        (void)m_pFramebuffer.release();
    }
}

// Safe to call before each drawing, as an existing context ends it at once. The members are filled
// only after each step has succeeded, so a failure leaves them null and a later render tries
// again.
bool frmColourWheelWidget::bSetUpGL()
{
    if (m_pContext)
        return true;
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(stctCwFormat());
    // In the program's share group, with the viewer's textures.
    context->setShareContext(QOpenGLContext::globalShareContext());
    if (!context->create())
        return false;
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(context->format());
    surface->create();
    if (!surface->isValid() || !context->makeCurrent(surface.get()))
        return false;
    m_pSurface = std::move(surface);
    m_pContext = std::move(context);
    // Needs the context current and the members already set, since it reaches the context through
    // this object.
    initializeGL();
    m_pContext->doneCurrent();
    return true;
}

void frmColourWheelWidget::makeCurrent()
{
    if (m_pContext)
        m_pContext->makeCurrent(m_pSurface.get());
}

void frmColourWheelWidget::doneCurrent()
{
    if (m_pContext)
        m_pContext->doneCurrent();
}

void frmColourWheelWidget::vRender()
{
    // Cleared even if the setup fails. The image is then still null, which makes paintEvent try
    // again.
    m_bStale = false;
    if (!bSetUpGL())
        return;
    const qreal ratio = devicePixelRatioF();
    // Device pixels, at least 1 by 1: a width of 100 at a ratio of 1.5 gives 150.
    const QSize pixels(qMax(1, qRound(width() * ratio)), qMax(1, qRound(height() * ratio)));
    makeCurrent();
    if (!m_pFramebuffer || m_pFramebuffer->size() != pixels)
        m_pFramebuffer = std::make_unique<QOpenGLFramebufferObject>(pixels);
    m_pFramebuffer->bind();
    paintGL();
    // Read as the screen showed the wheel: opaque, whatever the drawing left in alpha.
    QImage read(pixels, QImage::Format_RGBA8888);
    // At 4 bytes a pixel the rows need no padding, so OpenGL's layout matches the rows of the
    // QImage.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, pixels.width(), pixels.height(), GL_RGBA, GL_UNSIGNED_BYTE, read.bits());
    m_pFramebuffer->release();
    doneCurrent();
    for (int y = 0; y < read.height(); ++y) {
        uchar* row = read.scanLine(y);
        for (int x = 0; x < read.width(); ++x)
            row[4 * x + 3] = 255;
    }
    // OpenGL delivers the bottom row first and QImage starts at the top, hence the flip.
    m_image = read.mirrored().convertToFormat(QImage::Format_RGB32);
    // Lets the image be drawn at its logical size: 150 pixels at 1.5 cover 100 units.
    m_image.setDevicePixelRatio(ratio);
}

void frmColourWheelWidget::vRedraw()
{
    m_bStale = true;
    update();
}

// Draws afresh whether or not the picture is stale.
QImage frmColourWheelWidget::grabFramebuffer()
{
    vRender();
    return m_image;
}

void frmColourWheelWidget::paintEvent(QPaintEvent*)
{
    // A repaint of the window around the wheel draws the picture it has.
    if (m_bStale || m_image.isNull())
        vRender();
    QPainter painter(this);
    // Qt does not clear an opaque widget beforehand, so without a picture the area must be filled
    // here.
    if (m_image.isNull())
        painter.fillRect(rect(), palette().color(QPalette::Window));
    else
        painter.drawImage(QPoint(0, 0), m_image);
}

void frmColourWheelWidget::resizeEvent(QResizeEvent*)
{
    m_bStale = true;
}

void frmColourWheelWidget::changeEvent(QEvent* e)
{
    // The enabled state decides whether paintGL draws at all, so a change calls for a new picture.
    if (e->type() == QEvent::EnabledChange || e->type() == QEvent::PaletteChange)
        m_bStale = true;
    QWidget::changeEvent(e);
}

// Hue is a fraction of a turn, and one whole turn is taken off above 1. For hue 0, saturation 1
// and lightness 0.5, q is 1 and p is 0, which gives pure red.
void frmColourWheelWidget::vHslToRgb(
    float hue, float saturation, float lightness, float& red, float& green, float& blue)
{
    if (hue > 1.0f)
        hue -= 1.0f;
    if (saturation == 0.0f) {
        red = green = blue = lightness;
        return;
    }
    const float q
        = lightness < 0.5f ? lightness * (1.0f + saturation) : lightness + saturation - lightness * saturation;
    const float p = 2.0f * lightness - q;
    red = fCwComponent(p, q, hue + 0.3333333f);
    green = fCwComponent(p, q, hue);
    blue = fCwComponent(p, q, hue - 0.333333f);
}

void frmColourWheelWidget::vSetMarkerVisible(bool visible)
{
    // The page hides the marker at every state update, a frame step's too: the wheel is
    // drawn again only when that changes it.
    if (m_bMarkerVisible == visible)
        return;
    m_bMarkerVisible = visible;
    vRedraw();
}

void frmColourWheelWidget::sltUpdateGL()
{
    vRedraw();
}

void frmColourWheelWidget::updateGL()
{
    vRedraw();
}

void frmColourWheelWidget::vSetColor(CW_Color)
{
}

// Puts the marker in the middle, at 50, 50 for a 100 by 100 widget, and gives the outer ring its
// full, unrotated colours again.
void frmColourWheelWidget::ResetPosition()
{
    m_iMarkerX = int(width() * 0.5);
    m_iMarkerY = int(height() * 0.5);
    m_fHueOffset = 0.0f;
    m_fRingSaturation = 1.0f;
    updateGL();
}

void frmColourWheelWidget::sltChangeCurrentPosition()
{
}

void frmColourWheelWidget::initializeGL()
{
    // Made once, with the context: one connection.
    if (auto* page = qobject_cast<frmColourPage*>(m_pPage.data()))
        connect(page, &frmColourPage::ColourChanged, this, &frmColourWheelWidget::sltChangeCurrentPosition,
            Qt::UniqueConnection);
    m_fHueOffset = 0.0f;
    m_fRingSaturation = 1.0f;
    m_bMarkerVisible = false;

    const QColor background = palette().color(QPalette::Window);
    m_fBackgroundRed = float(background.red()) / 255.0f;
    m_fBackgroundGreen = float(background.green()) / 255.0f;
    m_fBackgroundBlue = float(background.blue()) / 255.0f;

    resizeGL(width(), height());
    glLineWidth(1.0f);
    glClearColor(m_fBackgroundRed, m_fBackgroundGreen, m_fBackgroundBlue, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Fills entries 0 to 1000 with the hue at each angle step. This must precede
    // vBuildDisplayLists, which copies the colours into the disc list.
    for (int i = 0; i <= 1000; ++i)
        vHslToRgb(float(i) * m_fAngleStep / kfTwoPi, 1.0f, 0.5f, m_afRed[i], m_afGreen[i], m_afBlue[i]);
    if (m_uiListBase == 0 || m_pListContext != context())
        vBuildDisplayLists();

    // After an OpenGL error the marker is not centred here.
    m_iLastGLError = int(glGetError());
    if (m_iLastGLError != 0)
        return;
    m_iMarkerX = int(width() * 0.5);
    m_iMarkerY = int(height() * 0.5);
}

void frmColourWheelWidget::vBuildDisplayLists()
{
    // Reserves three consecutive names, or returns 0 on failure, in which case paintGL leaves the
    // lists out.
    m_uiListBase = glGenLists(3);
    if (m_uiListBase == 0)
        return;
    m_pListContext = context();
    // The lists go with the context that holds them.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &frmColourWheelWidget::vReleaseDisplayLists,
        Qt::UniqueConnection);
    m_uiDiscList = m_uiListBase;
    m_uiDotList = m_uiListBase + 1;
    m_uiBackgroundList = m_uiListBase + 2;
    const float cx = float(m_iCentreX);
    const float cy = float(m_iCentreY);

    const float disc = m_fDiscRadius / m_fRadiusDivisor;
    // Compiling records the colours and positions as they are now; later changes to the radii or
    // background need new lists.
    glNewList(m_uiDiscList, GL_COMPILE);
    glBegin(GL_TRIANGLE_FAN);
    glColor3f(1.0f, 1.0f, 1.0f);
    glVertex2f(cx, cy);
    // The index runs up to m_fSegments, which must not exceed 1000, the last entry initializeGL
    // fills. White at the centre blends into the hues at the edge.
    for (int k = 0; float(k) <= m_fSegments; ++k) {
        const float angle = float(k) * m_fAngleStep;
        glColor3f(m_afRed[k], m_afGreen[k], m_afBlue[k]);
        glVertex2f(cx + disc * std::cos(angle), cy + disc * std::sin(angle));
    }
    glEnd();
    glEndList();

    const float dot = m_fDiscRadius / 30.0f / m_fRadiusDivisor;
    glNewList(m_uiDotList, GL_COMPILE);
    glBegin(GL_TRIANGLE_FAN);
    glColor3f(0.0f, 0.0f, 0.0f);
    glVertex2f(cx, cy);
    for (float angle = 0.0f; angle <= kfTwoPi; angle += m_fAngleStep)
        glVertex2f(cx + dot * std::cos(angle), cy + dot * std::sin(angle));
    glEnd();
    glEndList();

    const float back = m_fBackgroundRadius / m_fRadiusDivisor;
    glNewList(m_uiBackgroundList, GL_COMPILE);
    glBegin(GL_TRIANGLE_FAN);
    glColor3f(m_fBackgroundRed, m_fBackgroundGreen, m_fBackgroundBlue);
    glVertex2f(cx, cy);
    for (int k = 0; float(k) <= m_fSegments; ++k) {
        const float angle = float(k) * m_fAngleStep;
        glVertex2f(cx + back * std::cos(angle), cy + back * std::sin(angle));
    }
    glEnd();
    glEndList();
}

// Called by the destructor and by the context's closing signal. Clearing the names at the end
// makes a second call do nothing.
void frmColourWheelWidget::vReleaseDisplayLists()
{
    if (m_uiListBase == 0 || !m_pListContext)
        return;
    // Deleting needs the lists' own context current; the widget's context is the one that
    // made them.
    if (m_pListContext == context())
        makeCurrent();
    if (QOpenGLContext::currentContext() == m_pListContext)
        glDeleteLists(m_uiListBase, 3);
    if (m_pListContext == context())
        doneCurrent();
    m_uiListBase = 0;
    m_uiDiscList = m_uiDotList = m_uiBackgroundList = 0;
    m_pListContext = nullptr;
}

void frmColourWheelWidget::resizeGL(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Puts the origin in the middle with y upwards. Both axes use the height, so a height of 100
    // gives -50 to 50, and one unit equals one widget pixel only if the widget is square.
    glOrtho(-height / 2.0, height / 2.0, -height / 2.0, height / 2.0, 1.0, -1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Expects the context current and the target framebuffer bound, as vRender arranges.
void frmColourWheelWidget::paintGL()
{
    if (!isEnabled())
        return;
    ++m_uiPaints;
    const int w = width();
    const int h = height();
    // The widget's own viewport is in device pixels.
    const qreal ratio = devicePixelRatioF();
    resizeGL(w, h);
    // Must follow resizeGL, which sets a viewport in logical units.
    glViewport(0, 0, int(w * ratio), int(h * ratio));

    glShadeModel(GL_SMOOTH);
    glClearColor(m_fBackgroundRed, m_fBackgroundGreen, m_fBackgroundBlue, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_POLYGON_SMOOTH);
    glEnable(GL_BLEND);
    // The smoothed edges put their coverage into alpha, and this blending turns it into soft
    // borders.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);

    const float cx = float(m_iCentreX);
    const float cy = float(m_iCentreY);
    const float ring = m_fRingRadius / m_fRadiusDivisor;
    // Draws a full disc, not a ring. The background disc from the lists then covers its middle, so
    // the lists must come after it.
    glBegin(GL_TRIANGLE_FAN);
    glColor3f(1.0f, 1.0f, 1.0f);
    glVertex2f(cx, cy);
    for (int k = 0; float(k) <= m_fSegments; ++k) {
        const float angle = float(k) * m_fAngleStep;
        float red = 0.0f;
        float green = 0.0f;
        float blue = 0.0f;
        vHslToRgb((m_fHueOffset + angle) / kfTwoPi, m_fRingSaturation, 0.5f, red, green, blue);
        glColor3f(red, green, blue);
        glVertex2f(cx + ring * std::cos(angle), cy + ring * std::sin(angle));
    }
    glEnd();

    if (m_uiListBase != 0) {
        glCallList(m_uiBackgroundList);
        glCallList(m_uiDiscList);
        glCallList(m_uiDotList);
    }

    if (m_bMarkerVisible) {
        // Turns widget coordinates into centred ones with y upwards: in a 100 by 100 widget, 70,
        // 30 becomes 20, 20.
        const float mx = float(m_iMarkerX) - float(w) / 2.0f;
        const float my = float(h) / 2.0f - float(m_iMarkerY);
        glColor3f(0.0f, 0.0f, 0.0f);
        glBegin(GL_LINES);
        glVertex2f(cx, cy);
        glVertex2f(mx, my);
        glEnd();
        const float dot = m_fDiscRadius / 30.0f / m_fRadiusDivisor;
        glBegin(GL_TRIANGLE_FAN);
        glVertex2f(mx, my);
        for (float angle = 0.0f; angle <= kfTwoPi; angle += m_fAngleStep)
            glVertex2f(mx + dot * std::cos(angle), my + dot * std::sin(angle));
        glEnd();
    }

    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    glDisable(GL_BLEND);
}

void frmColourWheelWidget::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    const float x = float(at.x());
    const float y = float(at.y());
    // The usable radius stops 17 pixels short of half the width: 33 for a width of 100. It must be
    // positive, so the width has to be at least 36.
    const float r = float(width() / 2 - 17);
    // Simplifies to (x - 17 - r) / r, so with r = 33 the centre is at 50 and x = 83 gives 1. The
    // next line does the same for y, flipped to point upwards.
    const float u = x / r - (17.0f / r + 1.0f);
    const float v = (17.0f / r + 1.0f) - y / r;
    if (std::sqrt(u * u + v * v) <= 1.0f) {
        m_iMarkerX = at.x();
        m_iMarkerY = at.y();
    } else {
        // A press outside the circle keeps its direction and moves to the edge: with a width of
        // 100, a press at 100, 50 has angle 0 and lands near 83, 50.
        float t = std::atan2(v, u);
        if (t < 0.0f)
            t += kfTwoPi;
        m_iMarkerX = int(r * (std::cos(t) + 1.0f + 17.0f / r));
        m_iMarkerY = int(r * (17.0f / r + 1.0f - std::sin(t)));
    }
    updateGL();
}

void frmColourWheelWidget::mouseReleaseEvent(QMouseEvent*)
{
}

void frmColourWheelWidget::mouseMoveEvent(QMouseEvent*)
{
}

void frmColourWheelWidget::wheelEvent(QWheelEvent*)
{
}

void frmColourWheelWidget::tabletEvent(QTabletEvent* e)
{
    // Tablet input comes back as mouse events.
    e->ignore();
}

// Ignoring the event lets Qt offer it to the parent widgets, where frmColourPage accepts it.
void frmColourWheelWidget::keyPressEvent(QKeyEvent* e)
{
    // Keys belong to the parent; the engine checkpoint is passed first, as every key
    // handler of a widget over the viewer does.
    e->ignore();
    CW_AutoLock(&g_mtxEngine, "keyPressEvent");
    bIsValidInstance(ProjectManagerInstance::instance()->getInstance());
}
