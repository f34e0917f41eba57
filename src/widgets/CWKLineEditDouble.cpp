/*
 * Supplies the decimal half of a numeric edit: its range, and the texts for a bound value, a drag
 * position and a wheel step. The base class shows these texts and decides when a change is
 * announced.
 */
#include "CWKLineEditDouble.h"

#include "Murn.h"

#include <algorithm>

CWKLineEditDouble::CWKLineEditDouble(QWidget* parent)
    : CWKRangedLineEdit(parent, "CWKLineEditDouble rotate cursor")
{
    connect(this, &QLineEdit::returnPressed, this, &CWKLineEditDouble::vReturnPressed);
}

CWKLineEditDouble::~CWKLineEditDouble() = default;

QSize CWKLineEditDouble::sizeHint() const
{
    const QSize minimum = minimumSizeHint();
    return QSize(int(minimum.width() * 2.5), minimum.height());
}

void CWKLineEditDouble::vSetRange(double bottom, double top, int decimals)
{
    // The same range again (pages set theirs at every refresh) is no reason to repaint.
    if (m_pValidator->bottom() == bottom && m_pValidator->top() == top && m_pValidator->decimals() == decimals
        && m_pValidator->iGetDecimals() == decimals)
        return;
    // The decimals are kept twice: the Qt validator checks typed text against its count, and fixup
    // writes with the other.
    m_pValidator->setRange(bottom, top, decimals);
    m_pValidator->vSetDecimals(decimals);
    update();
}

void CWKLineEditDouble::vReturnPressed()
{
    vCommitShownText();
}

void CWKLineEditDouble::vValidateText(QString& text)
{
    vCommit(text);
}

bool CWKLineEditDouble::bShowsValueType(Murn::ValueType type) const
{
    return type == Murn::ValueType::Float || type == Murn::ValueType::Double;
}

QString CWKLineEditDouble::qstrValueText(double value) const
{
    return QString::number(value, 'g', 6);
}

QString CWKLineEditDouble::qstrTextAtPosition(double position) const
{
    // In a range of 0 to 50, position 0.25 gives 12.5.
    const double value = std::clamp(dBottom() + (dTop() - dBottom()) * position, dBottom(), dTop());
    QString text = QString::number(value, 'g', 6);
    // Six significant digits can be more than the range allows: with two decimals, 33.3333 is
    // rewritten as 33.33.
    m_pValidator->fixup(text);
    return text;
}

QString CWKLineEditDouble::qstrTextAfterWheelStep(int direction) const
{
    const double range = dTop() - dBottom();
    // A range 5 wide steps by 0.1, one 100 wide by 1.
    const double step = range <= 1.0 ? 0.01 : (range <= 10.0 ? 0.1 : 1.0);
    // The upper limit is raised to the bottom if need be, because std::clamp is undefined for
    // reversed limits.
    const double value = std::clamp(text().toDouble() + direction * step, dBottom(), std::max(dBottom(), dTop()));
    return QString::number(value, 'g', 6);
}
