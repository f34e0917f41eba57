/*
 * Carries out typing, drags and wheel steps for the numeric edits. A key press leaves a change
 * owed, and Return or a loss of focus repairs the text, shows it and announces it. A drag or wheel
 * step shows its new text at once, then either announces it or leaves it owed until the mouse
 * release or the next commit. The range, the texts and the signal come from the derived classes
 * through virtual methods.
 */
#include "CWKNumericLineEdit.h"

#include "Murn.h"
#include "app/ChoiceTables.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
// Keeps a rotate cursor for the application's lifetime, so that it goes before the
// application does.
class CWKRotateCursorHolder : public QObject {
public:
    CWKRotateCursorHolder(const QCursor& cursor, QObject* parent)
        : QObject(parent)
        , m_cursor(cursor)
    {
    }
    const QCursor* pCursor() const { return &m_cursor; }

private:
    // Callers receive a pointer to this member, so it is valid as long as the holder.
    QCursor m_cursor;
};

// Far outside the -pi to pi of atan2, so a reference angle above 500000 means that none is fixed
// yet.
constexpr double kdNumericNoAngle = 1000000.0;
constexpr double kdNumericPi = 3.14159265358979323846;
} // namespace

CWKNumericLineEdit::CWKNumericLineEdit(QWidget* parent, const char* cursorHolder)
    : Murn::CWKParameterWidget<QLineEdit>(parent, true)
    , m_pszCursorHolder(cursorHolder)
{
    setMouseTracking(true);
    // Loads the cursor early; later calls find it among the application's children.
    pLoadRotateCursor(cursorHolder);
    vSetHooks(&stctGetParameterWidgetHooks());
}

const QCursor* CWKNumericLineEdit::pRotateCursor() const
{
    return pLoadRotateCursor(m_pszCursorHolder);
}

void CWKNumericLineEdit::handleNotification(Vosk::Change& change)
{
    // Runs first because it may drop a removed parameter, which must not be read below.
    Murn::CWKParameterWidgetCommon::handleNotification(change);
    CWKParameterWidgetHooks* hooks = pGetHooks();
    Murn::ParameterWithoutType* parameter = pGetParameter();
    if (!hooks || !hooks->pfnCurrentFrame || !parameter || !bShowsValueType(parameter->eGetValueType()))
        return;
    // The cast relies on bShowsValueType having let through numeric types alone.
    const double value
        = static_cast<Murn::NumericParameterWithoutType*>(parameter)->dGetValueAt(float(hooks->pfnCurrentFrame()));
    setText(qstrValueText(value));
}

const QCursor* CWKNumericLineEdit::pLoadRotateCursor(const char* holderName)
{
    if (!qApp)
        return nullptr;
    const QString name = QString::fromLatin1(holderName);
    for (QObject* child : qApp->children()) {
        // The name is the only check before the cast, so no other child of the application may
        // carry it.
        if (child->objectName() == name)
            return static_cast<CWKRotateCursorHolder*>(child)->pCursor();
    }
    const QPixmap image(QStringLiteral(":/Resources/CursorRotateValue.png"));
    if (image.isNull())
        return nullptr;
    auto* holder = new CWKRotateCursorHolder(QCursor(image, image.width() / 2, image.height() / 2), qApp);
    holder->setObjectName(name);
    return holder->pCursor();
}

double CWKNumericLineEdit::dGetNormalisedPosition() const
{
    // An empty range has no position: no bar and no drag.
    if (!bHasRange())
        return 0.0;
    // Not limited: 150 in a range of 0 to 100 gives 1.5, so painting and the rotary drag clamp it.
    return (text().toDouble() - dBottom()) / (dTop() - dBottom());
}

void CWKNumericLineEdit::vSetShowBar(bool show)
{
    m_bShowBar = show;
    update();
}

bool CWKNumericLineEdit::bInDragZone(double x) const
{
    if (isReadOnly() || !bHasRange())
        return false;
    if (bRotaryDrag())
        return true;
    // A linear drag starts near the end of the bar: at width 200 and position 0.5, between x 80
    // and 120.
    return width() > 0 && std::fabs(x / width() - dGetNormalisedPosition()) < 0.1;
}

void CWKNumericLineEdit::vCommit(QString& text)
{
    if (!m_bPendingChange)
        return;
    vFixup(text);
    setText(text);
    if (m_bShowBar)
        update();
    // Cleared first, so that a slot that takes the focus away does not cause a second
    // announcement.
    m_bPendingChange = false;
    vEmitValueChanged();
}

void CWKNumericLineEdit::vCommitShownText()
{
    QString current = text();
    vCommit(current);
}

void CWKNumericLineEdit::vApplyStep(const QString& text)
{
    setText(text);
    if (m_bShowBar)
        update();
    if (m_bEmitWhileDragging)
        vEmitValueChanged();
    else
        m_bPendingChange = true;
}

void CWKNumericLineEdit::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::OtherFocusReason);
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton && bInDragZone(point.x())) {
        // The linear drag measures its movement from this position.
        m_dStartPosition = dGetNormalisedPosition();
        m_bDragging = true;
        m_dReferenceAngle = kdNumericNoAngle;
        m_iPressX = point.x();
        m_iPressY = point.y();
        // The release then announces only what the drag itself has changed.
        m_bPendingChange = false;
        return;
    }
    // Kept for the release, which selects the text if the pointer has not moved.
    if (!bRotaryDrag()) {
        m_iPressX = point.x();
        m_iPressY = point.y();
    }
    Murn::CWKParameterWidget<QLineEdit>::mousePressEvent(event);
}

void CWKNumericLineEdit::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    if (!m_bDragging) {
        if (bInDragZone(point.x())) {
            const QCursor* rotate = pRotateCursor();
            if (bRotaryDrag() && rotate)
                setCursor(*rotate);
            else
                setCursor(Qt::SizeHorCursor);
            return;
        }
        setCursor(Qt::IBeamCursor);
        QLineEdit::mouseMoveEvent(event);
        return;
    }
    // The button came up without a release reaching the edit. The drag ends, and a change still
    // owed waits for the next commit.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_bDragging = false;
        return;
    }
    const double dx = point.x() - m_iPressX;
    const double dy = point.y() - m_iPressY;
    if (m_dReferenceAngle > 500000.0) {
        // A dead zone around the press point: the first move beyond it only fixes the angle.
        if (std::hypot(dx, dy) > 20.0) {
            m_dReferenceAngle = std::atan2(dy, dx);
            m_dPosition = std::clamp(dGetNormalisedPosition(), 0.0, 1.0);
        }
        return;
    }
    double position = 0.0;
    if (bRotaryDrag()) {
        const double angle = std::atan2(dy, dx);
        // Passing the left side makes atan2 jump: from 3.1 to -3.1 the difference is -6.2, and
        // adding 2 pi makes it the true step of about 0.08.
        double step = angle - m_dReferenceAngle;
        while (step > kdNumericPi)
            step -= 2.0 * kdNumericPi;
        while (step < -kdNumericPi)
            step += 2.0 * kdNumericPi;
        m_dReferenceAngle += step;
        // A full turn moves a fifth of the range.
        m_dPosition = std::clamp(m_dPosition + step / (10.0 * kdNumericPi), 0.0, 1.0);
        position = m_dPosition;
    } else {
        // The value follows at three tenths of the distance: from 0.5 with the pointer at 0.9 it
        // reaches 0.5 + 0.4 * 0.3 = 0.62.
        const double relative = width() > 0 ? point.x() / width() : 0.0;
        position = std::clamp(m_dStartPosition + (relative - m_dStartPosition) * 0.3, 0.0, 1.0);
    }
    vApplyStep(qstrTextAtPosition(position));
}

void CWKNumericLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_bDragging) {
        if (!bRotaryDrag() && event->position().toPoint() == QPoint(m_iPressX, m_iPressY))
            selectAll();
        QLineEdit::mouseReleaseEvent(event);
        return;
    }
    m_bDragging = false;
    setCursor(Qt::ArrowCursor);
    // Nothing is owed here if the steps were announced as they came.
    if (m_bPendingChange) {
        m_bPendingChange = false;
        vEmitValueChanged();
    } else if (bRotaryDrag()) {
        // A click without a drag selects the value for typing.
        selectAll();
    }
}

void CWKNumericLineEdit::wheelEvent(QWheelEvent* event)
{
    // Accepted even without a step, so that a surrounding scroll area does not move.
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // A negative delta raises the value unless the wheel is inverted.
    int direction = delta < 0 ? 1 : -1;
    if (bInvertWheel())
        direction = -direction;
    vApplyStep(qstrTextAfterWheelStep(direction));
}

void CWKNumericLineEdit::keyPressEvent(QKeyEvent* event)
{
    // Return commits during this call, so the mark from earlier keys must still stand.
    QLineEdit::keyPressEvent(event);
    // Return and Enter commit (through returnPressed); they leave nothing owed.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        m_bPendingChange = true;
}

void CWKNumericLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    m_bPendingChange = false;
}

void CWKNumericLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    vCommitShownText();
}

void CWKNumericLineEdit::leaveEvent(QEvent* event)
{
    setCursor(Qt::ArrowCursor);
    QLineEdit::leaveEvent(event);
}

void CWKNumericLineEdit::paintEvent(QPaintEvent* event)
{
    Murn::CWKParameterWidget<QLineEdit>::paintEvent(event);
    if (!m_bShowBar || !isEnabled() || isReadOnly() || !bHasRange())
        return;
    const QRect contents = contentsRect();
    const int span = contents.right() - contents.left();
    const double position = std::clamp(dGetNormalisedPosition(), 0.0, 1.0);
    // At a span of 199, position 0.5 ends the bar 98 pixels right of the left edge; position 0
    // ends it before that edge, so nothing is drawn.
    const int right = contents.left() + int(position * span) - 1;
    if (right < contents.left())
        return;
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(contents.left(), contents.bottom() - 2), QPoint(right, contents.bottom() - 1)),
        palette().color(QPalette::Highlight));
}
