// GLEW has to come before any Qt OpenGL header; this file is therefore built outside the
// precompiled Qt header and the unity batches.
#include <GL/glew.h>

#include "frmMainGLWidget.h"

#include "frmMainGLSurface.h"

#include "ViewOptionsManager.h"
#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/ChoiceTables.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ResourceLoading.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "brandor.h"
#include "mainwindow/frmMain.h"
#include "preferences/frmPreferences.h"
#include "tamsin.h"
#include "velmor.h"
#include "widgets/CWKControlForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSettings>
#include <QSurfaceFormat>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <memory>

// One value shared by every viewer in the process; wheelEvent flips its direction test with it, so
// a change takes effect from the next wheel step.
bool frmMainGLWidget::s_bInvertScrollWheel = false;

namespace {

// Mesa's software renderer takes its "linear" shader path for the frame's textured quad; on
// two cores that path costs about a third more per frame than its general shaders. Set
// before the first context creates the renderer; a value the user set wins, and other
// drivers ignore it.
const bool g_bSoftwareRendererTuned = []() {
    // This runs while the file's globals are initialised, ahead of any widget made from main. The
    // returned bool carries no information; it gives the lambda a variable to initialise, which is
    // what makes it run.
    if (!qEnvironmentVariableIsSet("LP_PERF"))
        qputenv("LP_PERF", "no_linear");
    return true;
}();

// Both readers hold a callable from the start and vSetKeyframeSwitchReaders puts a default in
// place of an empty one, so the input code calls them without a test.
std::function<bool()> g_fnViewerAutoKey = []() { return true; };
std::function<bool()> g_fnViewerUberKey = []() { return false; };


// Asked for anew at each event or paint rather than kept, since the current project can change
// between them. The result may be no valid instance, so callers test it with bIsValidInstance
// before handing it to the engine.
CW_Instance pViewerProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

// The preferences dialog's controls the viewer reads, found by name; null while there is
// no such dialog.
template <class T> T* pViewerPreferenceControl(const char* name)
{
    // The main window can still be missing when this is called. findChild then searches the whole
    // tree below the window by object name, so renaming the dialog or a control makes this return
    // null without any compile error.
    if (!g_pMainWindow)
        return nullptr;
    auto* preferences = g_pMainWindow->findChild<QWidget*>(QStringLiteral("frmPreferences"));
    return preferences ? preferences->findChild<T*>(QLatin1String(name)) : nullptr;
}

// The table's entries are function pointers that may be unset; the drawing methods below test the
// ones they need and draw nothing when one is null.
const BRD_GLCallbacks& stctViewerGL()
{
    return pstctBRD_GetCallbackStruct()->stctGL;
}

// A row uses either its name with the hot spot, for a bitmap cursor, or its shape, for a row whose
// name is null. The hot spot is the bitmap pixel that counts as the mouse position.
struct ViewerCursorSpec {
    const char* name; // null: a shape cursor
    int hotX;
    int hotY;
    Qt::CursorShape shape;
};

// In the order of the cursor indices the cursor choice uses.
const ViewerCursorSpec kViewerCursors[31] = {
    {nullptr, 0, 0, Qt::ArrowCursor},
    {"CursorHand.png", 8, 8, Qt::BitmapCursor},
    {"CursorZoom.png", 7, 6, Qt::BitmapCursor},
    {"CursorRotate.png", 8, 8, Qt::BitmapCursor},
    {"CursorScale.png", 8, 8, Qt::BitmapCursor},
    {"CursorTranslate.png", 8, 8, Qt::BitmapCursor},
    {"CursorMovePoint.png", 12, 12, Qt::BitmapCursor},
    {"CursorMovePointLinkBackward.png", 12, 12, Qt::BitmapCursor},
    {"CursorMovePointLinkForward.png", 12, 12, Qt::BitmapCursor},
    {"CursorMovePointLinkAll.png", 12, 12, Qt::BitmapCursor},
    {"CursorMoveText.png", 4, 11, Qt::BitmapCursor},
    {"CursorMoveTextLinkBackward.png", 12, 12, Qt::BitmapCursor},
    {"CursorMoveTextLinkForward.png", 12, 12, Qt::BitmapCursor},
    {"CursorMoveTextLinkAll.png", 12, 12, Qt::BitmapCursor},
    {"CursorInsertPoint.png", 11, 11, Qt::BitmapCursor},
    {"CursorInsertPointLinkBackward.png", 12, 12, Qt::BitmapCursor},
    {"CursorInsertPointLinkForward.png", 12, 12, Qt::BitmapCursor},
    {"CursorInsertPointLinkAll.png", 12, 12, Qt::BitmapCursor},
    {"CursorSelectContour.png", 10, 0, Qt::BitmapCursor},
    {"CursorCloseSelection.png", 11, 11, Qt::BitmapCursor},
    {"CursorFinishOpenSelection.png", 11, 11, Qt::BitmapCursor},
    {"CursorAddPointSelection.png", 12, 12, Qt::BitmapCursor},
    {"CursorCloseContour.png", 11, 11, Qt::BitmapCursor},
    {"CursorFinishOpenContour.png", 11, 11, Qt::BitmapCursor},
    {"CursorAddPointContour.png", 11, 11, Qt::BitmapCursor},
    {"CursorStartConstraint.png", 0, 0, Qt::BitmapCursor},
    {"CursorMakingConstraint.png", 12, 10, Qt::BitmapCursor},
    {"CursorFinishConstraint.png", 20, 0, Qt::BitmapCursor},
    {"CursorSample.png", 0, 16, Qt::BitmapCursor},
    {nullptr, 0, 0, Qt::CrossCursor},
    {"PointerTool_BreakTangentCursor.png", 20, 0, Qt::BitmapCursor},
};

// Positions in kViewerCursors, and so in m_vecCursors, which vLoadCursors fills in the same order.
// For example kCurZoom is 2 and row 2 is CursorZoom.png. A row inserted in the table shifts every
// later one, and these numbers have to move with it.
enum ViewerCursorIndex {
    kCurArrow = 0,
    kCurHand = 1,
    kCurZoom = 2,
    kCurRotate = 3,
    kCurScale = 4,
    kCurTranslate = 5,
    kCurMovePoint = 6,
    kCurMovePointLinkAll = 9,
    kCurMoveText = 10,
    kCurMoveTextLinkAll = 13,
    kCurInsertPoint = 14,
    kCurInsertPointLinkAll = 17,
    kCurSelectContour = 18,
    kCurCloseSelection = 19,
    kCurFinishOpenSelection = 20,
    kCurAddPointSelection = 21,
    kCurCloseContour = 22,
    kCurFinishOpenContour = 23,
    kCurAddPointContour = 24,
    kCurStartConstraint = 25,
    kCurMakingConstraint = 26,
    kCurFinishConstraint = 27,
    kCurSample = 28,
    kCurCross = 29,
    kCurBreakTangent = 30
};

// Single bits, so that one table row can serve several tools by joining them with |. A tool value
// of 0 matches no row, which is how the zoom, pan, rotate, scale and translate tools keep the
// fixed cursor vSetCursorFor gives them.
enum ViewerCursorTools {
    kCurToolPointer = 1,
    kCurToolAddLayer = 2,
    kCurToolAddContour = 4,
    kCurToolConstraint = 8,
};

// The cursor each engine cursor id brings under the tools named; an id no row names shows
// the arrow. With the link-all key held a row's second cursor, where it has one, applies.
struct ViewerCursorChoice {
    int iTools;
    int iId;
    int iCursor;
    // Rows that leave this out get -1, meaning no second cursor; 0 could not mean that, as it is
    // the index of the arrow.
    int iLinkAllCursor = -1;
};

// Rows that share an id name different tools, so at most one row fits a given tool and id; keep it
// so, because the search does not stop at the first match. Id 8 shows the pattern: under the
// pointer tool it gives kCurMovePoint or, with link-all, kCurMovePointLinkAll, while under the add
// tools it gives kCurMovePoint in both cases.
const ViewerCursorChoice kViewerCursorChoices[] = {
    {kCurToolPointer, 2, kCurHand},
    {kCurToolPointer, 3, kCurRotate},
    {kCurToolPointer, 4, kCurScale},
    {kCurToolPointer, 5, kCurTranslate},
    {kCurToolAddLayer, 6, kCurAddPointSelection},
    {kCurToolAddContour, 6, kCurAddPointContour},
    {kCurToolPointer | kCurToolAddLayer, 7, kCurInsertPoint, kCurInsertPointLinkAll},
    {kCurToolPointer, 8, kCurMovePoint, kCurMovePointLinkAll},
    {kCurToolAddLayer | kCurToolAddContour, 8, kCurMovePoint},
    {kCurToolPointer, 9, kCurSelectContour},
    {kCurToolAddLayer, 10, kCurCloseSelection},
    {kCurToolAddContour, 10, kCurCloseContour},
    {kCurToolAddLayer, 11, kCurFinishOpenSelection},
    {kCurToolAddContour, 11, kCurFinishOpenContour},
    {kCurToolConstraint, 12, kCurStartConstraint},
    {kCurToolAddLayer | kCurToolConstraint, 13, kCurFinishConstraint},
    {kCurToolConstraint, 14, kCurMakingConstraint},
    {kCurToolPointer, 15, kCurMoveText, kCurMoveTextLinkAll},
    {kCurToolPointer | kCurToolAddLayer | kCurToolAddContour | kCurToolConstraint, 16, kCurSample},
    {kCurToolPointer | kCurToolAddLayer | kCurToolAddContour | kCurToolConstraint, 17, kCurCross},
    {kCurToolPointer | kCurToolAddLayer | kCurToolAddContour, 18, kCurBreakTangent},
};

// The main window's action for each engine tool type (6 depends on the insert mode).
const char* pcViewerToolAction(int tool, bool insertMode)
{
    // The names are object names that pAction looks up in the main window. A tool without an
    // action gives null, and mouseReleaseEvent then leaves the checked action as it is.
    switch (tool) {
    case CW_TOOL_ADD_XSPLINE_LAYER:
        return "actAddXSplineLayerTool";
    case CW_TOOL_ADD_BEZIER_LAYER:
        return "actAddBezierLayerTool";
    case CW_TOOL_ADD_XSPLINE_CONTOUR:
        return "actAddXSplineContourTool";
    case CW_TOOL_ADD_BEZIER_CONTOUR:
        return "actAddBezierContourTool";
    case CW_TOOL_POINTER:
        return insertMode ? "actInsertMode" : "actPointerTool";
    case CW_TOOL_PAN:
        return "actPanTool";
    case CW_TOOL_ZOOM:
        return "actZoomTool";
    case CW_TOOL_ROTATE:
        return "actRotateTool";
    case CW_TOOL_SCALE:
        return "actScaleTool";
    case CW_TOOL_TRANSLATE:
        return "actTranslateTool";
    case CW_TOOL_SOFT_CONSTRAINT:
        return "actSoftConstraintTool";
    default:
        return nullptr;
    }
}

// Leaves the painting flag and draws the engine's or the exception's text.
class ViewerPaintGuard {
public:
    // Raises the flag for as long as the guard lives. The destructor lowers it on each way out of
    // paintGL, including the early return for the override image and an exception. It sets false
    // rather than restoring the former value, so a guard may only be made while the flag is down,
    // which paintGL tests first.
    explicit ViewerPaintGuard(bool& painting)
        : m_bPainting(painting)
    {
        m_bPainting = true;
    }
    ~ViewerPaintGuard() { m_bPainting = false; }

private:
    // A reference to the widget's own flag, not a copy: vDrawNow and eventFilter read the same
    // variable to see that a paint is under way.
    bool& m_bPainting;
};

} // namespace

// Builds the native window and embeds it through a container widget that fills this one. No GL
// call is made here: the context comes with the first bBeginGL, once the window exists on screen.
frmMainGLWidget::frmMainGLWidget(QWidget* parent, frmMain* mainWindow)
    : QWidget(parent)
    , m_pMainWindow(mainWindow)
{
    setFocusPolicy(Qt::StrongFocus);
    m_pSurface = new frmMainGLSurface(this, stctFixedFunctionFormat());
    m_pSurface->fnExposed = [this]() { vSurfaceExposed(); };
    // The container takes ownership of the native window, and as a child of this widget it is
    // destroyed by the QWidget destructor. The surface is therefore still there while this class's
    // own destructor runs.
    m_pSurfaceContainer = QWidget::createWindowContainer(m_pSurface, this);
    // Keyboard focus belongs to this widget, where keyPressEvent and the shortcut override are
    // handled; a container that took the focus would draw the keys away from them.
    m_pSurfaceContainer->setFocusPolicy(Qt::NoFocus);
    m_pSurfaceContainer->setGeometry(rect());
    QSettings* settings = pGetUserSettings();
    // Without a settings store the canvas colour stays at the members' initial values. QSettings
    // drops the leading slash of a key, so these are the same entries vSetCanvasColour writes
    // without one.
    if (settings) {
        m_fCanvasRed = settings->value(QStringLiteral("/CanvasColorR"), 0.2).toFloat();
        m_fCanvasGreen = settings->value(QStringLiteral("/CanvasColorG"), 0.2).toFloat();
        m_fCanvasBlue = settings->value(QStringLiteral("/CanvasColorB"), 0.2).toFloat();
    }
    vLoadCursors();
}

frmMainGLWidget::~frmMainGLWidget()
{
    if (m_pComposedWindow)
        m_pComposedWindow->removeEventFilter(this);
    // bHasContext is asked first because bMakeCurrent would otherwise create a context just for
    // the teardown. The context has to be current during the cleanup for GL objects to be deleted
    // in it, and it is released only if it was made current here.
    const bool current = m_pSurface->bHasContext() && m_pSurface->bMakeCurrent();
    vBRD_GLCleanup(this);
    if (current)
        m_pSurface->vDoneCurrent();
    vReleaseLogo();
}

// Fills m_vecCursors with exactly one cursor per table row, whatever fails to load, because
// vSetCursorFor picks a cursor by its row number.
void frmMainGLWidget::vLoadCursors()
{
    m_vecCursors.reserve(31);
    for (const ViewerCursorSpec& spec : kViewerCursors) {
        if (!spec.name) {
            m_vecCursors.emplace_back(spec.shape);
            continue;
        }
        const QString name = QString::fromLatin1(spec.name);
        // The mask's name is made from the image's: the last four characters go and a suffix is
        // added, so CursorHand.png becomes CursorHandMask.png. The break-tangent cursor is the
        // exception, its mask ending in Alpha.png.
        QString maskName = name;
        maskName.chop(4);
        maskName = maskName == QLatin1String("PointerTool_BreakTangentCursor") ? maskName + QStringLiteral("Alpha.png")
                                                                               : maskName + QStringLiteral("Mask.png");
        const QBitmap bitmap = qbmpGetResourceBitmap(name, true);
        const QBitmap mask = qbmpGetResourceBitmap(maskName, true);
        // QCursor needs a bitmap and a mask of the same size. A pair that is missing or does not
        // match leaves an arrow in its slot, so the rows after it keep their index.
        if (bitmap.isNull() || mask.isNull() || bitmap.size() != mask.size())
            m_vecCursors.emplace_back(Qt::ArrowCursor);
        else
            m_vecCursors.emplace_back(bitmap, mask, spec.hotX, spec.hotY);
    }
}

void frmMainGLWidget::vSetInvertScrollWheel(bool invert)
{
    s_bInvertScrollWheel = invert;
}

void frmMainGLWidget::vSetKeyframeSwitchReaders(std::function<bool()> autoKey, std::function<bool()> uberKey)
{
    // The readers are shared by every viewer. An empty function brings back the default, auto key
    // on and uber key off, because calling an empty std::function would throw in the middle of a
    // mouse event.
    g_fnViewerAutoKey = autoKey ? std::move(autoKey) : []() { return true; };
    g_fnViewerUberKey = uberKey ? std::move(uberKey) : []() { return false; };
}

// Keeps the colour for the running viewer and stores it for the next start. No repaint is asked
// for here; paintGL reads the members at each paint, so the colour shows with the next frame
// drawn.
void frmMainGLWidget::vSetCanvasColour(float r, float g, float b)
{
    m_fCanvasRed = r;
    m_fCanvasGreen = g;
    m_fCanvasBlue = b;
    if (QSettings* settings = pGetUserSettings()) {
        settings->setValue(QStringLiteral("CanvasColorR"), r);
        settings->setValue(QStringLiteral("CanvasColorG"), g);
        settings->setValue(QStringLiteral("CanvasColorB"), b);
    }
}

// ---- repaints ---------------------------------------------------------------------------

bool frmMainGLWidget::isValid() const
{
    return m_bGLInitialized && m_pSurface->bHasContext();
}

void frmMainGLWidget::makeCurrent()
{
    // Goes through bBeginGL rather than straight to the surface, so that a caller who arrives
    // before the first paint also finds GLEW, the font and the textures set up.
    bBeginGL();
}

void frmMainGLWidget::doneCurrent()
{
    m_pSurface->vDoneCurrent();
}

// Each drawing path enters GL here. On success the context is current and set up, and the caller
// has to release it; on failure nothing has been initialised and a later call tries again.
bool frmMainGLWidget::bBeginGL()
{
    bool created = false;
    if (!m_pSurface->bMakeCurrent(&created))
        return false;
    // A newly made context holds none of the GL objects set up before, so the setup runs again
    // even if the flag is already set. The flag is raised before the setup so that a nested
    // makeCurrent from within it does not start a second one.
    if (created || !m_bGLInitialized) {
        m_bGLInitialized = true;
        initializeGL();
        resizeGL(width(), height());
    }
    return true;
}

// Draws one frame and puts it on the screen at once: paint, let the main window repaint, then
// swap. updateGL is the way to ask for a frame that may wait for the event loop.
void frmMainGLWidget::vDrawNow()
{
    // A draw asked for from inside a draw (an engine call-back, or the window's repaint
    // before the swap) would swap half a frame.
    if (m_bPainting || m_bComposing || !isVisible() || !bBeginGL())
        return;
    bool shown = false;
    {
        // Holds the flag up from here past the swap. It makes a nested draw return at once and
        // tells eventFilter to let through the composition request sent below; the rollback lowers
        // it even if a slot throws.
        const QScopedValueRollback<bool> composing(m_bComposing, true);
        vWatchWindow();
        const qreal ratio = devicePixelRatioF();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // GL counts device pixels while the widget's size is in logical ones: a viewer 800 wide at
        // a ratio of 1.5 needs a viewport of 1200.
        glViewport(0, 0, int(width() * ratio), int(height() * ratio));
        paintGL();
        // A window that is not on screen still has its buffers swapped, but the signals, the main
        // window's repaint and the frame count are left out, since nobody could have seen the
        // frame.
        shown = m_pSurface->isExposed();
        if (shown) {
            // The renderer works on the frame while the window's widgets are painted.
            glFlush();
            emit frameDrawn();
            // What the window has waiting to be repainted (the slider, the time display, the
            // histograms) goes to the screen with this frame rather than in a composition of
            // its own, and just before it: the window's repaint waits for the display server to
            // finish what it was handed, and the frame's image is the bulk of that.
            if (m_pComposedWindow && m_iCompositionHolds == 0) {
                if (m_bInWindowComposition) {
                    // Asked for by the window's own composition: it is done here, before the swap.
                    QEvent request(QEvent::UpdateRequest);
                    // sendEvent delivers at once and passes through this object's own eventFilter,
                    // which lets it by because m_bComposing is set. The mark on the next line
                    // tells the outer eventFilter call that the original request is already
                    // served.
                    QCoreApplication::sendEvent(m_pComposedWindow, &request);
                    m_bWindowComposed = true;
                } else {
                    // Delivers a composition request that is already waiting in the queue; if
                    // there is none, the window is not repainted for this frame.
                    QCoreApplication::sendPostedEvents(m_pComposedWindow, QEvent::UpdateRequest);
                }
            }
            // Painting the window's widgets, or a slot of frameDrawn, can leave another context or
            // none current, so the viewer's own is made current again before the swap.
            if (QOpenGLContext::currentContext() != m_pSurface->pContext())
                m_pSurface->bMakeCurrent();
        }
        m_pSurface->vSwapBuffers();
        m_pSurface->vDoneCurrent();
    }
    if (!shown)
        return;
    // Reached after the composing flag is down and the context released, so a slot of frameSwapped
    // may ask for the next frame straight away without being turned back as a nested draw.
    ++m_uiSwaps;
    emit frameSwapped();
}

void frmMainGLWidget::vSurfaceExposed()
{
    // An exposure during a hold must not put a half-changed frame on the screen, so it is only
    // noted; vHoldComposition looks at the mark at the last release.
    if (m_iCompositionHolds > 0) {
        m_bDrawQueued = true;
        return;
    }
    vDrawNow();
}

// Paints the current view into an image without touching the screen. A null image means no context
// could be had.
QImage frmMainGLWidget::grabFramebuffer()
{
    if (!bBeginGL())
        return QImage();
    // The buffer is made in device pixels and the image is then told the ratio. A 400 by 300
    // viewer at ratio 2 gives 800 by 600 pixels that still count as 400 by 300 when drawn by Qt.
    const qreal ratio = devicePixelRatioF();
    QImage image = m_pSurface->imgDrawOffscreen(
        QSize(int(width() * ratio), int(height() * ratio)), [this]() { paintGL(); });
    m_pSurface->vDoneCurrent();
    image.setDevicePixelRatio(ratio);
    return image;
}

void frmMainGLWidget::glDraw()
{
    vDrawNow();
}

// Keeps the event filter on the window the viewer sits in at present. It is called before draws
// and holds because the viewer can be moved to another window; the filter then leaves the old one.
// A viewer that is itself the top-level window watches nothing.
void frmMainGLWidget::vWatchWindow()
{
    QWidget* top = window();
    if (top == this)
        top = nullptr;
    if (top == m_pComposedWindow)
        return;
    if (m_pComposedWindow)
        m_pComposedWindow->removeEventFilter(this);
    m_pComposedWindow = top;
    if (top)
        top->installEventFilter(this);
}

// Holds may nest, so they are counted and only the last release acts: after two holds the first
// release brings the count to 1 and the screen stays held. A release without a hold is ignored,
// which keeps the count from going below zero.
void frmMainGLWidget::vHoldComposition(bool hold)
{
    if (hold) {
        vWatchWindow();
        ++m_iCompositionHolds;
        return;
    }
    if (m_iCompositionHolds == 0 || --m_iCompositionHolds > 0)
        return;
    if (m_bCompositionDeferred && m_pComposedWindow) {
        // The toolkit sends a window one composition request at a time and counts the one
        // held back as still on its way: it goes out again now. The frame waiting to be
        // drawn is drawn when it arrives, or the merged repaint brings it along.
        m_bCompositionDeferred = false;
        QCoreApplication::postEvent(m_pComposedWindow, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }
    // Covers the frame that sltUpdateGL or vSurfaceExposed put off during the hold. If the
    // window's request reaches eventFilter first, that stops the timer and draws the frame with
    // the composition, so it is not drawn twice.
    if (m_bDrawQueued && m_pRepaintTimer && !m_pRepaintTimer->isActive())
        m_pRepaintTimer->start(0);
}

bool frmMainGLWidget::eventFilter(QObject* watched, QEvent* e)
{
    // Only the composition requests of the watched window matter here. Returning true swallows a
    // request and returning false lets the window repaint as usual.
    if (watched != m_pComposedWindow || e->type() != QEvent::UpdateRequest)
        return QWidget::eventFilter(watched, e);
    // The viewer's own request, between a frame's drawing and its swap.
    if (m_bComposing)
        return false;
    // The request is swallowed but remembered; vHoldComposition posts a fresh one at the last
    // release, without which the window would stay unpainted.
    if (m_iCompositionHolds > 0) {
        m_bCompositionDeferred = true;
        return true;
    }
    // A frame waits to be drawn: it goes to the screen with this composition rather than in
    // one of its own a moment later.
    if (m_bDrawQueued && !m_bPainting) {
        // The draw made here serves the queued request as well; a timer left running would draw
        // the same frame again right after it.
        if (m_pRepaintTimer)
            m_pRepaintTimer->stop();
        m_bInWindowComposition = true;
        m_bWindowComposed = false;
        // Leads through glDraw to vDrawNow, which repaints the window between drawing and swapping
        // and then sets m_bWindowComposed. If the viewer could not be drawn, for instance while
        // hidden, the mark stays down and the request goes on to the window.
        sltUpdateGL();
        m_bInWindowComposition = false;
        // The window was repainted with the frame, before its swap.
        if (m_bWindowComposed)
            return true;
    }
    return false;
}

bool frmMainGLWidget::event(QEvent* e)
{
    // The native window shows the cursor over the viewer.
    if (e->type() == QEvent::CursorChange && m_pSurface)
        m_pSurface->setCursor(cursor());
    // Keys go on to the current page; the few it takes here beat the window's shortcuts.
    if (e->type() == QEvent::ShortcutOverride) {
        CWKControlForm* page = pGetCurrentControlForm();
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead
        // of firing a shortcut; it then reaches the page through keyPressEvent.
        if (page && page->bTakesViewerKey(static_cast<QKeyEvent*>(e))) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void frmMainGLWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_pSurfaceContainer->setGeometry(rect());
    // Before the first setup there is nothing to resize: bBeginGL calls resizeGL with the size of
    // that moment. Afterwards the context is made current just for this and released again, as the
    // repaint below makes it current for itself.
    if (m_bGLInitialized && m_pSurface->bMakeCurrent()) {
        resizeGL(width(), height());
        m_pSurface->vDoneCurrent();
    }
    if (isVisible())
        updateGL();
}

// Gathers repaint requests. The first starts a zero timer, which fires when control is back in the
// event loop; those that follow before it fires only set the pending mark. Five calls in a row
// therefore give two draws, one for the timer and one for the mark.
void frmMainGLWidget::updateGL()
{
    // An override image is shown at once, without waiting for the event loop.
    if (m_pOverrideImage) {
        glDraw();
        return;
    }
    vWatchWindow();
    if (!m_pRepaintTimer) {
        m_pRepaintTimer = new QTimer(this);
        m_pRepaintTimer->setSingleShot(true);
        connect(m_pRepaintTimer, &QTimer::timeout, this, &frmMainGLWidget::sltUpdateGL);
    }
    if (m_pRepaintTimer->isActive()) {
        QMutexLocker lock(&m_mtxPendingRepaint);
        m_bRepaintPending = true;
        return;
    }
    m_bDrawQueued = true;
    m_pRepaintTimer->start(0);
}

void frmMainGLWidget::sltUpdateGL()
{
    // A frame change holds the screen: its frame is drawn when it ends.
    if (m_iCompositionHolds > 0) {
        m_bDrawQueued = true;
        return;
    }
    m_bDrawQueued = false;
    glDraw();
    // The mark is read and cleared under the lock, but the second draw runs after the lock is
    // released, because an updateGL reached from the drawing may want the same lock.
    bool pending = false;
    {
        QMutexLocker lock(&m_mtxPendingRepaint);
        pending = m_bRepaintPending;
        m_bRepaintPending = false;
    }
    if (pending)
        glDraw();
}

// ---- OpenGL -------------------------------------------------------------------------------

void frmMainGLWidget::initializeGL()
{
    // GLEW looks up its function pointers through the current context, so this has to come before
    // any extended GL call and must be repeated for a new context.
    const GLenum result = glewInit();
    // A context without GLX (EGL) reports "no GLX display" while the GL functions work.
    m_bGlewReady = result == GLEW_OK;
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
    if (result == GLEW_ERROR_NO_GLX_DISPLAY)
        m_bGlewReady = true;
#endif
    // qFatal ends the program: without the loaded functions the first call through one of them
    // would go through a null pointer.
    if (!m_bGlewReady)
        qFatal("%s", qPrintable(tr("Failed to initialise GLEW: error code %1").arg(int(result))));
    glClearColor(m_fCanvasRed, m_fCanvasGreen, m_fCanvasBlue, 1.0f);

    const bool displayCache = frmPreferences::bGetUseDisplayCache();
    bCallReported(this, [&]() { vBRD_GLInitialiseFont("Arial", "", !displayCache); });

    CW_AutoLock(&g_mtxEngine, "initializeGL");
    bCallReported(this, [&]() { vApplyDisplayCache(pViewerProject()); });
}

// Works out the clip size the texture cache is laid out for. With no valid project, or no clip
// information, the size stays 0 by 0 and is passed on like that. The local width and height hide
// the widget's methods of the same name.
void frmMainGLWidget::vApplyDisplayCache(CW_Instance project)
{
    unsigned int width = 0;
    unsigned int height = 0;
    if (bIsValidInstance(project)) {
        // A displayed clip of 0 is replaced by clip 1 before its base clip is looked up; the other
        // methods that need clip information fall back in the same way.
        const CW_CLIP_ID clip = eGetClipIDToDisplay(project);
        if (const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, eGetBaseClipID(project, clip ? clip : 1))) {
            width = base->uiWidth;
            height = base->uiHeight;
        }
    }
    vApplyDisplayCache(width, height);
}

void frmMainGLWidget::vApplyDisplayCache(unsigned int width, unsigned int height)
{
    // The budget first: the textures' count then shares it out between the stores.
    vBRD_GLResizeCacheMBytes(frmPreferences::uiGetDisplayCacheMBytes());
    vBRD_GLInitialiseTextures(width, height, frmPreferences::uiGetDisplayCacheTextures(width, height));
}

// Called with the context current, from the setup and from resizeEvent. It tells the engine the
// new size, then scales the zoom and moves the origin to suit. The parameters hide the widget's
// width() and height().
void frmMainGLWidget::resizeGL(int width, int height)
{
    // The first call has no earlier size to compare with, so the new one is used for both. The
    // ratio is then 1, and zoom and origin come out as they were.
    if (!m_bResizedBefore) {
        m_bResizedBefore = true;
        m_iPreviousWidth = width;
        m_iPreviousHeight = height;
    }
    CW_AutoLock(&g_mtxEngine, "resizeGL");
    const CW_Instance project = pViewerProject();
    if (bIsValidInstance(project)) {
        try {
            vResizeWindow(project, width, height);
            // The picture keeps its size relative to the window; a size of nothing has no
            // ratio, so the zoom waits for a real size on both sides.
            if (m_iPreviousWidth > 0 && m_iPreviousHeight > 0 && width > 0 && height > 0) {
                // The mean of the two sides' ratios. Going from 800 by 600 to 1200 by 600 gives (1
                // + 1.5) / 2 = 1.25, so a zoom of 1 becomes 1.25.
                const double ratio = (double(height) / m_iPreviousHeight + double(width) / m_iPreviousWidth) / 2.0;
                const float zoom = fGetZoom(project);
                vSetZoom(project, float(zoom * ratio));
                // The point of the picture at the window's centre stays there: scaled about
                // a fixed corner, resize after resize would carry the picture out of view.
                const CW_CLIP_ID clip = eGetClipIDToDisplay(project);
                const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, clip ? clip : 1);
                const double par = base && base->dPixelAspectRatio > 0.0 ? base->dPixelAspectRatio : 1.0;
                // Taken from the zoom the engine now reports, not from the ratio, so the origin
                // fits the zoom in force whatever vSetZoom made of the request.
                const double scale = double(fGetZoom(project)) / zoom;
                // Origin offsets are counted before the pixel aspect widens the picture, so the
                // half widths are divided by it. In that same resize, with aspect 1 and an old
                // offset of 100, the centre lay 300 from the origin; that becomes 375, and the new
                // offset is 600 - 375 = 225.
                const double originX
                    = width / (2.0 * par) - (m_iPreviousWidth / (2.0 * par) - fGetOriginOffsetX(project)) * scale;
                const double originY = height / 2.0 - (m_iPreviousHeight / 2.0 - fGetOriginOffsetY(project)) * scale;
                vSetOrigin(project, float(originX), float(originY));
            }
        } catch (const std::exception& e) {
            qWarning("resizeGL: %s", e.what());
        }
    }
    m_iPreviousWidth = width;
    m_iPreviousHeight = height;
}

void frmMainGLWidget::paintGL()
{
    // A paint can be reached again from a call-back the drawing makes; a second one would clear
    // the canvas under the first.
    if (m_bPainting)
        return;
    ViewerPaintGuard guard(m_bPainting);
    // The canvas stays opaque whatever is drawn on it.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(m_fCanvasRed, m_fCanvasGreen, m_fCanvasBlue, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The clear above wrote an alpha of 1; with alpha writes off, blended overlays cannot lower
    // it. glClear obeys the mask too, which is why the mask is opened before clearing and again on
    // each normal way out.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);

    const BRD_GLCallbacks& gl = stctViewerGL();
    // The override image replaces everything else, project or not, and needs no engine lock. It is
    // centred: an image 400 wide at scale 1.5 covers 600, so in a viewer 800 wide it starts at
    // 100.
    if (m_pOverrideImage) {
        if (gl.pfnSetColour && gl.pfnDrawImage) {
            gl.pfnSetColour(1.0f, 1.0f, 1.0f, 1.0f);
            const float scale = m_fOverrideScale;
            gl.pfnDrawImage(m_pOverrideImage, int(std::lround((width() - m_pOverrideImage->iWidth * scale) / 2.0f)),
                int(std::lround((height() - m_pOverrideImage->iHeight * scale) / 2.0f)), scale, scale);
        }
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return;
    }

    // Held to the end of the paint, so that the project tested next is the one drawn, with no
    // other holder of the lock changing it in between.
    CW_AutoLock(&g_mtxEngine, "sltUpdateGL");
    const CW_Instance project = pViewerProject();
    if (!bIsValidInstance(project)) {
        vDrawLogo();
    } else {
        // The logo is of no use once a project is open, so its memory is given back; vDrawLogo
        // builds it again if the project goes away.
        vReleaseLogo();
        try {
            vPaintFrame(project);
        } catch (...) {
            // A paint has no caller to report to: the failure is drawn where the frame was.
            const QString text = qstrCurrentExceptionMessage();
            try {
                vDrawMessageText(project, text);
            } catch (...) {
                qWarning("paintGL: %s", qPrintable(text));
            }
        }
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Paints in layers, each over the one before: the frame, the page's overlay, the preview and the
// thumbnail. A renderer that reports failure has its text drawn as a message, and the layers after
// it are still painted. The caller holds the engine lock.
void frmMainGLWidget::vPaintFrame(CW_Instance project)
{
    CWKControlForm* page = pGetCurrentControlForm();
    if (!m_bSuppressFrameRender) {
        // With no page the frame is rendered in the normal way. A page can decline that, and the
        // frame then goes to the video output, provided its control is there and enabled and no
        // threaded process is running.
        if (!page || page->bUseRenderCurrentFrame()) {
            std::string error;
            if (!bRenderCurrentFrame(project, false, m_bViewerMode, error))
                vDrawMessageText(project, QString::fromStdString(error));
        } else {
            auto* videoOutput = pViewerPreferenceControl<QCheckBox>("chkbxPreferencesEnableCentaurus");
            if (videoOutput && videoOutput->isEnabled() && !bIsExecutingThreaded()) {
                std::string error;
                if (!bRenderCurrentFrameToVideoIO(project, error)) {
                    vDrawMessageText(project, QString::fromStdString(error));
                } else {
                    const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, eGetClipIDToDisplay(project));
                    const bool fields = base
                        && (base->iFieldMode == CW_UPPER_FIELD_FIRST || base->iFieldMode == CW_LOWER_FIELD_FIRST);
                    // For a clip with a field order the frame is sent a second time while playback
                    // is stopped; during playback it is sent once.
                    if (!m_bPlaying && fields && !bRenderCurrentFrameToVideoIO(project, error))
                        vDrawMessageText(project, QString::fromStdString(error));
                }
            }
        }
    }
    if (page)
        page->sltRenderOverlay(m_bPlaying || m_iMouseButton != 0);
    if (m_iPreviewMode != 0 && pGetViewOptionsManager()->showZoomWindows) {
        std::string error;
        if (!bRenderPreviewFrame(project, m_ePreviewClip, false, error))
            vDrawMessageText(project, QString::fromStdString(error));
    }
    if (m_bThumbnailShown && m_bThumbnailVisible && m_iThumbnailFrame >= 0) {
        const QRect box = rectThumbnail();
        std::string error;
        // A frame that cannot be read leaves the thumbnail out rather than covering the view
        // with its message while the mark is dragged.
        bRenderThumbnail(project, unsigned(m_iThumbnailFrame), box.x(), box.y(), box.width(), box.height(), error);
    }
}

QRect frmMainGLWidget::rectThumbnail() const
{
    // A quarter of the viewer's width in the bottom-left corner, 8 pixels in.
    const int boxWidth = std::max(1, width() / 4);
    // At least one pixel, so that a tiny viewer still gives the renderer a usable box. A viewer of
    // 800 by 600 gives a box of 200 by 150 at x 8 and y 600 - 8 - 150 = 442, counted from the top.
    const int boxHeight = std::max(1, height() / 4);
    return QRect(8, height() - 8 - boxHeight, boxWidth, boxHeight);
}

void frmMainGLWidget::vReleaseLogo()
{
    // The image carries its own free function, which takes the image as its argument. Clearing the
    // pointer makes a repeated call harmless and tells vDrawLogo to load the logo again.
    if (m_pLogoImage) {
        m_pLogoImage->free(m_pLogoImage);
        m_pLogoImage = nullptr;
    }
}

void frmMainGLWidget::vDrawLogo()
{
    // The prepared logo is kept between paints, so loading and fading happen once until
    // vReleaseLogo drops it. A missing resource leaves the canvas empty and is tried again at the
    // next paint.
    if (!m_pLogoImage) {
        QImage logo = qpixGetResourcePixmap(qstrGetLogoFileName(qstrGetProduct())).toImage();
        if (logo.isNull())
            return;
        logo = logo.convertToFormat(QImage::Format_ARGB32);
        Tam_Image* wrapper = tam_image_form_gen(
            logo.width(), logo.height(), int(logo.bytesPerLine()), TAM_RGBA, TAM_UINT8, logo.bits());
        // ARGB32 is B, G, R, A in memory; the I/O library takes R, G, B, A rows bottom up.
        tam_image_swap_RandB_q(wrapper);
        tam_image_flip_q(wrapper);
        // The pixels wrapped above belong to the QImage, which is gone at the end of this block,
        // so what is kept is a copy.
        m_pLogoImage = wrapper->copy(wrapper);
        wrapper->free(wrapper);
        // Fades the logo by scaling the fourth byte of each pixel, its alpha, to 7 percent; adding
        // 0.5 rounds instead of cutting off, so 255 gives 18.35 and is stored as 18. Rows are
        // found through the stride, as they may be longer than their pixels.
        for (int y = 0; y < m_pLogoImage->iHeight; ++y) {
            unsigned char* row = m_pLogoImage->pucData + size_t(y) * size_t(m_pLogoImage->iStride);
            for (int x = 0; x < m_pLogoImage->iWidth; ++x)
                row[x * 4 + 3] = static_cast<unsigned char>(row[x * 4 + 3] * 0.07 + 0.5);
        }
    }
    const BRD_GLCallbacks& gl = stctViewerGL();
    if (!gl.pfnSetColour || !gl.pfnDrawImage)
        return;
    // The smaller factor keeps the proportions and holds the logo within 70 percent of both sides.
    // A 400 by 200 logo in an 800 by 600 viewer gets min(1.4, 2.1) = 1.4, so it is drawn 560 by
    // 280 from (120, 160).
    const float scale = std::min(0.7f * width() / m_pLogoImage->iWidth, 0.7f * height() / m_pLogoImage->iHeight);
    const int left = int(std::lround(width() / 2.0 - m_pLogoImage->iWidth * scale / 2.0));
    const int top = int(std::lround(height() / 2.0 - m_pLogoImage->iHeight * scale / 2.0));
    gl.pfnSetColour(1.0f, 1.0f, 1.0f, 1.0f);
    gl.pfnDrawImage(m_pLogoImage, left, top, scale, scale);
}

// Writes the message in yellow, one row per line of text, as a block centred in height that starts
// at the middle of the width. Positions are worked out in the viewer's pixels and then turned into
// image coordinates, because the text call works in those.
void frmMainGLWidget::vDrawMessageText(CW_Instance project, const QString& text)
{
    const BRD_GLCallbacks& gl = stctViewerGL();
    if (!gl.pfnSetColour || !gl.pfnTextHeight || !gl.pfnDrawText || !bIsValidInstance(project))
        return;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const int count = int(lines.size());
    const int lineHeight = 2 * gl.pfnTextHeight("Text");
    CW_CLIP_ID clip = eGetClipIDToDisplay(project);
    const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, clip ? clip : 1);
    const bool fields = base && (base->iFieldMode == CW_UPPER_FIELD_FIRST || base->iFieldMode == CW_LOWER_FIELD_FIRST);
    const float fieldFactor = fields ? 2.0f : 1.0f;
    const float aspect = base && base->dPixelAspectRatio > 0.0 ? float(base->dPixelAspectRatio) : 1.0f;
    const float zoom = fGetZoom(project);
    gl.pfnSetColour(1.0f, 1.0f, 0.0f, 1.0f);
    for (int i = 0; i < count; ++i) {
        const int x = width() / 2;
        // Spreads the rows evenly about the middle: three lines with a height of 30 lie at -30, 0
        // and +30. An empty line is not drawn but keeps its place.
        const int y = height() / 2 + int(lineHeight * (i - count / 2.0 + 0.5));
        float imageX = 0.0f;
        float imageY = 0.0f;
        convertDisplayToImageCoordinates(project, x, y, imageX, imageY);
        const QByteArray line = lines.at(i).toUtf8();
        // The scales undo the magnification of the picture, so the text keeps its size on screen
        // at any zoom. At zoom 2 with aspect 1 and a clip with fields they are 0.5 across and 0.25
        // down.
        if (!line.isEmpty())
            gl.pfnDrawText(line.constData(), imageX, imageY, 1.0f / (zoom * aspect), 1.0f / (zoom * fieldFactor));
    }
}

// Moves the picture so that its middle meets the viewer's. vMoveFrame takes a shift, not a
// position, so the present origin goes into the sum.
void frmMainGLWidget::vCentreImage(CW_Instance project)
{
    CW_CLIP_ID clip = eGetClipIDToDisplay(project);
    const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, clip ? clip : 1);
    if (!base)
        return;
    const bool fields = base->iFieldMode == CW_UPPER_FIELD_FIRST || base->iFieldMode == CW_LOWER_FIELD_FIRST;
    const double w = base->uiWidth;
    // A clip with a field order is shown at twice its stored height, so the doubled height is what
    // gets centred.
    const double h = fields ? 2.0 * base->uiHeight : base->uiHeight;
    const double par = base->dPixelAspectRatio > 0.0 ? base->dPixelAspectRatio : 1.0;
    const double z = fGetZoom(project);
    const double ox = fGetOriginOffsetX(project);
    const double oy = fGetOriginOffsetY(project);
    // The distance is measured in viewer pixels and divided by the aspect to give origin units.
    // For a 400 wide clip at zoom 1, aspect 1 and origin 0 in a viewer 800 wide this is 400 - 200
    // = 200; with aspect 2 the picture already fills the width and the shift is 0.
    const double dx = (width() / 2.0 - (ox + w * z / 2.0) * par) / par;
    const double dy = height() / 2.0 - (oy + h * z / 2.0);
    vMoveFrame(project, float(dx), float(dy));
}

void frmMainGLWidget::vFitToClip(CW_Instance project)
{
    CW_CLIP_ID clip = eGetClipIDToDisplay(project);
    const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, clip ? clip : 1);
    if (!base)
        return;
    const float zoom = fGetFitZoomFactor(*base, width(), height(), int(base->uiWidth), int(base->uiHeight), false);
    // A viewer or clip without a real size can give a factor of zero or none at all; the old zoom
    // then stays. The zoom has to be set before centring, which reads it to find the picture's
    // size.
    if (std::isfinite(zoom) && zoom > 0.0f)
        vSetZoom(project, zoom);
    vCentreImage(project);
}

// ---- input -----------------------------------------------------------------------------

QAction* frmMainGLWidget::pAction(const char* name) const
{
    // The window given at construction is preferred and the global one stands in for it. Callers
    // must expect null, both without a window and for a name it has no action for.
    QObject* window = m_pMainWindow ? static_cast<QObject*>(m_pMainWindow) : static_cast<QObject*>(g_pMainWindow);
    return window ? window->findChild<QAction*>(QLatin1String(name)) : nullptr;
}

bool frmMainGLWidget::bChecked(const char* name) const
{
    // A missing action counts as unchecked, so the tool tests below need no null checks of their
    // own.
    QAction* action = pAction(name);
    return action && action->isChecked();
}

bool frmMainGLWidget::bGetInsertMode() const
{
    QObject* window = m_pMainWindow;
    // The window is asked through its meta-object, and one without this method counts as not being
    // in insert mode. The direct connection makes the call run before invokeMethod returns, which
    // the return value depends on.
    if (!window || window->metaObject()->indexOfMethod("bGetInsertMode()") < 0)
        return false;
    bool insertMode = false;
    QMetaObject::invokeMethod(window, "bGetInsertMode", Qt::DirectConnection, Q_RETURN_ARG(bool, insertMode));
    return insertMode;
}

void frmMainGLWidget::vUpdateMainWindowGUI()
{
    QObject* window = m_pMainWindow;
    if (!window)
        return;
    // Accepts a window that offers the slot with or without its argument, and does nothing if it
    // has neither. The call is direct, so the interface is up to date when this returns.
    if (window->metaObject()->indexOfMethod("sltUpdateGUI()") >= 0)
        QMetaObject::invokeMethod(window, "sltUpdateGUI", Qt::DirectConnection);
    else if (window->metaObject()->indexOfMethod("sltUpdateGUI(int)") >= 0)
        QMetaObject::invokeMethod(window, "sltUpdateGUI", Qt::DirectConnection, Q_ARG(int, 5));
}

// Sends the main window an X key event made up here, on behalf of the middle button. Each press
// needs its release: m_bPanKeyDown remembers that one is owed, and mouseReleaseEvent sends it.
void frmMainGLWidget::vSendPanKey(QEvent::Type type)
{
    if (!m_pMainWindow)
        return;
    QKeyEvent key(type, Qt::Key_X, Qt::NoModifier, QString(), false, 1);
    QCoreApplication::sendEvent(m_pMainWindow, &key);
}

// Packs modifiers, button and modes into the engine's flag word. The button is read from
// m_iMouseButton, so a handler must set that first. Control and Shift together add a bit of their
// own: 0x2 | 0x4 | 0x2000 = 0x2006.
CW_INPUTDEVICEFLAGS frmMainGLWidget::uiMakeInputFlags(Qt::KeyboardModifiers modifiers, bool projectValid) const
{
    CW_INPUTDEVICEFLAGS flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= 0x2;
    if (modifiers & Qt::ShiftModifier)
        flags |= 0x4;
    if (modifiers & Qt::AltModifier)
        flags |= 0x8;
    if (m_iMouseButton == Qt::RightButton)
        flags |= 0x80;
    if ((modifiers & Qt::ShiftModifier) && (modifiers & Qt::ControlModifier))
        flags |= 0x2000;
    if (m_iMouseButton == Qt::LeftButton)
        flags |= 0x20;
    if (m_iMouseButton == Qt::MiddleButton)
        flags |= 0x40;
    if (bGetInsertMode())
        flags |= 0x10;
    // The selection mode belongs to a project, so without a valid one these bits stay clear. Modes
    // 1, 2 and 3 give 0x100, 0x200 and 0x300, while mode 0 gives 0x700.
    if (projectValid) {
        CW_AutoLock(&g_mtxEngine, "mouseMoveEvent");
        switch (eGetPointSelectionMode(pViewerProject())) {
        case 0:
            flags |= 0x700;
            break;
        case 1:
            flags |= 0x100;
            break;
        case 2:
            flags |= 0x200;
            break;
        case 3:
            flags |= 0x300;
            break;
        default:
            break;
        }
    }
    if (g_fnViewerUberKey())
        flags |= 0x1800;
    if (bChecked("actTangentsLockedMode"))
        flags |= 0x8000;
    if (bChecked("actAddBezierLayerTool") || bChecked("actAddBezierContourTool"))
        flags |= 0x10000;
    if (m_bPlaying)
        flags |= 0x20000;
    return flags;
}

void frmMainGLWidget::mousePressEvent(QMouseEvent* e)
{
    // The mouse events are handed over by the native window, so the click does not bring the focus
    // along; it is taken here for the keys to follow.
    setFocus(Qt::OtherFocusReason);
    m_iMouseButton = int(e->button());
    CWKControlForm* page = pGetCurrentControlForm();
    const bool pageTransforms = page && page->bWillHandleTransformationTools();

    CW_AutoLock(&g_mtxEngine, "mousePressEvent");
    const CW_Instance project = pViewerProject();
    const bool valid = bIsValidInstance(project);
    CW_INPUTDEVICEFLAGS flags = uiMakeInputFlags(e->modifiers(), valid);
    if (m_iMouseButton == Qt::MiddleButton) {
        // Sent directly and ahead of the project test. The tool checks further down thus see
        // whatever the main window did with the key, and the pan state starts and ends alike with
        // and without a project.
        vSendPanKey(QEvent::KeyPress);
        m_bPanKeyDown = true;
        // Adds the left button's bit to the middle button's own, so the press passes the 0xa0 test
        // below, which asks for left (0x20) or right (0x80), and is treated as a left drag.
        flags |= 0x20;
    }
    if (!valid)
        return;

    bool refused = false;
    bCallReported(this, [&]() {
        const CW_TOOL tool = eGetCurrentToolType(project);
        // While the viewer is busy only pan and zoom are let through. The return leaves just the
        // lambda, so refused carries the decision out to skip the repaint and the stored position.
        if (m_bBusy && tool != CW_TOOL_PAN && tool != CW_TOOL_ZOOM) {
            refused = true;
            return;
        }
        // Zoom and pan always go to the engine. Rotate, scale and translate do so only if the page
        // does not handle them itself; otherwise the press goes to the page.
        const bool engineTool = bChecked("actZoomTool") || bChecked("actPanTool")
            || (!pageTransforms
                && (bChecked("actRotateTool") || bChecked("actScaleTool") || bChecked("actTranslateTool")));
        float x = 0.0f;
        float y = 0.0f;
        const QPoint position = e->position().toPoint();
        if (flags & 0xa0) {
            convertDisplayToImageCoordinates(project, position.x(), position.y(), x, y);
            if (engineTool) {
                bool first = false;
                bool second = false;
                bool third = false;
                if (page)
                    page->sltZoomWindowsActive(project, first, second, third);
                const bool show = !bGetHideOverlays(project) && pGetViewOptionsManager()->showZoomWindows;
                bool unused = false;
                vButtonDown(project, flags, unused, nullptr, g_fnViewerAutoKey(), x, y, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,
                    0u, 0, 0, 0, 0, 0, 1, second && show, third && show);
            }
        }
        if (!engineTool) {
            // A new spline is drawn on one frame, so playback is stopped before the page sees the
            // first point.
            if (m_bPlaying
                && (bChecked("actAddXSplineLayerTool") || bChecked("actAddXSplineContourTool")
                    || bChecked("actAddBezierLayerTool") || bChecked("actAddBezierContourTool"))) {
                if (QAction* playStop = pAction("actPlayStop"))
                    playStop->trigger();
            }
            if (page) {
                bool redraw = false;
                bool showMenu = false;
                // One entry per menu item, filled in by the page. The size has to agree with the
                // bound of the loop over the action names below.
                bool items[27] = {};
                page->mousePress(x, y, flags, redraw, showMenu, items);
                if (showMenu) {
                    CW_AutoLock(&g_mtxEngine, "mousePressEvent");
                    // The pointer deletes the menu at the end of this block, after the chosen
                    // action has been used. exec waits for the choice and returns null if the menu
                    // was dismissed.
                    std::unique_ptr<QMenu> menu(pCreateSelectionModeMenu(items));
                    QAction* chosen = menu->exec(e->globalPosition().toPoint());
                    if (chosen) {
                        const QStringList& names = stctGetChoiceTables().qslContextMenuActions;
                        bool handled = false;
                        for (int index = 0; index < 27 && index < names.size(); ++index) {
                            // The choice is matched by its text against the action names, and the
                            // index found is what implementMenuAction gets. If no index handles
                            // it, the action is triggered as an ordinary one.
                            if (chosen->text() == names.at(index) && implementMenuAction(project, index))
                                handled = true;
                        }
                        if (!handled)
                            chosen->trigger();
                        emit layerTableRefreshRequested(project);
                        vUpdateMainWindowGUI();
                    }
                    // The release of the button goes to the popup menu, not to this widget, so the
                    // button is cleared by hand; otherwise later moves would count as a drag.
                    m_iMouseButton = 0;
                }
            }
        }
    });
    if (refused)
        return;
    m_iLastMouseX = e->position().toPoint().x();
    m_iLastMouseY = e->position().toPoint().y();
    updateGL();
}

void frmMainGLWidget::mouseMoveEvent(QMouseEvent* e)
{
    CW_AutoLock(&g_mtxEngine, "mouseMoveEvent");
    const CW_Instance project = pViewerProject();
    if (!bIsValidInstance(project))
        return;
    bCallReported(this, [&]() {
        const CW_TOOL tool = eGetCurrentToolType(project);
        if (m_bBusy && tool != CW_TOOL_PAN && tool != CW_TOOL_ZOOM)
            return;
        CW_INPUTDEVICEFLAGS flags = uiMakeInputFlags(e->modifiers(), true);
        // The same mapping as at the press: a move with the middle button held is reported as a
        // left drag too.
        if (flags & 0x40)
            flags |= 0x20;
        const QPoint position = e->position().toPoint();
        float x = 0.0f;
        float y = 0.0f;
        convertDisplayToImageCoordinates(project, position.x(), position.y(), x, y);
        bool redraw = false;
        CW_CURSOR cursor = 0;
        if (CWKControlForm* page = pGetCurrentControlForm())
            page->mouseMove(x, y, flags, redraw, cursor);
        // Called after the page, which names the cursor for the position; without a page the id
        // stays 0 and the tool alone decides.
        vSetCursorFor(cursor);
        m_iLastMouseX = position.x();
        m_iLastMouseY = position.y();
        CW_AutoLock(&g_mtxEngine, "mouseMoveEvent");
        // A plain move repaints only if the page asked for it or the selection changed. With the
        // zoom or pan tool each move repaints, since the engine may have shifted the view.
        if (redraw || bGetSelectionsChanged(project) || bChecked("actZoomTool") || bChecked("actPanTool"))
            updateGL();
    });
}

void frmMainGLWidget::mouseReleaseEvent(QMouseEvent* e)
{
    // Set to the button just released so that uiMakeInputFlags still reports it; it goes back to 0
    // on the ways out below.
    m_iMouseButton = int(e->button());
    // The main window's temporary pan ends with the button, project or not.
    if (m_iMouseButton == Qt::MiddleButton && m_bPanKeyDown) {
        m_bPanKeyDown = false;
        vSendPanKey(QEvent::KeyRelease);
    }
    CW_AutoLock(&g_mtxEngine, "mouseReleaseEvent");
    const CW_Instance project = pViewerProject();
    if (!bIsValidInstance(project)) {
        m_iMouseButton = 0;
        return;
    }
    bool refused = false;
    bCallReported(this, [&]() {
        const CW_TOOL tool = eGetCurrentToolType(project);
        if (m_bBusy && tool != CW_TOOL_PAN && tool != CW_TOOL_ZOOM) {
            refused = true;
            return;
        }
        CW_INPUTDEVICEFLAGS flags = uiMakeInputFlags(e->modifiers(), true);
        if (flags & 0x40)
            flags |= 0x20;
        const int button = m_iMouseButton;
        // Cleared before the page is told, so that a paint set off by its handling no longer
        // counts as part of a drag.
        m_iMouseButton = 0;
        if (button == Qt::LeftButton || button == Qt::RightButton) {
            const QPoint position = e->position().toPoint();
            float x = 0.0f;
            float y = 0.0f;
            convertDisplayToImageCoordinates(project, position.x(), position.y(), x, y);
            bool redraw = false;
            if (CWKControlForm* page = pGetCurrentControlForm())
                page->mouseRelease(x, y, flags, redraw);
            CW_AutoLock(&g_mtxEngine, "mouseReleaseEvent");
            // The release can end in another engine tool than the press began with, so the main
            // window's matching action is checked to agree. setChecked does not emit triggered, so
            // slots tied to that signal do not run.
            const char* toolAction = pcViewerToolAction(eGetCurrentToolType(project), bGetInsertMode());
            QAction* action = toolAction ? pAction(toolAction) : nullptr;
            if (action && !action->isChecked())
                action->setChecked(true);
        }
    });
    // Covers the refused release as well, where the lambda returned before clearing the button.
    m_iMouseButton = 0;
    if (refused)
        return;
    vUpdateMainWindowGUI();
    updateGL();
    m_iLastMouseX = e->position().toPoint().x();
    m_iLastMouseY = e->position().toPoint().y();
}

void frmMainGLWidget::wheelEvent(QWheelEvent* e)
{
    e->accept();
    // A purely sideways scroll has no vertical part and is dropped. The size of the step is not
    // used: each wheel event posts one event, however far the wheel turned.
    const int delta = e->angleDelta().y();
    if (delta == 0)
        return;
    QObject* window = m_pMainWindow ? static_cast<QObject*>(m_pMainWindow) : static_cast<QObject*>(g_pMainWindow);
    if (!window)
        return;
    // The inequality swaps the directions when the setting is on. A delta of -120 posts 2001
    // normally and 2002 when inverted.
    const bool next = (delta < 0) != s_bInvertScrollWheel;
    QCoreApplication::postEvent(window, new CWKCustomEvent(next ? 2001 : 2002, 0));
}

void frmMainGLWidget::keyPressEvent(QKeyEvent* e)
{
    // The event starts out ignored and the same object is handed to the page, so it counts as
    // taken only if the page accepts it; otherwise Qt offers it to the parent widget. Auto-repeats
    // are not passed to the page.
    e->ignore();
    CW_AutoLock(&g_mtxEngine, "keyPressEvent");
    if (!bIsValidInstance(pViewerProject()) || e->isAutoRepeat())
        return;
    if (CWKControlForm* page = pGetCurrentControlForm())
        QCoreApplication::sendEvent(page, e);
}

void frmMainGLWidget::leaveEvent(QEvent* e)
{
    // The largest int, a position no mouse event in the viewer can have, marks that the mouse is
    // not over it.
    m_iLastMouseX = 2147483647;
    m_iLastMouseY = 2147483647;
    QWidget::leaveEvent(e);
}

void frmMainGLWidget::tabletEvent(QTabletEvent* e)
{
    // Qt turns a tablet event that nobody accepts into a mouse event, so a pen works through the
    // mouse handlers above.
    e->ignore();
}

void frmMainGLWidget::vSetCursorById(int id)
{
    // vSetCursorFor may change the id it is given, so it gets a local copy and the change is
    // dropped.
    CW_CURSOR cursor = id;
    vSetCursorFor(cursor);
}

// Picks the cursor from the checked tool and the engine's id. The view tools have a fixed cursor;
// the others set a tool bit and let the table decide, with the arrow for an id it does not list.
void frmMainGLWidget::vSetCursorFor(CW_CURSOR& id)
{
    const bool uberKey = g_fnViewerUberKey();
    const bool dragging = m_iMouseButton == Qt::LeftButton || m_iMouseButton == Qt::RightButton;
    int index = kCurArrow;
    int tools = 0;
    if (bChecked("actZoomTool")) {
        index = kCurZoom;
    } else if (bChecked("actPanTool")) {
        index = kCurHand;
    } else if (bChecked("actRotateTool")) {
        index = kCurRotate;
    } else if (bChecked("actScaleTool")) {
        index = kCurScale;
    } else if (bChecked("actTranslateTool")) {
        index = kCurTranslate;
    } else if (bChecked("actPointerTool") || bChecked("actInsertMode")) {
        // True for 2 to 5, 7 to 9 and 15 to 18, which are the ids the table lists for the pointer
        // tool. A row added there for that tool has to be let in here too.
        const bool ownCursor = id >= 2 && id <= 18 && id != 6 && !(id >= 10 && id <= 14);
        // A drag keeps the cursor it started with.
        if (dragging && (id == 7 || id == 8 || id == 15 || !ownCursor))
            id = m_eCursorId;
        tools = kCurToolPointer;
    } else if (bChecked("actAddXSplineLayerTool") || bChecked("actAddBezierLayerTool")) {
        tools = kCurToolAddLayer;
    } else if (bChecked("actAddXSplineContourTool") || bChecked("actAddBezierContourTool")) {
        tools = kCurToolAddContour;
    } else if (bChecked("actSoftConstraintTool")) {
        tools = kCurToolConstraint;
    }
    for (const ViewerCursorChoice& choice : kViewerCursorChoices) {
        if ((choice.iTools & tools) && choice.iId == id)
            index = uberKey && choice.iLinkAllCursor >= 0 ? choice.iLinkAllCursor : choice.iCursor;
    }
    if (id != m_eCursorId) {
        // Setting the widget's cursor raises a CursorChange, on which event() passes it to the
        // native window, where it shows. Moves that report the same id again skip this.
        setCursor(m_vecCursors.at(size_t(index)));
        m_eCursorId = id;
    }
}
