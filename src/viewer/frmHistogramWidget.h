// The histogram drawing: the chosen channel's two histograms as filled curves; a vertical
// drag changes the vertical scale.
#pragma once

#include <QPointer>
#include <QWidget>

class frmHistogramControls;
class frmMainGLSurface;
class frmMainGLWidget;
struct Mor_Histogram;

// Drawn, as the viewer is, in a native OpenGL window of its own: a widget that renders to a
// texture would have the whole main window composed through OpenGL on every repaint, which
// on a software renderer costs stepping through frames most of its rate.
class frmHistogramWidget : public QWidget {
    Q_OBJECT
public:
    // Contexts are shared program-wide (the application's attribute), the viewer's among them.
    frmHistogramWidget(QWidget* parent, QWidget* shareWidget, frmHistogramControls* controls);
    ~frmHistogramWidget() override;

    // Room for a readable curve: the docks beside the viewer share their column.
    QSize sizeHint() const override { return QSize(256, 100); }
    QSize minimumSizeHint() const override { return QSize(128, 64); }

    // Whether the window has its context (once it has been on screen).
    bool isValid() const;
    // What a draw puts on screen, drawn apart (the screen is left alone); null before the
    // window has been on screen.
    QImage grabFramebuffer();

    void vSetHistograms(Mor_Histogram* input, Mor_Histogram* shown);
    Mor_Histogram* pGetHistogramA() const { return m_pHistogramA; }
    Mor_Histogram* pGetHistogramB() const { return m_pHistogramB; }
    int iGetVerticalScale() const { return m_iVerticalScale; }
    // Draws and puts it on screen once control returns to the event loop, however many times
    // it was asked for before.
    void updateGL();
    // The viewer whose frames the histograms follow.
    void vSetViewer(frmMainGLWidget* viewer) { m_pViewer = viewer; }
    // Draws that reached the screen.
    unsigned int uiGetDrawCount() const { return m_uiDraws; }

protected:
    void initializeGL();
    void paintGL();
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // Makes the context current, set up on its first use; false while there is none.
    bool bBeginGL();
    void vDrawNow();
    void vProject(int width, int height);
    void vApplyDrag(int y);

    float m_afBackground[3] = {0.0f, 0.0f, 0.0f};
    frmHistogramControls* m_pControls = nullptr;
    Qt::MouseButton m_eButton = Qt::NoButton;
    int m_iVerticalScale = 10000;
    int m_iLastY = 0;
    bool m_bDragging = false;
    Mor_Histogram* m_pHistogramA = nullptr;
    Mor_Histogram* m_pHistogramB = nullptr;
    frmMainGLSurface* m_pSurface = nullptr;
    QWidget* m_pSurfaceContainer = nullptr;
    bool m_bGLInitialized = false;
    bool m_bDrawQueued = false;
    QPointer<frmMainGLWidget> m_pViewer;
    unsigned int m_uiDraws = 0;
};
