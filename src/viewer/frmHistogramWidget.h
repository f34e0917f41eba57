// The histogram drawing: the chosen channel's two histograms as filled curves; a vertical
// drag changes the vertical scale.
#pragma once

#include <QOpenGLWidget>

class frmHistogramControls;
struct Mor_Histogram;

class frmHistogramWidget : public QOpenGLWidget {
    Q_OBJECT
public:
    // Contexts are shared program-wide (the application's attribute), the viewer's among them.
    frmHistogramWidget(QWidget* parent, QWidget* shareWidget, frmHistogramControls* controls);

    void vSetHistograms(Mor_Histogram* input, Mor_Histogram* shown);
    Mor_Histogram* pGetHistogramA() const { return m_pHistogramA; }
    Mor_Histogram* pGetHistogramB() const { return m_pHistogramB; }
    int iGetVerticalScale() const { return m_iVerticalScale; }
    // Make current, draw, release the context when OpenGL reports no error.
    void updateGL();

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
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
};
