// A hue wheel drawn with fixed-function OpenGL: a ring of hues, a colour disc and a centre
// dot, plus one marker position that a press sets, kept on the disc. The wheel computes no
// colour from the marker and emits none of its signals.
//
// The drawing goes into a framebuffer of the wheel's own context, off screen, and the widget
// paints the picture read back from it, drawing again only when the wheel itself changed. An
// OpenGL widget in the window would have the toolkit compose the whole main window through
// OpenGL at every repaint of any widget in it, a frame step's included.
#pragma once

#include "cwbase.h"

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

class frmColourWheelWidget : public QWidget {
    Q_OBJECT
public:
    // The share widget is the viewer; with the program's shared contexts the wheel's lists
    // and the viewer's textures live in one share group. The page's ColourChanged() reaches
    // sltChangeCurrentPosition(). Tonal range: 3 master, 0 shadows, 1 midtones, 2 highlights.
    frmColourWheelWidget(QWidget* parent, QWidget* shareWidget, QObject* page, int tonalRange);
    ~frmColourWheelWidget() override;

    // The marker in widget pixels (y down); the largest int until OpenGL is set up.
    QPoint ptGetMarker() const { return QPoint(m_iMarkerX, m_iMarkerY); }
    bool bIsMarkerVisible() const { return m_bMarkerVisible; }
    void vSetMarkerVisible(bool visible);
    int iGetTonalRange() const { return m_iTonalRange; }
    // The first of the wheel's three display lists in its context; 0 while it has none.
    unsigned int uiGetDisplayListBase() const { return m_uiListBase; }
    // Paints that drew the wheel.
    unsigned int uiGetPaintCount() const { return m_uiPaints; }

    // The wheel's context, made with its first drawing (null before, or where OpenGL cannot
    // be had), in the program's share group; current between makeCurrent and doneCurrent.
    QOpenGLContext* context() const { return m_pContext.get(); }
    void makeCurrent();
    void doneCurrent();
    // Draws the wheel now and gives the picture, opaque.
    QImage grabFramebuffer();

    // Hue, saturation and lightness (0 to 1) to red, green and blue.
    static void vHslToRgb(float hue, float saturation, float lightness, float& red, float& green, float& blue);

public slots:
    void sltUpdateGL();
    void updateGL();
    void vSetColor(CW_Color colour);
    void ResetPosition();
    void sltChangeCurrentPosition();

signals:
    void ChangedValue();
    void TintWheelChangedMaster(float Hue);
    void GainWheelChangedMaster(float Gain);
    void TintWheelChangedShadows(float Hue);
    void GainWheelChangedShadows(float Gain);
    void TintWheelChangedMidtones(float Hue);
    void GainWheelChangedMidtones(float Gain);
    void TintWheelChangedHighlights(float Hue);
    void GainWheelChangedHighlights(float Gain);

protected:
    void initializeGL();
    void resizeGL(int width, int height);
    void paintGL();
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void tabletEvent(QTabletEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // Makes the context and its surface once; false where OpenGL cannot be had.
    bool bSetUpGL();
    // Draws into the framebuffer, at the widget's size, and reads the picture back.
    void vRender();
    // The picture is drawn again at the next paint.
    void vRedraw();
    void vBuildDisplayLists();
    // Frees the lists while their context is current; called as that context goes.
    void vReleaseDisplayLists();

    QPointer<QObject> m_pPage;
    float m_fBackgroundRed = 0.0f;
    float m_fBackgroundGreen = 0.0f;
    float m_fBackgroundBlue = 0.0f;
    QCursor m_cursor;
    int m_iMarkerX;
    int m_iMarkerY;
    int m_iTonalRange;
    float m_fHueOffset = 0.0f;
    float m_fRingSaturation = 1.0f;
    bool m_bMarkerVisible = false;
    float m_afRed[1001] = {};
    float m_afGreen[1001] = {};
    float m_afBlue[1001] = {};
    unsigned int m_uiListBase = 0;
    unsigned int m_uiDiscList = 0;
    unsigned int m_uiDotList = 0;
    unsigned int m_uiBackgroundList = 0;
    // The context the lists were made in.
    QPointer<QOpenGLContext> m_pListContext;
    int m_iCentreX = 0;
    int m_iCentreY = 0;
    float m_fRingRadius = 75.0f;
    float m_fBackgroundRadius = 60.0f;
    float m_fDiscRadius = 58.0f;
    float m_fRadiusDivisor = 1.0f;
    float m_fSegments = 1000.0f;
    float m_fAngleStep = 0.0062831854f;
    int m_iLastGLError = 0;
    unsigned int m_uiPaints = 0;
    std::unique_ptr<QOffscreenSurface> m_pSurface;
    std::unique_ptr<QOpenGLContext> m_pContext;
    std::unique_ptr<QOpenGLFramebufferObject> m_pFramebuffer;
    QImage m_image;
    bool m_bStale = true;
};
