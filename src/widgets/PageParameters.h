// The removal pages' two parameter writers, which the layer panel shares: a plain write
// (at a time and/or into a command) and a keyed write committed as one undo step.
#pragma once

#include "Murn.h"
#include "cwbase.h"

namespace Vosk {
class CompositeCommand;
}

// With a time and a command a key at the time through the command; with a command only
// the static value through it; with a time only the value at the time; with neither the
// static value.
template <typename T>
void vGetParameterValue(Murn::NumericParameter<T>* parameter, T value, const float* time = nullptr,
    Vosk::CompositeCommand* command = nullptr);
// The value at the current frame by the keyed-value rule, committed as one undo step.
// Always true.
bool bCommitPageParameterChange(Murn::NumericParameter<int>* parameter, int value, CW_Instance project);
