// What the modules that keep their parameters among a layer's own (Insert, Warper) share.
#pragma once

#include "velmor/listing.h"

#include <QString>
#include <algorithm>
#include <vector>

namespace standin {

// The layer's parameter of the key, made with the initial value when it has none. One read
// from a project file with other limits (or of another type) is replaced by one with these
// limits that keeps its value and keys within them, so that nothing outside them reaches a
// render. The caller holds the registry lock.
template <typename T>
Murn::NumericParameter<T>* pLimitedParameter(CW_LayerParameterSet& set, const QString& key, T initial, T lower, T upper)
{
    Murn::ParameterWithoutType* found = set.pFind(key);
    auto* typed = dynamic_cast<Murn::NumericParameter<T>*>(found);
    if (typed && typed->lowerLimit() == lower && typed->upperLimit() == upper)
        return typed;
    T value = initial;
    std::vector<typename Murn::NumericParameter<T>::Key> keys;
    if (typed) {
        value = std::clamp(typed->staticValue(), lower, upper);
        keys = typed->vecGetKeys();
    } else if (auto* numeric = dynamic_cast<Murn::NumericParameterWithoutType*>(found)) {
        value = T(std::clamp(numeric->dGetValueAt(0.0f), double(lower), double(upper)));
    }
    auto* made = set.pAddNumeric<T>(key, value, lower, upper);
    for (const auto& k : keys) {
        made->setValueAt(std::clamp(k.value, lower, upper), k.fTime);
        made->setInterpolationAt(k.eInterpolation, k.fTime);
    }
    return made;
}

} // namespace standin
