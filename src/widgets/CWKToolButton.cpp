/*
 * Passes a change notification to the common base first, then sets the check mark from the bound
 * parameter's value at the frame the hooks report; without hooks or a frame function the button
 * keeps its state.
 */
#include "CWKToolButton.h"

#include "Murn.h"
#include "app/ChoiceTables.h"

CWKToolButton::CWKToolButton(QWidget* parent)
    : Murn::CWKParameterWidget<QToolButton>(parent, false)
{
    vSetHooks(&stctGetParameterWidgetHooks());
}

CWKToolButton::~CWKToolButton() = default;

void CWKToolButton::handleNotification(Vosk::Change& change)
{
    Murn::CWKParameterWidgetCommon::handleNotification(change);
    CWKParameterWidgetHooks* hooks = pGetHooks();
    if (!hooks || !hooks->pfnCurrentFrame)
        return;
    setCheckedFromParameter(float(hooks->pfnCurrentFrame()));
}

void CWKToolButton::setCheckedFromParameter(float frame)
{
    Murn::ParameterWithoutType* parameter = pGetParameter();
    // The type test is what makes the static_cast below valid; a parameter of another type leaves
    // the check mark alone.
    if (!parameter || parameter->eGetValueType() != Murn::ValueType::UnsignedChar)
        return;
    const auto* bytes = static_cast<Murn::NumericParameter<unsigned char>*>(parameter);
    setChecked(bytes->valueAt(frame) == 1);
}
