#include "frmHistogramWidget.h"

#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "morvel.h"
#include "velmor.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace {

// The outline of one histogram as a filled curve over [0, width] x [0, height], y upwards:
// a vertex pair (x, 0), (x, height x bin / scale) per bin but the last, the x step
// width / 256 whatever the bin count. Heights above the widget are cut at its top edge
// exactly, so that a towering bin neither overflows the painter nor tilts its neighbours'
// slopes.
QPolygonF plyHgOutline(const Mor_Histogram* histogram, double width, double height, double scale)
{
    QPolygonF outline;
    if (!histogram || !histogram->pfBins || histogram->uiBinCount < 2)
        return outline;
    const unsigned int last = histogram->uiBinCount - 2;
    const auto fX = [width](unsigned int i) { return i == 0 ? 0.0 : double(i) * width / 256.0; };
    const auto fY = [histogram, height, scale](
                        unsigned int i) { return std::max(0.0, height * double(histogram->pfBins[i]) / scale); };
    outline.reserve(int(2 * last + 4));
    outline << QPointF(0.0, 0.0);
    for (unsigned int i = 0; i <= last; ++i) {
        const double x = fX(i);
        const double y = fY(i);
        if (i > 0) {
            // Where the slope from the previous bin crosses the top edge.
            const double px = fX(i - 1);
            const double py = fY(i - 1);
            if ((py > height) != (y > height) && y != py)
                outline << QPointF(px + (x - px) * (height - py) / (y - py), height);
        }
        outline << QPointF(x, std::min(y, height));
    }
    outline << QPointF(fX(last), 0.0);
    return outline;
}

} // namespace

frmHistogramWidget::frmHistogramWidget(QWidget* parent, QWidget*, frmHistogramControls* controls)
    : QWidget(parent)
    , m_pControls(controls)
{
    setObjectName(QStringLiteral("frmHistogramWidget"));
    // Every pixel is painted: nothing behind the widget needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

frmHistogramWidget::~frmHistogramWidget() = default;

void frmHistogramWidget::vSetHistograms(Mor_Histogram* input, Mor_Histogram* shown)
{
    m_pHistogramA = input;
    m_pHistogramB = shown;
}

void frmHistogramWidget::updateGL()
{
    // The refresh and the viewer's new frame both ask at each frame step; the window's one
    // repaint draws what the histograms hold then, after the viewer's draw filled them.
    update();
}

void frmHistogramWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double scale = double(m_iVerticalScale);
    const double width = double(this->width());
    const double height = double(this->height());
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(Qt::NoPen);
    // y upwards, the origin at the bottom left corner.
    painter.translate(0.0, height);
    painter.scale(1.0, -1.0);
    const QPolygonF input = plyHgOutline(m_pHistogramA, width, height, scale);
    if (!input.isEmpty()) {
        painter.setBrush(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
        painter.drawPolygon(input);
    }
    const QPolygonF shown = plyHgOutline(m_pHistogramB, width, height, scale);
    if (!shown.isEmpty()) {
        painter.setBrush(QColor::fromRgbF(1.0f, 0.5f, 0.5f));
        painter.drawPolygon(shown);
    }
    ++m_uiDraws;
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
