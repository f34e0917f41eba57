/*
 * Draws a frame timeline on top of a Qt slider and lets the user drag the current frame and the
 * ends of several ranges. Painting and hit testing both convert frames to pixel columns through
 * the same geometry, so what is grabbed is what is drawn. A press picks a drag mode with the held
 * range and end, moves change that end within its limits and report it, and the release closes the
 * drag. Mark rows are indexed by frame number from zero, and initFrameMarks brings marks, ranges
 * and drag state back to the slider's current range.
 */
#include "CWKSlider.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {
// Index: 0 ticks, 1 row strips and base of blends, 2 secondary range, 3 mark rows,
// 4 alpha of the tinted row 0, 5 row handles, 6 primary range, 7 current frame, 8 markers.
QColor qcolSliderColour(int index, bool enabled)
{
    switch (index) {
    case 0:
        return enabled ? QColor(220, 220, 70) : QColor(80, 80, 80);
    case 1:
        return QColor(Qt::gray);
    case 2:
        return enabled ? QColor(155, 0, 0, 204) : QColor(Qt::darkGray);
    case 3:
        return enabled ? QColor(123, 174, 255) : QColor(Qt::darkGray);
    case 4:
        return enabled ? QColor(128, 128, 128, 102) : QColor(Qt::darkGray);
    case 5:
        return QColor(0, 32, 255);
    case 6:
        return enabled ? QColor(Qt::red) : QColor(Qt::darkGray);
    case 7:
        return enabled ? QColor(Qt::white) : QColor(Qt::darkGray);
    default:
        return enabled ? QColor(Qt::green) : QColor(Qt::darkGray);
    }
}

// top over bottom with the given alpha, made opaque.
QColor qcolSliderCompose(double alpha, double red, double green, double blue, const QColor& bottom)
{
    // Example: (155, 0, 0) at alpha 0.8 over the grey (160, 160, 164) gives (156, 32, 33).
    auto channel = [alpha](double top, double under) {
        return qBound(0, qRound(255.0 * (alpha * top + (1.0 - alpha) * under)), 255);
    };
    return QColor(channel(red, bottom.redF()), channel(green, bottom.greenF()), channel(blue, bottom.blueF()));
}

QColor qcolSliderCompose(const QColor& top, const QColor& bottom)
{
    return qcolSliderCompose(top.alphaF(), top.redF(), top.greenF(), top.blueF(), bottom);
}

// Left, top, right, bottom, all inclusive.
void vSliderFill(QPainter& painter, int left, int top, int right, int bottom, const QColor& colour)
{
    // Callers pass "x - 1" as the right edge, so a range whose ends share a column arrives
    // inverted and draws nothing.
    if (right < left || bottom < top)
        return;
    painter.fillRect(QRect(QPoint(left, top), QPoint(right, bottom)), colour);
}
} // namespace

CWKSlider::CWKSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // Every geometry query assumes left to right.
    setLayoutDirection(Qt::LeftToRight);
    initFrameMarks(false);
    // Hovering over a range end changes the cursor.
    setMouseTracking(true);
}

CWKSlider::~CWKSlider() = default;

// May be called again whenever the range is replaced; the unique connection keeps the slot from
// being attached twice.
void CWKSlider::initFrameMarks(bool fieldTicks)
{
    connect(this, &QAbstractSlider::rangeChanged, this, &CWKSlider::sltRangeChanged, Qt::UniqueConnection);
    const int min = minimum();
    const int max = maximum();
    m_bMarkerSourceTimes = false;
    m_vecFrameValues.clear();
    m_vecFrameValues.shrink_to_fit();
    // Rows start at frame 0 even if the minimum is higher: a maximum of 99 gives 100 entries.
    for (auto& row : m_arrMarkRows)
        row.assign(static_cast<size_t>(std::max(0, max) + 1), 0);
    m_iPrimaryStart = min;
    m_iPrimaryEnd = max;
    m_iSecondaryStart = min;
    m_iSecondaryEnd = max;
    m_bSecondaryShown = false;
    m_arrRowLinked = {false, false};
    m_arrRowHalfWidth = {0, 0};
    m_arrRowHandles = {false, false};
    m_arrRowFirst = {min, min};
    m_arrRowLast = {max, max};
    m_iDragMode = DragNone;
    m_iDragId = 0;
    // Both ends count, so 0 to 99 is 100 frames. clampRange narrows the slider but leaves this
    // value alone, and so still knows where the clip ends.
    m_iFullLength = max - min + 1;
    m_bFieldTicks = fieldTicks;
    // Owners set a new range with signals blocked, so the step is brought up to date here.
    sltRangeChanged(min, max);
    update();
}

void CWKSlider::setFrameRange(int min, int max)
{
    // A maximum below the minimum is raised to it, giving a range of one frame.
    setRange(min, std::max(min, max));
    update();
}

void CWKSlider::clampRange()
{
    // The primary ends may be stored in either order, so they are sorted first.
    int start = std::min(m_iPrimaryStart, m_iPrimaryEnd);
    int end = std::max(m_iPrimaryStart, m_iPrimaryEnd);
    if (start == end) {
        // One frame is widened to two so that the handle has room to move; a clip of one
        // frame has no second frame to take, and stays as it is.
        if (end + 1 >= m_iFullLength) {
            if (end > 0)
                start = end - 1;
        } else {
            end = end + 1;
        }
    }
    setRange(start, end);
    update();
}

void CWKSlider::vEnsureMarkRows()
{
    // The maximum can have risen since the rows were sized. They must reach it before
    // setFrameMarks writes into them; extra entries are kept.
    const size_t needed = static_cast<size_t>(std::max(0, maximum()) + 1);
    for (auto& row : m_arrMarkRows) {
        if (row.size() < needed)
            row.resize(needed, 0);
    }
}

void CWKSlider::setFrameMarks(const char* flags, int row, unsigned count)
{
    // Nothing to copy leaves the row as it was; owners clear a row by passing zeros.
    if (!bRowIndex(row) || !flags || count == 0)
        return;
    vEnsureMarkRows();
    auto& marks = m_arrMarkRows[row];
    int first = -1;
    int last = -1;
    // Entries beyond the count keep their marks.
    const qint64 top = std::min<qint64>(maximum(), qint64(count) - 1);
    // First and last marks are collected while copying: flags 0, 1, 0, 0, 1 give 1 and 4.
    for (qint64 i = 0; i <= top; ++i) {
        marks[i] = flags[i];
        if (flags[i]) {
            last = int(i);
            if (first < 0)
                first = int(i);
        }
    }
    // Without a mark among the copied flags, the row range spans from 0 to the maximum.
    m_arrRowFirst[row] = first < 0 ? 0 : first;
    m_arrRowLast[row] = last < 0 ? maximum() : last;
    update();
}

void CWKSlider::setFrameValues(const int* values, unsigned count)
{
    if (!values)
        count = 0;
    // The subtraction is done in 64 bits: a count of 0 gives -1 and copies nothing, where unsigned
    // arithmetic would wrap to a huge number.
    const qint64 top = std::min<qint64>(maximum(), qint64(count) - 1);
    if (top >= 0 && m_vecFrameValues.size() < size_t(top + 1))
        m_vecFrameValues.resize(size_t(top + 1), 0);
    for (qint64 i = std::max(0, minimum()); i <= top; ++i)
        m_vecFrameValues[i] = values[i];
    // Markers are drawn from one source at a time, and the setter called last decides which.
    m_bMarkerSourceTimes = false;
    update();
}

void CWKSlider::setMarkerTimes(QVector<float> times)
{
    m_vecMarkerTimes = std::move(times);
    m_bMarkerSourceTimes = true;
    update();
}

void CWKSlider::setRowAttributes(bool linked, int halfWidth, int row)
{
    if (!bRowIndex(row))
        return;
    m_arrRowLinked[row] = linked;
    // For a linked row this is the largest distance between a dragged end and the current frame;
    // vDragEnd applies it.
    m_arrRowHalfWidth[row] = std::max(0, halfWidth);
    update();
}

void CWKSlider::setRowAttribute(bool handles, int row)
{
    if (!bRowIndex(row))
        return;
    m_arrRowHandles[row] = handles;
    update();
}

void CWKSlider::setExtraMarker(bool shown, float red1, float green1, float blue1, float red2, float green2,
                               float blue2)
{
    m_bSecondaryShown = shown;
    // Hiding the range keeps its colours.
    if (shown) {
        m_arrSecondaryColour1 = {red1, green1, blue1};
        m_arrSecondaryColour2 = {red2, green2, blue2};
    }
    update();
}

void CWKSlider::setPrimaryStart(int frame)
{
    m_iPrimaryStart = frame;
    update();
}

void CWKSlider::setPrimaryEnd(int frame)
{
    m_iPrimaryEnd = frame;
    update();
}

void CWKSlider::setPrimaryRange(int start, int end)
{
    m_iPrimaryStart = start;
    m_iPrimaryEnd = end;
    update();
}

void CWKSlider::setSecondaryRange(int start, int end)
{
    m_iSecondaryStart = start;
    m_iSecondaryEnd = end;
    update();
}

void CWKSlider::setHighlightLower(int frame)
{
    // The band is painted while lower does not exceed upper and it overlaps the visible range, so
    // either bound can be set first.
    m_iHighlightLower = frame;
    update();
}

void CWKSlider::setHighlightUpper(int frame)
{
    m_iHighlightUpper = frame;
    update();
}

int CWKSlider::rowFirst(int row) const
{
    return bRowIndex(row) ? m_arrRowFirst[row] : 0;
}

int CWKSlider::rowLast(int row) const
{
    return bRowIndex(row) ? m_arrRowLast[row] : 0;
}

void CWKSlider::setRowRange(int row, int first, int last)
{
    if (!bRowIndex(row))
        return;
    m_arrRowFirst[row] = first;
    m_arrRowLast[row] = last;
    update();
}

bool CWKSlider::rowMarked(int row, int frame) const
{
    // The size check matters because a row may be shorter than the slider's range.
    if (!bRowIndex(row) || frame < 0 || size_t(frame) >= m_arrMarkRows[row].size())
        return false;
    return m_arrMarkRows[row][frame] != 0;
}

void CWKSlider::vStyleOption(QStyleOptionSlider& option) const
{
    initStyleOption(&option);
    // Fixed here so that columns grow with the frame number whatever the widget's own appearance
    // settings say.
    option.direction = Qt::LeftToRight;
    option.upsideDown = false;
}

CWKSlider::Geometry CWKSlider::geoSlider() const
{
    QStyleOptionSlider option;
    vStyleOption(option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    Geometry geo;
    geo.rctHandle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    geo.iGrooveLeft = groove.x();
    // This is the travel of the handle's left edge, which is why the handle width is taken off.
    // iHalf then shifts a position towards the handle's middle.
    geo.iSpan = groove.width() - geo.rctHandle.width();
    geo.iHalf = style()->pixelMetric(QStyle::PM_SliderLength, &option, this) / 2 + 1;
    return geo;
}

int CWKSlider::iColumn(const Geometry& geo, int frame) const
{
    // With the groove at 0, a span of 190 and a half of 6, frame 50 of 0 to 100 lies at 0 + 95 + 6
    // = 101.
    return geo.iGrooveLeft + QStyle::sliderPositionFromValue(minimum(), maximum(), frame, geo.iSpan) + geo.iHalf;
}

int CWKSlider::iFrameColumn(int frame) const
{
    return iColumn(geoSlider(), frame);
}

int CWKSlider::iFrameAtColumn(int x) const
{
    const Geometry geo = geoSlider();
    // Reverses iColumn: column 101 becomes position 95 and frame 50 again. Columns left or right
    // of the travel give the first or last frame.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x - geo.iGrooveLeft - geo.iHalf, geo.iSpan);
}

void CWKSlider::sltRangeChanged(int min, int max)
{
    // The step stays 1 for a range without width or a widget too narrow to measure, so the tick
    // loop in paintEvent still moves forward.
    m_iTickStep = 1;
    if (max <= min)
        return;
    const Geometry geo = geoSlider();
    const int pixels = iColumn(geo, max) - iColumn(geo, min);
    if (pixels <= 0)
        return;
    // Ticks at least 4 pixels apart.
    double framesPerPixel = double(max - min) / pixels;
    // For 1000 frames on 500 pixels the ratio goes 2, 1, 0.5, 0.25 and the step ends at 8, which
    // is 4 pixels. The bound on the step keeps the doubling from overflowing.
    while (framesPerPixel > 0.25 && m_iTickStep < INT_MAX / 2) {
        m_iTickStep *= 2;
        framesPerPixel /= 2;
    }
}

void CWKSlider::resizeEvent(QResizeEvent* event)
{
    QSlider::resizeEvent(event);
    // A new width changes the pixels per frame and with them the tick spacing.
    sltRangeChanged(minimum(), maximum());
}

// Finds the nearest of the current frame and all active range ends, by horizontal distance alone.
// id and start are written only when a range end is returned, so callers give them initial values.
int CWKSlider::iHitTest(const QPoint& point, int& id, bool& start) const
{
    const Geometry geo = geoSlider();
    auto distance = [&](int frame) { return std::abs(point.x() - iColumn(geo, frame)); };

    struct Candidate {
        int iId;
        int iStart;
        int iEnd;
        bool bActive;
        int iStartMode;
    };
    // The order settles ties: when ends share a column, the earlier range is taken. For the two
    // rows the ID is also the row index, which pHeldEnd relies on.
    const Candidate candidates[] = {
        {kiPrimaryRangeId, m_iPrimaryStart, m_iPrimaryEnd, true, DragPrimaryStart},
        {kiSecondaryRangeId, m_iSecondaryStart, m_iSecondaryEnd, m_bSecondaryShown, DragSecondaryStart},
        {0, m_arrRowFirst[0], m_arrRowLast[0], m_arrRowHandles[0], DragRowStart},
        {1, m_arrRowFirst[1], m_arrRowLast[1], m_arrRowHandles[1], DragRowStart},
    };

    const int current = distance(value());
    int best = current;
    for (const Candidate& candidate : candidates) {
        if (candidate.bActive)
            best = std::min({best, distance(candidate.iStart), distance(candidate.iEnd)});
    }
    // The grab distance is under 10 pixels to either side.
    if (best >= 10)
        return DragNone;
    // A tie with a range end goes to the current frame, and then the point must also lie inside
    // the handle's rectangle.
    if (best == current)
        return geo.rctHandle.contains(point) ? DragHandle : DragNone;
    for (const Candidate& candidate : candidates) {
        if (!candidate.bActive)
            continue;
        if (best == distance(candidate.iStart)) {
            id = candidate.iId;
            // Two ends stacked on frame 0: only the end can move, so the end is taken.
            start = !(candidate.iStart == candidate.iEnd && candidate.iStart == 0);
            // Adding 1 requires that each end mode directly follows its start mode in the
            // enumeration.
            return start ? candidate.iStartMode : candidate.iStartMode + 1;
        }
        if (best == distance(candidate.iEnd)) {
            id = candidate.iId;
            start = false;
            return candidate.iStartMode + 1;
        }
    }
    return DragNone;
}

// Gives direct access to the stored frame of a range end, so that press and drag need no case for
// each range. An unknown ID gives null, which callers must check.
int* CWKSlider::pHeldEnd(int id, bool start)
{
    if (id == kiPrimaryRangeId)
        return start ? &m_iPrimaryStart : &m_iPrimaryEnd;
    if (id == kiSecondaryRangeId)
        return start ? &m_iSecondaryStart : &m_iSecondaryEnd;
    if (bRowIndex(id))
        return start ? &m_arrRowFirst[id] : &m_arrRowLast[id];
    return nullptr;
}

void CWKSlider::mousePressEvent(QMouseEvent* event)
{
    // Another button during a left drag belongs to that drag.
    if (m_iDragMode != DragNone && event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    int id = 0;
    bool start = false;
    m_iDragMode = iHitTest(event->position().toPoint(), id, start);
    if (m_iDragMode == DragHandle) {
        // Moves switch tracking on and off, so the owner's setting is saved here and put back on
        // release.
        m_bTrackingBeforeDrag = hasTracking();
        QSlider::mousePressEvent(event);
        return;
    }
    if (m_iDragMode == DragNone) {
        // A click on empty track jumps the current frame.
        setValue(iFrameAtColumn(event->position().toPoint().x()));
        event->accept();
        return;
    }
    m_iDragId = id;
    m_bDragStart = start;
    event->accept();
    // The start is announced first, then the frame held at that moment, so a listener has a value
    // even if the mouse does not move.
    emit startDragging(id, start);
    if (const int* held = pHeldEnd(id, start))
        emit valueChanged(id, start, *held);
}

void CWKSlider::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_iDragMode == DragNone) {
        int id = 0;
        bool start = false;
        // Only whether something can be grabbed matters here; the ID and end found are dropped.
        if (iHitTest(point, id, start) != DragNone) {
            setCursor(Qt::SizeHorCursor);
            event->accept();
            return;
        }
        setCursor(Qt::ArrowCursor);
        QSlider::mouseMoveEvent(event);
        return;
    }
    if (m_iDragMode == DragHandle) {
        const int frame = iFrameAtColumn(point.x());
        if (frame == sliderPosition())
            return;
        // A stale queued move still moves the handle, but only the latest one reports a frame.
        const int cursorFrame = iFrameAtColumn(mapFromGlobal(QCursor::pos()).x());
        // With tracking off the slider moves its handle without changing value() or reporting it.
        setTracking(cursorFrame == frame);
        QSlider::mouseMoveEvent(event);
        return;
    }
    event->accept();
    vDragEnd(point.x());
}

void CWKSlider::vDragEnd(int x)
{
    // Both ends are fetched because each limits the other, and in a linked row the other one moves
    // too.
    int* held = pHeldEnd(m_iDragId, m_bDragStart);
    int* other = pHeldEnd(m_iDragId, !m_bDragStart);
    if (!held || !other)
        return;
    const bool linked = bRowIndex(m_iDragId) && m_arrRowLinked[m_iDragId];
    const int current = value();
    const int halfWidth = bRowIndex(m_iDragId) ? m_arrRowHalfWidth[m_iDragId] : 0;
    int frame = iFrameAtColumn(x);
    // A linked row mirrors around the current frame, so neither end may cross it.
    if (m_bDragStart) {
        // If the current frame is no further from 0 than the half width, the slider's minimum is
        // the limit. With frame 50 and half width 20 it is 30.
        int lower = minimum();
        if (linked && current > halfWidth)
            lower = current - halfWidth;
        int upper = *other;
        if (linked)
            upper = std::min(upper, current);
        // The lower limit is applied last and so wins if the limits cross, a case for which
        // std::clamp is not defined.
        frame = std::max(std::min(frame, upper), lower);
    } else {
        int lower = *other;
        if (linked)
            lower = std::max(lower, current);
        // Mirrors the limit of the start: frame 50 with half width 20 stops the end at 70. An
        // unlinked end may go up to the maximum.
        const int upper = linked ? current + halfWidth : maximum();
        frame = std::min(std::max(frame, lower), upper);
    }
    if (frame == *held)
        return;
    // With the current frame at 50, a start dragged to 35 puts the end at 65. With it at 5, an end
    // at 12 would put the start at -2, so it is held at 0.
    if (linked)
        *other = std::max(0, 2 * current - frame);
    *held = frame;
    // Every change is reported: the owner must end up with the end the user sees.
    emit valueChanged(m_iDragId, m_bDragStart, frame);
    update();
}

void CWKSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // Another button let go during a left drag does not end the drag.
    if (m_iDragMode != DragNone && event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    switch (m_iDragMode) {
    case DragNone:
        QSlider::mouseReleaseEvent(event);
        break;
    case DragHandle:
        // The base class goes first: it takes over a position that was moved with tracking off.
        // Only then is the saved setting restored.
        QSlider::mouseReleaseEvent(event);
        setTracking(m_bTrackingBeforeDrag);
        break;
    default:
        event->accept();
        // Listeners are told while the held range and end are still set; the mode is cleared after
        // that.
        emit endDragging(m_iDragId, m_bDragStart);
        break;
    }
    m_iDragMode = DragNone;
    setCursor(Qt::ArrowCursor);
}

void CWKSlider::leaveEvent(QEvent* event)
{
    // Outside the widget no hover move arrives to reset the cursor.
    setCursor(Qt::ArrowCursor);
    QSlider::leaveEvent(event);
}

void CWKSlider::vPaintMarkRow(QPainter& painter, const Geometry& geo, int row, int height)
{
    const bool enabled = isEnabled();
    const auto& marks = m_arrMarkRows[row];
    qint64 low = std::max(minimum(), 0);
    // The row can end before the slider's maximum, so its size limits the loop too.
    qint64 high = std::min<qint64>(maximum(), qint64(marks.size()) - 1);
    QColor colour = qcolSliderColour(3, enabled);
    // While the secondary range is shown, the top row draws only the marks inside it, in that
    // range's first colour blended at 0.4 over the strip grey.
    if (row == 0 && enabled && m_bSecondaryShown) {
        low = std::max<qint64>(low, m_iSecondaryStart);
        high = std::min<qint64>(high, m_iSecondaryEnd);
        colour = qcolSliderCompose(qcolSliderColour(4, true).alphaF(), m_arrSecondaryColour1[0],
                                   m_arrSecondaryColour1[1], m_arrSecondaryColour1[2], qcolSliderColour(1, true));
    }
    if (low > high)
        return;
    // Half the distance between frames plus one pixel makes neighbouring marks meet. At 4 pixels
    // per frame it is 3, so marks at 10, 14 and 18 fill 10 to 13, 11 to 17 and 15 to 18, one bar
    // from 10 to 18.
    const int halfStep = (iColumn(geo, minimum() + 1) - iColumn(geo, minimum())) / 2 + 1;
    const int top = row == 0 ? 1 : height - 3;
    const int bottom = row == 0 ? 4 : height;
    for (qint64 i = low; i <= high; ++i) {
        if (!marks[i])
            continue;
        // The comparison with low or high comes first and keeps the neighbour lookup inside the
        // row.
        const bool runStart = i == low || !marks[i - 1];
        const bool runEnd = i == high || !marks[i + 1];
        const int x = iColumn(geo, int(i));
        if (runStart)
            vSliderFill(painter, x, top, x + halfStep, bottom, colour);
        else
            vSliderFill(painter, x - halfStep, top, runEnd ? x : x + halfStep, bottom, colour);
    }
}

void CWKSlider::vPaintMarkers(QPainter& painter, const Geometry& geo, int height)
{
    const int min = minimum();
    const int max = maximum();
    // Times are placed in hundredths of a frame, so 2.5 becomes 250 and lands between two frames.
    // If the range times 100 does not fit an int, the column is computed in floating point
    // instead.
    const bool fineSteps = qAbs(qint64(min)) * 100 < INT_MAX && qAbs(qint64(max)) * 100 < INT_MAX;
    auto column = [&](double t) {
        int position = 0;
        if (fineSteps)
            position = QStyle::sliderPositionFromValue(100 * min, 100 * max, qRound(100.0 * t), geo.iSpan);
        else if (max > min)
            position = qRound(geo.iSpan * (t - min) / (double(max) - min));
        return geo.iGrooveLeft + position + geo.iHalf;
    };
    const int centreY = (height + 1) / 2;
    auto diamond = [&](int x) {
        const QPointF corners[] = {QPointF(x - 3, centreY), QPointF(x, centreY + 3), QPointF(x + 3, centreY),
                                   QPointF(x, centreY - 3)};
        painter.drawPolygon(corners, 4);
    };
    const QColor colour = qcolSliderColour(8, isEnabled());
    painter.setPen(colour);
    painter.setBrush(colour);
    // An empty list of times falls through to the frame values below.
    if (m_bMarkerSourceTimes && !m_vecMarkerTimes.isEmpty()) {
        for (float t : m_vecMarkerTimes) {
            // Keys outside the shown range would pile up at its edges.
            if (t < min || t > max)
                continue;
            diamond(column(t));
        }
        return;
    }
    const qint64 high = std::min<qint64>(max, qint64(m_vecFrameValues.size()) - 1);
    // Starts at 0 for a negative minimum, as the values are indexed by frame number.
    for (qint64 i = std::max(min, 0); i <= high; ++i) {
        if (m_vecFrameValues[i] != 0)
            diamond(column(double(i)));
    }
}

void CWKSlider::paintEvent(QPaintEvent* event)
{
    // The plain slider is painted first and everything else goes over it. Later steps cover
    // earlier ones, so changing their order changes what stays visible where ranges overlap.
    QSlider::paintEvent(event);

    QPainter painter(this);
    const bool enabled = isEnabled();
    const Geometry geo = geoSlider();
    // This is the last pixel row rather than the height, because the fill helper takes inclusive
    // edges.
    const int height = this->height() - 1;
    const int min = minimum();
    const int max = maximum();
    auto x = [&](int frame) { return iColumn(geo, frame); };

    const QColor tickColour = qcolSliderColour(0, enabled);
    // A 64-bit counter, since adding the step near the largest int would overflow.
    for (qint64 v = min; v <= max; v += m_iTickStep) {
        int h = 8;
        if (m_bFieldTicks)
            h = (v % 2 == 0) ? 9 : 6;
        vSliderFill(painter, x(int(v)), height - h + 1, x(int(v)), height - 1, tickColour);
    }

    const QColor stripColour = qcolSliderColour(1, enabled);
    vSliderFill(painter, x(min), 1, x(max) - 1, 4, stripColour);
    vSliderFill(painter, x(min), height - 1, x(max) - 1, height, stripColour);

    if (m_bSecondaryShown) {
        const QColor colour = enabled ? qcolSliderCompose(qcolSliderColour(2, true), stripColour) : stripColour;
        // The coloured strip is cut to the visible range.
        const int start = std::clamp(m_iSecondaryStart, min, max);
        const int end = std::clamp(m_iSecondaryEnd, min, max);
        vSliderFill(painter, x(start), 1, x(end) - 1, 4, colour);
        // The small flag below the strip is drawn only if clamping left the end where it was, so
        // an end outside the view is not shown at the border.
        if (start == m_iSecondaryStart)
            vSliderFill(painter, x(start) - 1, 6, x(start), 9, colour);
        if (end == m_iSecondaryEnd)
            vSliderFill(painter, x(end) - 1, 6, x(end), 9, colour);
    }

    vPaintMarkRow(painter, geo, 0, height);
    vPaintMarkRow(painter, geo, 1, height);

    // Over the marks, which still show through.
    if (m_iHighlightLower <= m_iHighlightUpper && m_iHighlightUpper >= min && m_iHighlightLower <= max) {
        const QColor band = enabled ? qcolSliderColour(3, true) : stripColour;
        vSliderFill(painter, x(std::max(m_iHighlightLower, min)), 5, x(std::min(m_iHighlightUpper, max)),
            std::max(5, height - 9), QColor(band.red(), band.green(), band.blue(), 110));
    }

    // Taken from the style's handle, which follows the slider position even while tracking is off
    // and value() lags behind.
    const int handleCentre = geo.rctHandle.center().x();
    if (enabled) {
        const QColor colour = qcolSliderColour(5, true);
        painter.setPen(colour);
        for (int row = 0; row < 2; ++row) {
            if (!m_arrRowHandles[row])
                continue;
            // Row 1 lies along the bottom edge, so its handles and bracket point upwards.
            const int top = row == 0 ? 0 : height - 3;
            vSliderFill(painter, x(m_arrRowFirst[row]) - 1, top, x(m_arrRowFirst[row]), top + 3, colour);
            vSliderFill(painter, x(m_arrRowLast[row]) - 1, top, x(m_arrRowLast[row]), top + 3, colour);
            // The bracket starts halfway between the row's ends and runs to the current frame:
            // ends at columns 20 and 60 put it at 40.
            const int mid = x(m_arrRowFirst[row]) + (x(m_arrRowLast[row]) - x(m_arrRowFirst[row])) / 2;
            const int y0 = row == 0 ? 6 : height - 6;
            const int y1 = row == 0 ? y0 + 5 : y0 - 5;
            painter.drawLine(mid, y0, mid, y1);
            painter.drawLine(mid, y1, handleCentre, y1);
        }
    }

    const QColor primaryColour = qcolSliderColour(6, enabled);
    // An end outside the visible range is left out altogether. The start's flag points right and
    // the end's points left, both into the range.
    if (m_iPrimaryStart >= min && m_iPrimaryStart <= max) {
        const int px = x(m_iPrimaryStart);
        vSliderFill(painter, px, 1, px, height - 1, primaryColour);
        vSliderFill(painter, px, 1, px + 4, 4, primaryColour);
        vSliderFill(painter, px, height - 1, px + 3, height - 1, primaryColour);
    }
    if (m_iPrimaryEnd >= min && m_iPrimaryEnd <= max) {
        const int px = x(m_iPrimaryEnd);
        vSliderFill(painter, px, 1, px, height - 1, primaryColour);
        vSliderFill(painter, px - 5, 1, px - 1, 4, primaryColour);
        vSliderFill(painter, px - 4, height - 1, px - 1, height - 1, primaryColour);
    }

    const QColor currentColour = qcolSliderColour(7, enabled);
    const QPainter::RenderHints hints = painter.renderHints();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(currentColour);
    painter.setBrush(currentColour);
    const double c = handleCentre;
    const QPointF trapezoid[] = {QPointF(c - 3.5, 1), QPointF(c + 6.5, 1), QPointF(c + 2.5, 5), QPointF(c + 0.5, 5)};
    painter.drawPolygon(trapezoid, 4);
    // Setting hints only adds to those already on, so the saved ones are switched on and all
    // others off. This ends the smoothing before the vertical line is drawn.
    painter.setRenderHints(hints, true);
    painter.setRenderHints(~hints, false);
    // The trapezoid reaches from c - 3.5 to c + 6.5, so its middle is c + 1.5, the centre of this
    // pixel column.
    vSliderFill(painter, handleCentre + 1, 1, handleCentre + 1, height - 1, currentColour);

    // Smooths the slanted edges of the diamonds, which are painted last and lie over the
    // current-frame line.
    painter.setRenderHint(QPainter::Antialiasing, true);
    vPaintMarkers(painter, geo, height);
}
