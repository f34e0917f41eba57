/*
 * Supplies the whole-number half of a numeric edit: its range, and the texts for a bound value, a
 * drag position and a wheel step. Text, drag state and the owed announcement are handled by the
 * base class.
 */
#include "CWKLineEditInt.h"

#include "Murn.h"

#include <algorithm>
#include <cmath>

CWKLineEditInt::CWKLineEditInt(QWidget* parent)
    : CWKRangedLineEdit(parent, "CWKLineEditInt rotate cursor")
{
    connect(this, &QLineEdit::returnPressed, this, &CWKLineEditInt::vReturnPressed);
}

CWKLineEditInt::~CWKLineEditInt() = default;

QSize CWKLineEditInt::sizeHint() const
{
    const QSize minimum = minimumSizeHint();
    return QSize(minimum.width() * 3, minimum.height());
}

void CWKLineEditInt::vSetRange(int bottom, int top)
{
    // Pages set their ranges at every refresh, a frame step's among them: the same range
    // again is no reason to repaint.
    if (m_pValidator->bottom() == bottom && m_pValidator->top() == top)
        return;
    // The bar's length depends on the range, so a new range needs a repaint.
    m_pValidator->setRange(bottom, top);
    update();
}

void CWKLineEditInt::vReturnPressed()
{
    vCommitShownText();
}

void CWKLineEditInt::vValidateText(QString& text)
{
    vCommit(text);
}

bool CWKLineEditInt::bShowsValueType(Murn::ValueType type) const
{
    return type == Murn::ValueType::Int || type == Murn::ValueType::UnsignedInt;
}

QString CWKLineEditInt::qstrValueText(double value) const
{
    // The cast cuts the fraction, so 7.9 shows as 7.
    return QString::number(static_cast<long long>(value));
}

QString CWKLineEditInt::qstrTextAtPosition(double position) const
{
    // As long long, top - bottom cannot overflow even when the range spans all of int.
    const long long bottom = m_pValidator->bottom();
    const long long top = m_pValidator->top();
    // From 10 to 20, position 0.55 gives 10 + 5 = 15.
    const long long value = std::clamp(bottom + static_cast<long long>((top - bottom) * position), bottom, top);
    return QString::number(value);
}

QString CWKLineEditInt::qstrTextAfterWheelStep(int direction) const
{
    const long long bottom = m_pValidator->bottom();
    const long long top = std::max<long long>(bottom, m_pValidator->top());
    // Unreadable text counts as 0, so in a range of 5 to 9 a step from it lands on 5.
    return QString::number(
        std::clamp(static_cast<long long>(std::llround(text().toDouble())) + direction, bottom, top));
}
