// The curve editor's view: an adaptive grid, value labels on the left, frame-number or
// time-code labels on top, and the play head over everything. Its scroll bars stay
// unbounded so the scene pans without limit.
#pragma once

#include "widgets/CWKView.h"

#include <QTransform>

class CurveModel;

// Writes value in the radix (2 to 36) into buffer, which must hold 34 characters; returns
// the number of swaps made reversing the digits. INT_MIN is written too.
int vIntToText(int value, char* buffer, int radix);
// Writes value times multiplier as a fixed-point number with decimals digits after the point
// (no zero before it: 0.5 reads ".5"). The product is clamped to the 64-bit range; buffer
// must hold 72 characters.
void vFloatToFixedText(double value, int decimals, float multiplier, char* buffer, int radix);
// The distance from p to the segment a-b, each axis scaled by scale (view pixels).
double dPointToSegmentDistance(const QPointF& p, const QPointF& a, const QPointF& b, const QPointF& scale);

class CurveWindow : public CWKView {
    Q_OBJECT
public:
    CurveWindow(CurveModel* scene, bool altPlayheadColour, QWidget* parent = nullptr);

    void setDisplayTimecode(bool on, float frameRate);
    bool displayTimecode() const { return m_bDisplayTimecode; }
    float frameRate() const { return m_fFrameRate; }
    CurveModel* curveModel() const { return m_pScene; }
    // The scroll range kept: the int range less a margin for the slider's own steps.
    static int iScrollMinimum();
    static int iScrollMaximum();
    // The grid's line spacing in scene units at the present zoom, and the decimals its
    // labels show.
    double dGridStepX() const;
    double dGridStepY() const;
    int iValueDecimals() const;
    int iFrameDecimals() const;
    // The label texts as drawn.
    static QString qstrLabel(double number, int decimals);

public slots:
    void horRangeChanged(int min, int max);
    void verRangeChanged(int min, int max);
    void forceUpdate();

protected:
    bool event(QEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    CurveModel* m_pScene;
    bool m_bAltPlayheadColour;
    bool m_bDisplayTimecode = false;
    float m_fFrameRate = 1.0f;
    QTransform m_lastTransform;
};
