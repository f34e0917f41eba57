/*
 * Draws the curve editor's grid, labels and play head and keeps the view able to pan almost
 * without end. The free functions write numbers into char buffers and choose grid steps;
 * qstrLabel() and the grid step methods build on them. Each scroll, and each zoom noticed in
 * drawBackground(), ends in scrollContentsBy(), which has the scene update its paths and then asks
 * for a repaint. Qt calls drawBackground() before the scene's items and drawForeground() after
 * them, so the play head lies over the curves. With a null scene these two paint nothing.
 */
#include "CurveWindow.h"

#include "CurveModel.h"
#include "Vosk.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
struct CwShared {
    QPixmap top {QStringLiteral(":/images/PlayheadTop.png")};
    QPixmap bottom {QStringLiteral(":/images/PlayheadBottom.png")};
};
const CwShared& cwShared()
{
    // Made at the first call, since a QPixmap needs the application object, and never deleted, so
    // neither pixmap is destroyed after that object has gone.
    static const CwShared* shared = new CwShared;
    return *shared;
}
// The play-head colour of the window made last.
QColor s_cwPlayheadColour(0, 0, 0);
const QColor kcwGrid(66, 66, 66);
const QColor kcwZeroLine(93, 115, 150);
const QColor kcwLabel(99, 99, 99);
// Room left at each end of the int range for the slider's page and step arithmetic.
constexpr int kiCwScrollMargin = 1 << 20;

// Writes |value| in the radix, least significant digit first, then reverses; 64-bit so that
// no product of the labels overflows.
int iCwWrite(std::int64_t value, char* buffer, int radix)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (radix < 2 || radix > 36)
        radix = 10;
    std::uint64_t magnitude = value < 0 ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
    int length = 0;
    do {
        buffer[length++] = digits[magnitude % std::uint64_t(radix)];
        magnitude /= std::uint64_t(radix);
    } while (magnitude != 0);
    if (value < 0)
        buffer[length++] = '-';
    buffer[length] = '\0';
    // -123 has been gathered as 321- and is turned round in 2 swaps.
    int swaps = 0;
    for (int i = 0, j = length - 1; i < j; ++i, --j, ++swaps)
        std::swap(buffer[i], buffer[j]);
    return swaps;
}

// unitsPerPixel must be above 0. The step is 1, 2, 5 or 10 times a power of ten times unit, which
// puts lines about 1 to 2.5 times unit pixels apart. With unit 40, 1.5 units a pixel give exponent
// 1 and r 0.67, so a step of 80; 3 give r 0.33 and 200; 6 give r 0.17 and 400.
double dCwStep(double unitsPerPixel, double unit)
{
    // The factor 0.99999 keeps an exact power of ten in the decade below: at 1 unit a pixel
    // exponent is 0.1 and the step is unit itself.
    const double exponent = std::pow(10.0, std::floor(std::log10(unitsPerPixel * 0.99999)));
    const double r = exponent / unitsPerPixel;
    double base = exponent * unit;
    if (r > 0.2)
        base = exponent * unit / 2.0;
    // An r above 0.5 passed the test before too, and this result must replace that one, so the
    // order matters.
    if (r > 0.5)
        base = exponent * unit / 5.0;
    return 10.0 * base;
}

int iCwDecimals(double scale)
{
    return scale > 100.0 ? 3 : scale > 10.0 ? 2 : scale > 1.0 ? 1 : 0;
}
} // namespace

int vIntToText(int value, char* buffer, int radix)
{
    return iCwWrite(value, buffer, radix);
}

void vFloatToFixedText(double value, int decimals, float multiplier, char* buffer, int radix)
{
    // 64-bit and clamped: far out at high zoom the product leaves the int range.
    const double product = double(multiplier) * value;
    std::int64_t n = 0;
    // NaN is the one value unequal to itself and is written as 0. The limits lie just inside the
    // 64-bit range, because converting a larger double to an integer is undefined.
    if (!(product == product))
        n = 0;
    else if (product >= 9.2e18)
        n = INT64_C(9200000000000000000);
    else if (product <= -9.2e18)
        n = -INT64_C(9200000000000000000);
    else
        n = std::int64_t(product);
    decimals = std::clamp(decimals, 0, 20);
    char digits[72];
    iCwWrite(n, digits, radix);
    const bool negative = digits[0] == '-';
    const char* magnitude = digits + (negative ? 1 : 0);
    const int length = int(std::strlen(magnitude));
    char* out = buffer;
    if (negative)
        *out++ = '-';
    // 12.345 with 2 decimals and multiplier 100 arrives as 1234 and becomes 12.34; 0.05 arrives as
    // 5, shorter than the decimals, and is padded to .05. The sign is already written, so length
    // counts digits alone.
    if (length > decimals) {
        std::memcpy(out, magnitude, size_t(length - decimals));
        out += length - decimals;
        *out++ = '.';
        std::memcpy(out, magnitude + length - decimals, size_t(decimals));
        out += decimals;
    } else {
        *out++ = '.';
        for (int i = 0; i < decimals - length; ++i)
            *out++ = '0';
        std::memcpy(out, magnitude, size_t(length));
        out += length;
    }
    *out = '\0';
}

double dPointToSegmentDistance(const QPointF& p, const QPointF& a, const QPointF& b, const QPointF& scale)
{
    const QPointF ab = b - a;
    // Comparing h with 0 and length2 picks an end or a point between. Equal ends give h 0 and take
    // the first case, so there is no division by zero. For p (3,4), a (0,0), b (10,0) and scale
    // (1,2), h is 30, the nearest point (3,0) and the result 8.
    const double h = ab.x() * (p.x() - a.x()) + ab.y() * (p.y() - a.y());
    const double length2 = ab.x() * ab.x() + ab.y() * ab.y();
    QPointF d;
    if (h <= 0)
        d = p - a;
    else if (h >= length2)
        d = p - b;
    else
        d = p - (a + ab * (h / length2));
    return std::sqrt(d.y() * scale.y() * d.y() * scale.y() + d.x() * scale.x() * d.x() * scale.x());
}

CurveWindow::CurveWindow(CurveModel* scene, bool altPlayheadColour, QWidget* parent)
    : CWKView(parent)
    , m_pScene(scene)
    , m_bAltPlayheadColour(altPlayheadColour)
{
    setScene(scene);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &CurveWindow::horRangeChanged);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &CurveWindow::verRangeChanged);
    if (scene)
        connect(scene, &CurveModel::forceUpdateAllSignal, this, &CurveWindow::forceUpdate);
    horizontalScrollBar()->setRange(iScrollMinimum(), iScrollMaximum());
    verticalScrollBar()->setRange(iScrollMinimum(), iScrollMaximum());
    scrollContentsBy(1, 0);
    cwShared();
    s_cwPlayheadColour = altPlayheadColour ? QColor(129, 128, 70) : QColor(185, 184, 126);
    if (scene)
        scene->setScale(2.0f);
    viewport()->update();
}

int CurveWindow::iScrollMinimum()
{
    return INT_MIN + kiCwScrollMargin;
}

int CurveWindow::iScrollMaximum()
{
    return INT_MAX - kiCwScrollMargin;
}

void CurveWindow::horRangeChanged(int min, int max)
{
    // QGraphicsView works out its own range from the scene and its size, which would end the
    // panning there. setRange() emits rangeChanged again, and this test stops the second round
    // because the limits then match.
    if (min != iScrollMinimum() || max != iScrollMaximum())
        horizontalScrollBar()->setRange(iScrollMinimum(), iScrollMaximum());
}

void CurveWindow::verRangeChanged(int min, int max)
{
    if (min != iScrollMinimum() || max != iScrollMaximum())
        verticalScrollBar()->setRange(iScrollMinimum(), iScrollMaximum());
}

void CurveWindow::forceUpdate()
{
    // A scroll by nothing still updates the paths and repaints.
    scrollContentsBy(0, 0);
}

void CurveWindow::setDisplayTimecode(bool on, float frameRate)
{
    m_fFrameRate = frameRate;
    m_bDisplayTimecode = on;
    if (m_pScene)
        m_pScene->setScale(on ? 5.0f : 2.0f);
}

bool CurveWindow::event(QEvent* event)
{
    // Here Ctrl+Left and Ctrl+Right nudge the selected keys (the scene's key map), before the
    // main window's frame keys of the same name.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out because some platforms set it on arrow keys. Accepting the
        // override makes Qt deliver the press as an ordinary key event instead of firing the
        // shortcut.
        if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            event->accept();
            return true;
        }
    }
    return CWKView::event(event);
}

void CurveWindow::resizeEvent(QResizeEvent* event)
{
    CWKView::resizeEvent(event);
    if (m_pScene)
        m_pScene->updateAllPaths();
}

void CurveWindow::scrollContentsBy(int dx, int dy)
{
    CWKView::scrollContentsBy(dx, dy);
    if (m_pScene)
        m_pScene->updateAllPaths();
    viewport()->update();
}

double CurveWindow::dGridStepY() const
{
    return dCwStep(1.0 / transform().m22(), m_pScene ? m_pScene->yScale() : 40.0);
}

double CurveWindow::dGridStepX() const
{
    return dCwStep(1.0 / transform().m11(), m_pScene ? m_pScene->pixelsPerFrame() : 40.0);
}

int CurveWindow::iValueDecimals() const
{
    return iCwDecimals(transform().m22());
}

int CurveWindow::iFrameDecimals() const
{
    return iCwDecimals(transform().m11());
}

QString CurveWindow::qstrLabel(double number, int decimals)
{
    char text[72];
    if (decimals <= 0) {
        const double clamped = std::clamp(number, double(INT_MIN), double(INT_MAX));
        vIntToText(int(clamped), text, 10);
        return QString::fromLatin1(text);
    }
    // The multiplier must be ten to the power of decimals, which holds up to 3, the most
    // iCwDecimals() returns.
    const float multiplier = decimals == 1 ? 10.0f : decimals == 2 ? 100.0f : 1000.0f;
    // Away from zero by half a last digit, so the truncation rounds.
    const double rounded = number + (number < 0 ? -0.5 : 0.5) / multiplier;
    vFloatToFixedText(rounded, decimals, multiplier, text, 10);
    return QString::fromLatin1(text);
}

void CurveWindow::drawBackground(QPainter* painter, const QRectF&)
{
    if (!m_pScene)
        return;
    // A zoom moves no scroll bar: the paths follow on the next turn of the event loop.
    if (transform() != m_lastTransform) {
        // Stored before the timer is set, so the repaint that forceUpdate() causes finds the
        // transform unchanged and starts no further timer.
        m_lastTransform = transform();
        QTimer::singleShot(0, this, &CurveWindow::forceUpdate);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF r = mapToScene(viewport()->rect()).boundingRect();
    QFont font = painter->font();
    font.setStretch(100);
    painter->setFont(font);
    const double m11 = transform().m11();
    const double m22 = transform().m22();
    QPen grid(kcwGrid, 0);
    grid.setCosmetic(true);
    QPen zero(kcwZeroLine, 0);
    zero.setCosmetic(true);

    const double stepY = dGridStepY();
    // fmod() keeps the sign of r.y(), so y0 is the multiple of the step next to the top edge on
    // the side of 0: with step 40, 105 gives 80 and -105 gives -80. The 2 extra rows make sure the
    // far edge is reached.
    const double y0 = r.y() - std::fmod(r.y(), stepY);
    const int rows = int(r.height() / stepY + 2);
    // With y0 at -80 and step 40 this is int(2.5), so row 2 lies on 0 and gets the zero colour;
    // the 0.5 absorbs small errors of the division.
    const int zeroRow = int(0.5 - y0 / stepY);
    std::vector<double> ys;
    for (int i = 0; i < rows; ++i) {
        const double y = y0 + i * stepY;
        painter->setPen(i == zeroRow ? zero : grid);
        painter->drawLine(QPointF(r.x(), y), QPointF(r.x() + r.width(), y));
        ys.push_back(y);
    }

    const double stepX = dGridStepX();
    const double anchor = m_pScene->frameToSceneX(0);
    const double x0 = r.x() - std::fmod(r.x() - anchor, stepX);
    const int columns = int(2 + r.width() / stepX);
    const double f0 = m_pScene->sceneXToFrame(x0);
    // The step is turned into frames first: 80 scene units at 40 per frame make 2 frames, so an f0
    // of -6 gives column 3.
    const int zeroColumn = int(0.5 - f0 / (stepX / m_pScene->pixelsPerFrame()));
    std::vector<double> xs;
    for (int i = 0; i < columns; ++i) {
        const double x = x0 + i * stepX;
        painter->setPen(i == zeroColumn ? zero : grid);
        painter->drawLine(QPointF(x, r.y()), QPointF(x, r.y() + r.height()));
        xs.push_back(x);
    }

    painter->save();
    // Scaling by the inverse zoom keeps the text at its normal size, and the positions are
    // multiplied by m11 and m22 to land where the lines are. The offsets 5 and 15 are thus view
    // pixels.
    painter->scale(1.0 / m11, 1.0 / m22);
    painter->setPen(kcwLabel);
    const int valueDecimals = iValueDecimals();
    for (double y : ys)
        painter->drawText(QPointF(r.x() * m11 + 5, y * m22), qstrLabel(m_pScene->sceneYToValue(y), valueDecimals));
    const int frameDecimals = iFrameDecimals();
    for (double x : xs) {
        const double frame = m_pScene->sceneXToFrame(x);
        QString text;
        if (m_bDisplayTimecode) {
            const Vosk::Timecode timecode(m_fFrameRate, false, false);
            timecode.populateTimecodeString(text, int(std::clamp(frame, double(INT_MIN), double(INT_MAX))), true);
        } else {
            text = qstrLabel(frame, frameDecimals);
        }
        painter->drawText(QPointF(x * m11, r.y() * m22 + 15), text);
    }
    painter->restore();
    painter->restore();
}

void CurveWindow::drawForeground(QPainter* painter, const QRectF&)
{
    if (!m_pScene)
        return;
    const QRectF v = m_pScene->visibleSceneRect(this);
    const double px = m_pScene->playPosition() * m_pScene->xScale();
    const CwShared& shared = cwShared();
    // The pixmap sizes are divided by the zoom: 16 pixels at zoom 2 take 8 scene units and still
    // cover 16 on screen.
    const double sx = 1.0 / transform().m11();
    const double sy = 1.0 / transform().m22();
    const double wt = shared.top.width() * sx;
    const double ht = shared.top.height() * sy;
    const double wb = shared.bottom.width() * sx;
    const double hb = shared.bottom.height() * sy;
    painter->save();
    painter->drawPixmap(QRectF(px - wt / 2, v.y(), wt, ht), shared.top, QRectF(shared.top.rect()));
    painter->drawPixmap(
        QRectF(px - wb / 2, v.y() + v.height() - 1.5 * hb, wb, hb), shared.bottom, QRectF(shared.bottom.rect()));
    QPen pen(s_cwPlayheadColour, 0);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->drawLine(QPointF(px, v.y() + ht), QPointF(px, v.y() + v.height() - 2 * hb));
    painter->restore();
}
