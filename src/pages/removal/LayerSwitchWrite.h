// A check box of the Remove, Conceal or Matte page written into the current layer's switch of
// that page's parameters.
#pragma once

#include "Murn.h"
#include "cwbase.h"
#include "velmor/tracking.h"

#include <functional>

class QWidget;

// One undoable change of the switch that pick finds in the current layer's parameters (null:
// the layer has none), then the view and the page are redrawn; without a current layer only
// the redraw. Failures are reported on the page.
void vWriteLayerSwitch(
    QWidget* page, bool value, const std::function<Murn::NumericParameter<bool>*(CW_Instance, int)>& pick);

template <class Set>
void vWriteLayerSwitch(QWidget* page, Murn::NumericParameter<bool>* const(Set::*member), bool value)
{
    vWriteLayerSwitch(page, value, [member](CW_Instance project, int layer) -> Murn::NumericParameter<bool>* {
        Set* p = pGetLayerParameterSet<Set>(project, layer);
        return p ? p->*member : nullptr;
    });
}
