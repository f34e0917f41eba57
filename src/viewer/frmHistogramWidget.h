// The histogram drawing: the chosen channel's two histograms as filled curves; a vertical
// drag changes the vertical scale.
#pragma once

#include <QWidget>

class frmHistogramControls;
struct Mor_Histogram;

// Painted into the main window's own repaint, not by OpenGL: a window of its own swapped
// a second time at every frame step, and on a software renderer that present cost stepping
// an eighth of its rate. In the window's repaint the curves reach the screen together with
// the viewer's frame, the slider and the time display.
class frmHistogramWidget : public QWidget {
    Q_OBJECT
public:
    // The share widget is the viewer whose frames the histograms follow; kept for the
    // callers that name it.
    frmHistogramWidget(QWidget* parent, QWidget* shareWidget, frmHistogramControls* controls);
    ~frmHistogramWidget() override;

    // Room for a readable curve: the docks beside the viewer share their column.
    QSize sizeHint() const override { return QSize(256, 100); }
    QSize minimumSizeHint() const override { return QSize(128, 64); }

    void vSetHistograms(Mor_Histogram* input, Mor_Histogram* shown);
    Mor_Histogram* pGetHistogramA() const { return m_pHistogramA; }
    Mor_Histogram* pGetHistogramB() const { return m_pHistogramB; }
    int iGetVerticalScale() const { return m_iVerticalScale; }
    // Redraws with the window's next repaint, however many times it was asked for before.
    void updateGL();
    // Draws that reached the screen.
    unsigned int uiGetDrawCount() const { return m_uiDraws; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void vApplyDrag(int y);

    frmHistogramControls* m_pControls = nullptr;
    Qt::MouseButton m_eButton = Qt::NoButton;
    int m_iVerticalScale = 10000;
    int m_iLastY = 0;
    bool m_bDragging = false;
    Mor_Histogram* m_pHistogramA = nullptr;
    Mor_Histogram* m_pHistogramB = nullptr;
    unsigned int m_uiDraws = 0;
};
