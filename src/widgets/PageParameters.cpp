/*
 * Forwards to the writers of MurnSetter, so their rules for a null time, a null command and the
 * keys hold here unchanged.
 */
#include "PageParameters.h"

#include "widgets/MurnSetter.h"

template <typename T>
void vGetParameterValue(Murn::NumericParameter<T>* parameter, T value, const float* time, Vosk::CompositeCommand* command)
{
    vWriteParameterValue<T>(parameter, value, time, command);
}

bool bCommitPageParameterChange(Murn::NumericParameter<int>* parameter, int value, CW_Instance project)
{
    return bSetParameterValueCmd<int>(parameter, value, project);
}

// The template body is in this source file, so other callers can link to int and unsigned int
// only.
template void vGetParameterValue<int>(Murn::NumericParameter<int>*, int, const float*, Vosk::CompositeCommand*);
template void vGetParameterValue<unsigned int>(
    Murn::NumericParameter<unsigned int>*, unsigned int, const float*, Vosk::CompositeCommand*);
