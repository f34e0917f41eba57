/*
 * Holds parameters with a static value and time-ordered keys, works out their value at any time,
 * and tells observers of each change. One process-wide lock guards the state: an edit changes it
 * under the lock, releases it and then calls vNotify, so handlers may read or edit parameters
 * themselves. Edits given a command are stored as steps that record the state they find, and undo
 * goes back to it through vRestore. Parameter sets own their parameters but only point to their
 * subsets. Registers of living parameters and sets let late steps, detaches and queued notices
 * recognise an object that is gone.
 */
#include "Murn.h"
#include "brandor.h"
#include "imaging/Bezier.h"
#include "model/TestHooks.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <type_traits>

namespace {

// Every change notice of every parameter, for tests that show an edit wrote nothing.
std::atomic<unsigned long long> g_uiMurnChangeCount {0};
// Guards every parameter's values, keys and observer list: a worker and the user-interface
// thread may both read and write parameters. Handlers run after it is let go.
QRecursiveMutex& mtxMurnState()
{
    // Recursive because some functions call others that lock again, such as DetachObserverIfAlive
    // calling DetachObserver. Being a function's static, it exists as soon as the first parameter
    // asks for it.
    static QRecursiveMutex mutex;
    return mutex;
}

const char* pszMurnChangeName(int type)
{
    switch (type) {
    case Vosk::Change::KEY_ADDED:
        return "key added";
    case Vosk::Change::KEY_REMOVED:
        return "key removed";
    case Vosk::Change::KEY_VALUE_CHANGED:
        return "key value changed";
    case Vosk::Change::KEY_TIME_CHANGED:
        return "key time changed";
    case Vosk::Change::KEY_TANGENTS_CHANGED:
        return "key tangents changed";
    case Vosk::Change::INTERPOLATION_CHANGED:
        return "interpolation changed";
    case Vosk::Change::EXTRAPOLATION_BEFORE_CHANGED:
        return "extrapolation before changed";
    case Vosk::Change::EXTRAPOLATION_AFTER_CHANGED:
        return "extrapolation after changed";
    case Vosk::Change::STATIC_VALUE_CHANGED:
        return "static value changed";
    case Vosk::Change::KEY_MOVED_PAST_OTHERS:
        return "key moved past others";
    case Vosk::Change::NAME_CHANGED:
        return "name changed";
    case Vosk::Change::REMOVED:
        return "removed";
    default:
        return "unknown change";
    }
}

// Every parameter that exists, so that a late detach can tell a gone one.
std::set<const Murn::ParameterWithoutType*>& setMurnLiveParameters()
{
    // Read and changed with mtxMurnState() held. Addresses are merely compared here, so looking up
    // a destroyed parameter does not touch its memory.
    static std::set<const Murn::ParameterWithoutType*> parameters;
    return parameters;
}

// Every parameter set that exists, likewise.
std::set<const Murn::ParameterSet*>& setMurnLiveSets()
{
    static std::set<const Murn::ParameterSet*> sets;
    return sets;
}

template <typename T> T tMurnClamp(T value, T lower, T upper)
{
    // Limits the wrong way round mean no limit at all: with 5 and 2 the value comes back
    // unchanged.
    if (lower > upper)
        return value;
    return std::min(std::max(value, lower), upper);
}

// Decides the interpolation of a new key: bool and unsigned char values act as switches and hold
// until the next key, other types run linearly.
template <typename T> constexpr bool bMurnSteppedByDefault()
{
    return std::is_same<T, bool>::value || std::is_same<T, unsigned char>::value;
}

template <typename T> T tMurnBlend(T a, T b, double weight)
{
    const double value = double(a) + (double(b) - double(a)) * weight;
    if constexpr (std::is_floating_point<T>::value)
        return T(value);
    else
        return T(std::llround(value));
}
} // namespace

namespace Vosk {

Change::Change(const void* subject, int type, int affectedIndex, std::vector<int> affectedIndices)
    : m_pSubject(subject)
    , m_iType(type)
    , m_iAffectedIndex(affectedIndex)
    , m_vecAffectedIndices(std::move(affectedIndices))
{
}

QString Change::getText() const
{
    QString text = QString::fromLatin1(pszMurnChangeName(m_iType));
    if (m_iAffectedIndex >= 0)
        text += QStringLiteral(" at index %1").arg(m_iAffectedIndex);
    return text;
}

} // namespace Vosk

namespace Murn {

ParameterWithoutType::ParameterWithoutType(const QString& name)
    : m_qstrName(name)
{
    QMutexLocker lock(&mtxMurnState());
    setMurnLiveParameters().insert(this);
}

// A numeric parameter has announced its removal already, in its own destructor or through its set,
// so the call then does nothing. The entry goes last, so the parameter still counts as living
// while its removal is told.
ParameterWithoutType::~ParameterWithoutType()
{
    vAnnounceRemoval();
    QMutexLocker lock(&mtxMurnState());
    setMurnLiveParameters().erase(this);
}

// For callers that may hold a pointer to a destroyed parameter: it is followed only after the
// address was found in the register. The lock spans both steps, so a parameter on its way out
// cannot leave the register in between.
void ParameterWithoutType::DetachObserverIfAlive(ParameterWithoutType* parameter, QObject* observer)
{
    QMutexLocker lock(&mtxMurnState());
    if (parameter && setMurnLiveParameters().count(parameter) != 0)
        parameter->DetachObserver(observer);
}

void ParameterWithoutType::AttachObserver(QObject* observer, std::function<void(Vosk::Change&)> handler)
{
    if (!observer || !handler)
        return;
    QMutexLocker lock(&mtxMurnState());
    // An observer has one handler per parameter. Attaching again replaces it, so a change is not
    // told twice to the same object.
    for (Observer& entry : m_vecObservers) {
        if (entry.pObject == observer) {
            entry.handler = std::move(handler);
            return;
        }
    }
    m_vecObservers.push_back({QPointer<QObject>(observer), std::move(handler)});
}

void ParameterWithoutType::DetachObserver(QObject* observer)
{
    QMutexLocker lock(&mtxMurnState());
    // Also sweeps out entries whose object has been destroyed, which QPointer shows as null.
    m_vecObservers.erase(
        std::remove_if(m_vecObservers.begin(), m_vecObservers.end(),
            [observer](const Observer& entry) { return entry.pObject.isNull() || entry.pObject == observer; }),
        m_vecObservers.end());
}

bool ParameterWithoutType::bIsObservedBy(const QObject* observer) const
{
    QMutexLocker lock(&mtxMurnState());
    // The test for a null observer matters: null would otherwise match entries whose object is
    // gone.
    return std::any_of(m_vecObservers.begin(), m_vecObservers.end(),
        [observer](const Observer& entry) { return observer && entry.pObject == observer; });
}

// Tells the observers and the user interface once that the parameter is going. It is reached from
// a set that drops the parameter and again from the destructors, whichever comes first.
void ParameterWithoutType::vAnnounceRemoval()
{
    {
        QMutexLocker lock(&mtxMurnState());
        if (m_bRemovalAnnounced)
            return;
        // Set before any handler runs, so a handler that leads back here, or a later destructor,
        // returns at once.
        m_bRemovalAnnounced = true;
    }
    vNotify(Vosk::Change::REMOVED);
    // The engine also tells the user interface, so that the curve editor lets go.
    if (CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct()) {
        if (callbacks->pfnParameterRemoved)
            callbacks->pfnParameterRemoved(this);
    }
    // Cleared after the notice and not before, since vNotify checks each observer against this
    // list just before calling it.
    QMutexLocker lock(&mtxMurnState());
    m_vecObservers.clear();
}

// Entries of destroyed objects count until a detach sweeps them out, so true does not prove that
// somebody is still listening.
bool ParameterWithoutType::bHasObservers() const
{
    QMutexLocker lock(&mtxMurnState());
    return !m_vecObservers.empty();
}

// Calls the handlers of observers on this thread directly and queues the others to their own
// thread. Callers must have released mtxMurnState() first, or the handlers would run inside it.
void ParameterWithoutType::vNotify(int type, int affectedIndex, std::vector<int> affectedIndices)
{
    // Removals are left out of the count, so destroying parameters does not look like an edit.
    if (type != Vosk::Change::REMOVED)
        ++g_uiMurnChangeCount;
    std::vector<Observer> observers;
    {
        QMutexLocker lock(&mtxMurnState());
        // The loop works on a copy, so a handler may attach or detach observers without upsetting
        // it.
        observers = m_vecObservers;
    }
    const Vosk::Change change(this, type, affectedIndex, std::move(affectedIndices));
    for (Observer& entry : observers) {
        QObject* object = entry.pObject.data();
        if (!object)
            continue;
        // An observer detached by an earlier handler of this same change hears no more.
        if (!bIsObservedBy(object))
            continue;
        if (object->thread() == QThread::currentThread()) {
            // Handlers take a reference they may write to, so each gets its own copy.
            Vosk::Change copy = change;
            entry.handler(copy);
        } else {
            // Delivered on the observer's thread; dropped with the observer if it goes first.
            std::function<void(Vosk::Change&)> handler = entry.handler;
            // A queued removal notice can arrive after the parameter has been destroyed, so its
            // handler may use the subject as an address to compare but must not read through it.
            QMetaObject::invokeMethod(
                object,
                [handler, change]() {
                    // A change of a parameter that is gone by now is stale; only its
                    // removal notice still matters.
                    if (change.getType() != Vosk::Change::REMOVED) {
                        QMutexLocker lock(&mtxMurnState());
                        const auto* subject = static_cast<const ParameterWithoutType*>(change.getSubject());
                        if (setMurnLiveParameters().count(subject) == 0)
                            return;
                    }
                    Vosk::Change copy = change;
                    handler(copy);
                },
                Qt::QueuedConnection);
        }
    }
}

// The start value is clamped with the arguments and not the members, so the result does not depend
// on the order in which the members are declared.
template <typename T>
NumericParameter<T>::NumericParameter(const QString& name, T staticValue, T lowerLimit, T upperLimit)
    : NumericParameterWithoutType(name)
    , m_staticValue(tMurnClamp(staticValue, lowerLimit, upperLimit))
    , m_lowerLimit(lowerLimit)
    , m_upperLimit(upperLimit)
{
}

template <typename T> NumericParameter<T>::~NumericParameter()
{
    // Observers must hear of the removal while the values can still be read.
    vAnnounceRemoval();
}

template <typename T> ValueType NumericParameter<T>::eGetValueType() const
{
    if constexpr (std::is_same<T, bool>::value)
        return ValueType::Bool;
    else if constexpr (std::is_same<T, unsigned char>::value)
        return ValueType::UnsignedChar;
    else if constexpr (std::is_same<T, int>::value)
        return ValueType::Int;
    else if constexpr (std::is_same<T, unsigned int>::value)
        return ValueType::UnsignedInt;
    else if constexpr (std::is_same<T, float>::value)
        return ValueType::Float;
    else
        return ValueType::Double;
}

// Without keys the static value holds at all times; with keys it is ignored. Before the first and
// after the last key the curve is extrapolated, and between two keys the left one's interpolation
// decides. An int with keys 0 at time 0 and 10 at time 4 gives 2.5 at time 1, which is rounded to
// 3.
template <typename T> T NumericParameter<T>::valueAt(float time) const
{
    QMutexLocker lock(&mtxMurnState());
    if (m_vecKeys.empty())
        return m_staticValue;
    if (time < m_vecKeys.front().fTime || time > m_vecKeys.back().fTime)
        return tFitted(dExtrapolated(time));
    // Handled apart because upper_bound below would find no key after the last one. Past this
    // point a key exists on both sides of the time.
    if (time == m_vecKeys.back().fTime)
        return m_vecKeys.back().value;
    auto next = std::upper_bound(
        m_vecKeys.begin(), m_vecKeys.end(), time, [](float t, const Key& key) { return t < key.fTime; });
    const Key& right = *next;
    const Key& left = *(next - 1);
    if (left.fTime == time || left.eInterpolation == Interpolation::Constant)
        return left.value;
    if constexpr (std::is_same<T, bool>::value) {
        // Switches at the middle of the span in both directions. From true at 0 to false at 10,
        // time 5 gives false; the general formula would give 0.5, which tFitted turns into true.
        if (left.eInterpolation == Interpolation::Linear)
            return double(time - left.fTime) / double(right.fTime - left.fTime) < 0.5 ? left.value : right.value;
    }
    return tFitted(dValueBetweenKeys(left, right, time));
}

// Turns a calculated number into a value the parameter may hold: bool from 0.5 upwards is true,
// floating types are clamped, and integers are clamped and then rounded, halves away from zero.
template <typename T> T NumericParameter<T>::tFitted(double value) const
{
    if constexpr (std::is_same<T, bool>::value) {
        return value >= 0.5;
    } else if constexpr (std::is_floating_point<T>::value) {
        return tMurnClamp(T(value), m_lowerLimit, m_upperLimit);
    } else {
        // Rounded within the type's range first: a far extrapolation must not overflow it.
        const double lo = std::max(double(std::numeric_limits<T>::lowest()), double(m_lowerLimit));
        // The tighter of type range and limits. For an unsigned char limited to 0 and 1, an
        // extrapolated 300 becomes 1 instead of wrapping.
        const double hi = std::min(double(std::numeric_limits<T>::max()), double(m_upperLimit));
        // True for NaN alone, which is unequal to itself and would pass through the comparisons
        // below.
        if (!(value == value))
            return m_lowerLimit;
        return T(std::llround(lo <= hi ? std::min(std::max(value, lo), hi) : value));
    }
}

template <typename T> double NumericParameter<T>::dValueBetweenKeys(const Key& left, const Key& right, float time) const
{
    const double t0 = left.fTime;
    const double t1 = right.fTime;
    const double v0 = double(left.value);
    const double v1 = double(right.value);
    if (left.eInterpolation == Interpolation::Constant)
        return v0;
    if (left.eInterpolation == Interpolation::Bezier) {
        // Tangents are offsets from their key, the in-tangent pointing back with a time of zero or
        // less. Keys (0, 0) and (6, 9) with out (2, 0) and in (-2, 0) give the points (0, 0), (2,
        // 0), (4, 9), (6, 9).
        const standin::imaging::BezierSpan span {
            {t0, v0}, {t0 + left.dOutTime, v0 + left.dOutValue}, {t1 + right.dInTime, v1 + right.dInValue}, {t1, v1}};
        return standin::imaging::dBezierValueAtX(span, double(time));
    }
    // The division is sound because two keys never share a time: the key-editing functions search
    // by time before they insert or move.
    return v0 + (v1 - v0) * ((double(time) - t0) / (t1 - t0));
}

template <typename T> double NumericParameter<T>::dExtrapolated(float time) const
{
    // The slope of the span next to the end continues the curve; a constant span (or a single
    // key) holds.
    const bool before = time < m_vecKeys.front().fTime;
    // valueAt calls this with at least one key and a time outside the keys, so front and back
    // exist.
    const Key& end = before ? m_vecKeys.front() : m_vecKeys.back();
    const Extrapolation kind = before ? m_eBefore : m_eAfter;
    if (kind != Extrapolation::Linear || m_vecKeys.size() < 2)
        return double(end.value);
    const Key& inner = before ? m_vecKeys[1] : m_vecKeys[m_vecKeys.size() - 2];
    // A span's interpolation is stored on its left key: the end key itself before the curve, its
    // inner neighbour after it.
    const Key& spanStart = before ? end : inner;
    double dt = double(inner.fTime) - double(end.fTime);
    double dv = double(inner.value) - double(end.value);
    if (spanStart.eInterpolation == Interpolation::Constant)
        return double(end.value);
    if (spanStart.eInterpolation == Interpolation::Bezier) {
        const double tangentTime = before ? end.dOutTime : end.dInTime;
        // The end key's handle towards the inside gives a Bezier curve's slope there. If its time
        // is zero, the straight line between the two keys is used instead.
        if (tangentTime != 0.0) {
            dt = tangentTime;
            dv = before ? end.dOutValue : end.dInValue;
        }
    }
    if (dt == 0.0)
        return double(end.value);
    // Keys (0, 0) and (10, 5) at time 14: seen from the end key dt is -10 and dv is -5, the signs
    // cancel to a slope of 0.5, and 5 + 0.5 * 4 gives 7.
    return double(end.value) + dv / dt * (double(time) - double(end.fTime));
}

template <typename T> T NumericParameter<T>::staticValue() const
{
    QMutexLocker lock(&mtxMurnState());
    return m_staticValue;
}

// Clamps and stores the value, and sends its notice even if the value stays the same. While there
// are keys, valueAt does not show the change.
template <typename T> void NumericParameter<T>::setStaticValue(T value)
{
    {
        QMutexLocker lock(&mtxMurnState());
        m_staticValue = tMurnClamp(value, m_lowerLimit, m_upperLimit);
    }
    vNotify(Vosk::Change::STATIC_VALUE_CHANGED);
}

// Overwrites the key at exactly this time or adds one. An existing key keeps its interpolation and
// tangents; a new one gets the type's default kind, whatever span it falls into, where addKey
// would take over the span's kind.
template <typename T> void NumericParameter<T>::setValueAt(T value, float time)
{
    int type = Vosk::Change::KEY_ADDED;
    int index = 0;
    {
        QMutexLocker lock(&mtxMurnState());
        value = tMurnClamp(value, m_lowerLimit, m_upperLimit);
        // Finds the match and the insertion point in one search. Inserting there keeps the keys in
        // time order, which the searches and valueAt rely on.
        auto it = std::lower_bound(
            m_vecKeys.begin(), m_vecKeys.end(), time, [](const Key& key, float t) { return key.fTime < t; });
        index = int(it - m_vecKeys.begin());
        if (it != m_vecKeys.end() && it->fTime == time) {
            it->value = value;
            type = Vosk::Change::KEY_VALUE_CHANGED;
        } else {
            const Interpolation kind = bMurnSteppedByDefault<T>() ? Interpolation::Constant : Interpolation::Linear;
            m_vecKeys.insert(it, Key {time, value, kind});
        }
    }
    vNotify(type, index);
}

// Without a command the value is written at once. With one it is only recorded, and is clamped and
// written when the step runs; the overloads below work alike.
template <typename T> void NumericParameter<T>::setStaticValue(T value, Vosk::CompositeCommand* command)
{
    if (!command) {
        setStaticValue(value);
        return;
    }
    vAddCommandStep(*command, [this, value] { setStaticValue(value); });
}

template <typename T> void NumericParameter<T>::setValueAt(T value, float time, Vosk::CompositeCommand* command)
{
    if (!command) {
        setValueAt(value, time);
        return;
    }
    vAddCommandStep(*command, [this, value, time] { setValueAt(value, time); });
}

template <typename T> void NumericParameter<T>::removeKeyAt(float time, Vosk::CompositeCommand* command)
{
    if (!command) {
        removeKeyAt(time);
        return;
    }
    vAddCommandStep(*command, [this, time] { removeKeyAt(time); });
}

template <typename T> void NumericParameter<T>::vClearKeys(Vosk::CompositeCommand* command)
{
    if (!command) {
        vClearKeys();
        return;
    }
    vAddCommandStep(*command, [this] { vClearKeys(); });
}

// Copies all four parts under one lock, so the state does not mix two edits made by another
// thread.
template <typename T> typename NumericParameter<T>::State NumericParameter<T>::stateNow() const
{
    QMutexLocker lock(&mtxMurnState());
    return {m_staticValue, m_vecKeys, m_eBefore, m_eAfter};
}

// Records a write as a step whose undo puts back the whole parameter, not just the part written.
// If one step sets 3 to 5 and the next 5 to 8, they keep 3 and 5 as their own earlier states.
template <typename T>
void NumericParameter<T>::vAddCommandStep(Vosk::CompositeCommand& command, std::function<void()> write)
{
    // What the step found is taken when it is done, so undo returns to exactly that even
    // after other steps of the same command wrote the parameter before it.
    auto before = std::make_shared<State>();
    // Compares the address without reading the object, so it also works after the parameter has
    // been destroyed.
    auto alive = [this] {
        QMutexLocker lock(&mtxMurnState());
        return setMurnLiveParameters().count(this) != 0;
    };
    command.vAddStep(
        [this, before, alive, write] {
            // A parameter removed since (its layer deleted) has nothing left to change.
            if (!alive())
                return;
            *before = stateNow();
            write();
        },
        [this, before, alive] {
            if (alive())
                vRestore(*before);
        });
}

// Turns the present state into the given one by single edits: static value, surplus keys out,
// missing or different keys in, then extrapolation. From keys at 0, 5, 9 to 0, 7 it tells of index
// 2 removed, index 1 removed and index 1 added. Parts that already match send no notice. Values
// are written without clamping, as they come from this parameter's own state.
template <typename T> void NumericParameter<T>::vRestore(const State& state)
{
    // Each change is made and told on its own, so an observer that mirrors the keys (a curve
    // with a node per key) follows every step with the right indices.
    auto sameTangents = [](const Key& a, const Key& b) {
        return a.dInTime == b.dInTime && a.dInValue == b.dInValue && a.dOutTime == b.dOutTime
            && a.dOutValue == b.dOutValue;
    };
    // The state's keys are in time order: a search, so that restoring a long curve stays
    // within n log n.
    auto hasTime = [](const std::vector<Key>& keys, float time) {
        auto it
            = std::lower_bound(keys.begin(), keys.end(), time, [](const Key& key, float t) { return key.fTime < t; });
        return it != keys.end() && it->fTime == time;
    };
    bool staticChanged = false;
    {
        QMutexLocker lock(&mtxMurnState());
        staticChanged = m_staticValue != state.staticValue;
        m_staticValue = state.staticValue;
    }
    if (staticChanged)
        vNotify(Vosk::Change::STATIC_VALUE_CHANGED);
    // From the last key down, each index told is the key's index when it went, and the scan
    // goes on below it.
    size_t next = std::numeric_limits<size_t>::max();
    for (;;) {
        int removed = -1;
        {
            QMutexLocker lock(&mtxMurnState());
            // The lock was free while the last notice was told, so a handler may have shortened
            // the list since; the index is brought back into range first.
            next = std::min(next, m_vecKeys.size());
            while (next > 0) {
                --next;
                if (!hasTime(state.keys, m_vecKeys[next].fTime)) {
                    removed = int(next);
                    m_vecKeys.erase(m_vecKeys.begin() + removed);
                    break;
                }
            }
        }
        if (removed < 0)
            break;
        vNotify(Vosk::Change::KEY_REMOVED, removed);
    }
    for (const Key& wanted : state.keys) {
        int index = -1;
        bool valueChanged = false;
        bool tangentsChanged = false;
        bool kindChanged = false;
        {
            QMutexLocker lock(&mtxMurnState());
            auto it = std::lower_bound(m_vecKeys.begin(), m_vecKeys.end(), wanted.fTime,
                [](const Key& key, float t) { return key.fTime < t; });
            index = int(it - m_vecKeys.begin());
            if (it == m_vecKeys.end() || it->fTime != wanted.fTime) {
                m_vecKeys.insert(it, wanted);
                // A negative number marks an added key and still carries its index: 0 becomes -1
                // and 1 becomes -2, undone by the same formula below.
                index = -1 - index;
            } else {
                valueChanged = it->value != wanted.value;
                tangentsChanged = !sameTangents(*it, wanted);
                kindChanged = it->eInterpolation != wanted.eInterpolation;
                *it = wanted;
            }
        }
        if (index < 0) {
            vNotify(Vosk::Change::KEY_ADDED, -1 - index);
            continue;
        }
        // One key can send up to three notices here, one for each aspect that differs.
        if (valueChanged)
            vNotify(Vosk::Change::KEY_VALUE_CHANGED, index);
        if (tangentsChanged)
            vNotify(Vosk::Change::KEY_TANGENTS_CHANGED, index);
        if (kindChanged)
            vNotify(Vosk::Change::INTERPOLATION_CHANGED, index);
    }
    bool beforeChanged = false;
    bool afterChanged = false;
    {
        QMutexLocker lock(&mtxMurnState());
        beforeChanged = m_eBefore != state.before;
        afterChanged = m_eAfter != state.after;
        m_eBefore = state.before;
        m_eAfter = state.after;
    }
    if (beforeChanged)
        vNotify(Vosk::Change::EXTRAPOLATION_BEFORE_CHANGED);
    if (afterChanged)
        vNotify(Vosk::Change::EXTRAPOLATION_AFTER_CHANGED);
}

// Removes the key at exactly this time. False means there was none, and no notice is sent.
template <typename T> bool NumericParameter<T>::removeKeyAt(float time)
{
    int index = -1;
    {
        QMutexLocker lock(&mtxMurnState());
        for (size_t i = 0; i < m_vecKeys.size(); ++i) {
            if (m_vecKeys[i].fTime == time) {
                index = int(i);
                m_vecKeys.erase(m_vecKeys.begin() + i);
                break;
            }
        }
    }
    if (index < 0)
        return false;
    vNotify(Vosk::Change::KEY_REMOVED, index);
    return true;
}

// An index past the last key gives the static value, which for a parameter without keys is also
// what valueAt returns.
template <typename T> T NumericParameter<T>::keyValue(unsigned int index) const
{
    QMutexLocker lock(&mtxMurnState());
    return index < m_vecKeys.size() ? m_vecKeys[index].value : m_staticValue;
}

template <typename T> Interpolation NumericParameter<T>::interpolationAt(float keyTime) const
{
    QMutexLocker lock(&mtxMurnState());
    for (const Key& key : m_vecKeys) {
        if (key.fTime == keyTime)
            return key.eInterpolation;
    }
    // Without a key at this time the answer is the kind a new key would get.
    return bMurnSteppedByDefault<T>() ? Interpolation::Constant : Interpolation::Linear;
}

// Changes the kind of the span that begins at this key. A time without a key changes nothing and
// sends no notice.
template <typename T> void NumericParameter<T>::setInterpolationAt(Interpolation kind, float keyTime)
{
    int index = -1;
    {
        // Keys are in time order, each time once: a search, so that a reader setting every
        // key of a long curve in turn stays linear.
        QMutexLocker lock(&mtxMurnState());
        auto it = std::lower_bound(
            m_vecKeys.begin(), m_vecKeys.end(), keyTime, [](const Key& key, float t) { return key.fTime < t; });
        if (it != m_vecKeys.end() && it->fTime == keyTime) {
            it->eInterpolation = kind;
            index = int(it - m_vecKeys.begin());
            // A span that turns Bezier without tangents gets them along its chord, a third of
            // its length from each key: it stays straight and its handles can be taken.
            auto next = it + 1;
            // Tangents are filled in only when both facing handles are entirely zero, so handles
            // set earlier survive a change of kind. The last key begins no span and gets none.
            if (kind == Interpolation::Bezier && next != m_vecKeys.end() && it->dOutTime == 0.0 && it->dOutValue == 0.0
                && next->dInTime == 0.0 && next->dInValue == 0.0) {
                // Between keys (0, 0) and (6, 9) this gives 2 and 3, so the handles lie at (2, 3)
                // and (4, 6), on the straight line.
                const double dt = (double(next->fTime) - double(it->fTime)) / 3.0;
                const double dv = (double(next->value) - double(it->value)) / 3.0;
                it->dOutTime = dt;
                it->dOutValue = dv;
                next->dInTime = -dt;
                next->dInValue = -dv;
            }
        }
    }
    if (index >= 0)
        vNotify(Vosk::Change::INTERPOLATION_CHANGED, index);
}

template <typename T> T NumericParameter<T>::lowerLimit() const
{
    // Read without the lock, as the limits are set at construction and not written afterwards
    // here.
    return m_lowerLimit;
}

template <typename T> T NumericParameter<T>::upperLimit() const
{
    return m_upperLimit;
}

template <typename T> unsigned int NumericParameter<T>::uiGetKeyCount() const
{
    QMutexLocker lock(&mtxMurnState());
    return unsigned(m_vecKeys.size());
}

template <typename T> float NumericParameter<T>::fGetKeyTime(unsigned int index) const
{
    QMutexLocker lock(&mtxMurnState());
    return index < m_vecKeys.size() ? m_vecKeys[index].fTime : -1.0f;
}

template <typename T> bool NumericParameter<T>::bHasKeyAt(float time) const
{
    QMutexLocker lock(&mtxMurnState());
    return std::any_of(m_vecKeys.begin(), m_vecKeys.end(), [time](const Key& key) { return key.fTime == time; });
}

template <typename T> void NumericParameter<T>::vGetNearestKeyIndex(float time, int& index) const
{
    QMutexLocker lock(&mtxMurnState());
    index = -1;
    float best = std::numeric_limits<float>::max();
    for (size_t i = 0; i < m_vecKeys.size(); ++i) {
        const float distance = std::fabs(m_vecKeys[i].fTime - time);
        // The strict comparison gives a tie to the earlier key: with keys at 2 and 6, time 4
        // yields index 0. Without keys the index stays -1.
        if (distance < best) {
            best = distance;
            index = int(i);
        }
    }
}

template <typename T> void NumericParameter<T>::vClearKeys()
{
    // From the last key down, each told as it goes, so an observer reading the keys then
    // finds them as the notice says.
    for (;;) {
        int index = -1;
        {
            QMutexLocker lock(&mtxMurnState());
            if (m_vecKeys.empty())
                return;
            m_vecKeys.pop_back();
            // After the pop the size equals the index the key had: three keys are told as 2, 1, 0.
            index = int(m_vecKeys.size());
        }
        vNotify(Vosk::Change::KEY_REMOVED, index);
    }
}

template <typename T> double NumericParameter<T>::dGetValueAt(float time) const
{
    return double(valueAt(time));
}

template <typename T> double NumericParameter<T>::dGetKeyValue(unsigned int index) const
{
    return double(keyValue(index));
}

template <typename T> double NumericParameter<T>::dGetLowerLimit() const
{
    return double(m_lowerLimit);
}

template <typename T> double NumericParameter<T>::dGetUpperLimit() const
{
    return double(m_upperLimit);
}

template <typename T> bool NumericParameter<T>::isInteger() const
{
    // Also true for bool and unsigned char, since anything not floating point counts as an
    // integer.
    return !std::is_floating_point<T>::value;
}

template <typename T> std::vector<typename NumericParameter<T>::Key> NumericParameter<T>::vecGetKeys() const
{
    QMutexLocker lock(&mtxMurnState());
    return m_vecKeys;
}

template <typename T>
void NumericParameter<T>::setKeyTangentsAt(
    float keyTime, double inTime, double inValue, double outTime, double outValue)
{
    int index = -1;
    {
        QMutexLocker lock(&mtxMurnState());
        auto it = std::lower_bound(
            m_vecKeys.begin(), m_vecKeys.end(), keyTime, [](const Key& key, float t) { return key.fTime < t; });
        if (it == m_vecKeys.end() || it->fTime != keyTime)
            return;
        // The signs are enforced before the comparison below, so a call whose corrected values are
        // already stored sends no notice.
        const double in = std::min(0.0, inTime);
        const double out = std::max(0.0, outTime);
        if (it->dInTime == in && it->dInValue == inValue && it->dOutTime == out && it->dOutValue == outValue)
            return;
        it->dInTime = in;
        it->dInValue = inValue;
        it->dOutTime = out;
        it->dOutValue = outValue;
        index = int(it - m_vecKeys.begin());
    }
    vNotify(Vosk::Change::KEY_TANGENTS_CHANGED, index);
}

template <typename T> Extrapolation NumericParameter<T>::extrapolationBeforeKind() const
{
    QMutexLocker lock(&mtxMurnState());
    return m_eBefore;
}

template <typename T> Extrapolation NumericParameter<T>::extrapolationAfterKind() const
{
    QMutexLocker lock(&mtxMurnState());
    return m_eAfter;
}

// Sets both ends under one lock, then sends a separate notice for each end that changed.
template <typename T> void NumericParameter<T>::setExtrapolation(Extrapolation before, Extrapolation after)
{
    bool beforeChanged = false;
    bool afterChanged = false;
    {
        QMutexLocker lock(&mtxMurnState());
        beforeChanged = m_eBefore != before;
        afterChanged = m_eAfter != after;
        m_eBefore = before;
        m_eAfter = after;
    }
    if (beforeChanged)
        vNotify(Vosk::Change::EXTRAPOLATION_BEFORE_CHANGED);
    if (afterChanged)
        vNotify(Vosk::Change::EXTRAPOLATION_AFTER_CHANGED);
}

// Replaces the whole curve and leaves the static value alone. The caller passes keys in time order
// with each time once; they are not sorted here, and the later searches depend on it.
template <typename T>
void NumericParameter<T>::vReplaceKeys(std::vector<Key> keys, Extrapolation before, Extrapolation after)
{
    for (Key& key : keys) {
        // The keys go into the list without passing through setValueAt or setKeyTangentsAt, so the
        // limits and tangent directions those enforce are applied here.
        key.value = tMurnClamp(key.value, m_lowerLimit, m_upperLimit);
        key.dInTime = std::min(0.0, key.dInTime);
        key.dOutTime = std::max(0.0, key.dOutTime);
    }
    if (!bHasObservers()) {
        // Nobody mirrors the keys (a parameter being read): one swap, no notices.
        QMutexLocker lock(&mtxMurnState());
        m_vecKeys = std::move(keys);
        m_eBefore = before;
        m_eAfter = after;
        return;
    }
    // Appended in order, each told on its own: an observer follows with the right indices.
    vClearKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        {
            QMutexLocker lock(&mtxMurnState());
            m_vecKeys.push_back(keys[i]);
        }
        // At this moment the list holds exactly i + 1 keys, so an observer reading it finds the
        // key it was told of at the end.
        vNotify(Vosk::Change::KEY_ADDED, int(i));
    }
    setExtrapolation(before, after);
}

template <typename T> int NumericParameter<T>::interpolationOfKey(unsigned int index) const
{
    QMutexLocker lock(&mtxMurnState());
    if (index < m_vecKeys.size())
        return int(m_vecKeys[index].eInterpolation);
    return int(bMurnSteppedByDefault<T>() ? Interpolation::Constant : Interpolation::Linear);
}

template <typename T> int NumericParameter<T>::iInterpolationAt(float keyTime) const
{
    return int(interpolationAt(keyTime));
}

template <typename T> int NumericParameter<T>::extrapolationBefore() const
{
    return int(extrapolationBeforeKind());
}

template <typename T> int NumericParameter<T>::extrapolationAfter() const
{
    return int(extrapolationAfterKind());
}

// Describes the span that begins at the key, not the key itself: its own out-tangent and the next
// key's in-tangent. setKeyTangents uses the same pairing. For the last key the in-tangent keeps
// its default, and an index out of range gives defaults throughout.
template <typename T> KeyTangents NumericParameter<T>::keyTangents(unsigned int index) const
{
    QMutexLocker lock(&mtxMurnState());
    KeyTangents tangents;
    if (index >= m_vecKeys.size())
        return tangents;
    const Key& key = m_vecKeys[index];
    tangents.iKind = int(key.eInterpolation);
    tangents.dOutTime = key.dOutTime;
    tangents.dOutValue = key.dOutValue;
    if (index + 1 < m_vecKeys.size()) {
        tangents.dInTime = m_vecKeys[index + 1].dInTime;
        tangents.dInValue = m_vecKeys[index + 1].dInValue;
    }
    return tangents;
}

// Changes a key that exists and adds none. The value is fitted first, and a notice goes out only
// if the fitted value differs from the stored one.
template <typename T> void NumericParameter<T>::setKeyValue(double value, float time)
{
    int index = -1;
    {
        QMutexLocker lock(&mtxMurnState());
        for (size_t i = 0; i < m_vecKeys.size(); ++i) {
            if (m_vecKeys[i].fTime == time) {
                const T fitted = tFitted(value);
                if (m_vecKeys[i].value != fitted) {
                    m_vecKeys[i].value = fitted;
                    index = int(i);
                }
                break;
            }
        }
    }
    if (index >= 0)
        vNotify(Vosk::Change::KEY_VALUE_CHANGED, index);
}

// Moves a key in time and value and returns its new index, or -1 with nothing changed if a number
// is not finite, no key stands at the old time, or another stands at the new one. Kind and
// tangents travel with the key.
template <typename T> int NumericParameter<T>::moveKey(double value, float oldTime, float newTime)
{
    if (!std::isfinite(newTime) || !std::isfinite(value))
        return -1;
    int from = -1;
    int to = -1;
    bool valueChanged = false;
    {
        QMutexLocker lock(&mtxMurnState());
        auto at = [this](float time) {
            for (size_t i = 0; i < m_vecKeys.size(); ++i) {
                if (m_vecKeys[i].fTime == time)
                    return int(i);
            }
            return -1;
        };
        from = at(oldTime);
        if (from < 0 || (newTime != oldTime && at(newTime) >= 0))
            return -1;
        Key key = m_vecKeys[size_t(from)];
        const T fitted = tFitted(value);
        valueChanged = key.value != fitted;
        key.value = fitted;
        key.fTime = newTime;
        // Taken out before the new place is searched, so the index is right for the final list. Of
        // keys at 0, 5, 10, moving 0 to 7 leaves 5, 10; the search gives 1, and the key goes from
        // index 0 to 1.
        m_vecKeys.erase(m_vecKeys.begin() + from);
        auto it = std::lower_bound(
            m_vecKeys.begin(), m_vecKeys.end(), newTime, [](const Key& k, float t) { return k.fTime < t; });
        to = int(it - m_vecKeys.begin());
        m_vecKeys.insert(it, key);
    }
    // One notice at most, the furthest-reaching that applies: a value changed along with the time
    // is not told separately, so observers should read the key again.
    if (to != from)
        vNotify(Vosk::Change::KEY_MOVED_PAST_OTHERS, to, {from, to});
    else if (newTime != oldTime)
        vNotify(Vosk::Change::KEY_TIME_CHANGED, to);
    else if (valueChanged)
        vNotify(Vosk::Change::KEY_VALUE_CHANGED, to);
    return to;
}

// Unlike the other command functions this moves the key at once, so both states are known when the
// step is recorded and are kept by value. A refused move adds no step.
template <typename T>
void NumericParameter<T>::moveKeyInCommand(double value, float oldTime, float newTime, Vosk::CompositeCommand& command)
{
    const State before = stateNow();
    if (moveKey(value, oldTime, newTime) < 0)
        return;
    const State after = stateNow();
    auto alive = [this] {
        QMutexLocker lock(&mtxMurnState());
        return setMurnLiveParameters().count(this) != 0;
    };
    // Made already: doing the step again (redo) brings back the moved state.
    command.vAddStep(
        [this, after, alive] {
            if (alive())
                vRestore(after);
        },
        [this, before, alive] {
            if (alive())
                vRestore(before);
        });
}

template <typename T> void NumericParameter<T>::vSetValueAt(double value, float time, Vosk::CompositeCommand& command)
{
    vAddCommandStep(command, [this, value, time] { setValueAt(tFitted(value), time); });
}

// Adds a key on the present curve. The work waits until the step runs, so it sees what earlier
// steps of the same command did to the curve. A time that already has a key is left alone.
template <typename T> void NumericParameter<T>::addKey(float time, Vosk::CompositeCommand& command)
{
    vAddCommandStep(command, [this, time] {
        State state = stateNow();
        auto it = std::lower_bound(
            state.keys.begin(), state.keys.end(), time, [](const Key& k, float t) { return k.fTime < t; });
        if (it != state.keys.end() && it->fTime == time)
            return;
        // The value comes from the curve itself: between linear keys (0, 0) and (10, 5), a float
        // key at 4 gets 2 and the line keeps its course.
        Key key {time, valueAt(time), bMurnSteppedByDefault<T>() ? Interpolation::Constant : Interpolation::Linear};
        // A key added inside a span keeps the span's kind on both sides of it; in a Bezier
        // span it takes the direction of its neighbours, and their tangents shrink to fit.
        if (it != state.keys.begin() && it != state.keys.end()) {
            Key& left = *(it - 1);
            Key& right = *it;
            key.eInterpolation = left.eInterpolation;
            if (left.eInterpolation == Interpolation::Bezier) {
                const double leftSpan = double(time) - double(left.fTime);
                const double rightSpan = double(right.fTime) - double(time);
                // With neighbours (0, 0) and (9, 6) and a key at 3 the slope is 6 / 9, the
                // in-tangent is -1 in time and the out-tangent 2, a third of each side.
                const double slope = (double(right.value) - double(left.value)) / (leftSpan + rightSpan);
                key.dInTime = -leftSpan / 3.0;
                key.dInValue = slope * key.dInTime;
                key.dOutTime = rightSpan / 3.0;
                key.dOutValue = slope * key.dOutTime;
                // A handle may not reach past the new key. One 4 long before a key 3 away shrinks
                // to 3, and its value is scaled by 3 / 4 so that its direction stays.
                if (left.dOutTime > leftSpan) {
                    left.dOutValue *= leftSpan / left.dOutTime;
                    left.dOutTime = leftSpan;
                }
                if (-right.dInTime > rightSpan) {
                    right.dInValue *= rightSpan / -right.dInTime;
                    right.dInTime = -rightSpan;
                }
            }
        }
        // Inserted only now, because the insertion may move the keys in memory and leave the left
        // and right references invalid.
        state.keys.insert(it, key);
        vRestore(state);
    });
}

template <typename T> void NumericParameter<T>::removeKey(float time, Vosk::CompositeCommand& command)
{
    vAddCommandStep(command, [this, time] { removeKeyAt(time); });
}

template <typename T>
void NumericParameter<T>::vSetInterpolationAt(int kind, float keyTime, Vosk::CompositeCommand& command)
{
    // An unknown kind adds no step, so the cast below yields a named value. The test counts on
    // Constant being the lowest kind and Bezier the highest.
    if (kind < int(Interpolation::Constant) || kind > int(Interpolation::Bezier))
        return;
    vAddCommandStep(command, [this, kind, keyTime] { setInterpolationAt(Interpolation(kind), keyTime); });
}

// Writes the span that begins at the key, as keyTangents reads it: this key's kind and
// out-tangent, and the next key's in-tangent. Numbers that are not finite add no step at all.
template <typename T>
void NumericParameter<T>::setKeyTangents(
    const KeyTangents& tangents, unsigned int index, Vosk::CompositeCommand& command)
{
    if (!std::isfinite(tangents.dOutTime) || !std::isfinite(tangents.dOutValue) || !std::isfinite(tangents.dInTime)
        || !std::isfinite(tangents.dInValue))
        return;
    vAddCommandStep(command, [this, tangents, index] {
        State state = stateNow();
        // The index is resolved when the step runs; if the keys have become fewer by then, nothing
        // happens.
        if (index >= state.keys.size())
            return;
        Key& key = state.keys[index];
        // A kind outside the known range leaves the key's interpolation as it is, while the
        // tangents are still written.
        if (tangents.iKind >= int(Interpolation::Constant) && tangents.iKind <= int(Interpolation::Bezier))
            key.eInterpolation = Interpolation(tangents.iKind);
        // An out-tangent never points back in time, an in-tangent never forwards.
        key.dOutTime = std::max(0.0, tangents.dOutTime);
        key.dOutValue = tangents.dOutValue;
        if (index + 1 < state.keys.size()) {
            state.keys[index + 1].dInTime = std::min(0.0, tangents.dInTime);
            state.keys[index + 1].dInValue = tangents.dInValue;
        }
        vRestore(state);
    });
}

template <typename T> void NumericParameter<T>::setExtrapolationBefore(int kind, Vosk::CompositeCommand& command)
{
    if (kind != int(Extrapolation::Constant) && kind != int(Extrapolation::Linear))
        return;
    // The other end is read when the step runs, so a change made to it earlier in the same command
    // is kept.
    vAddCommandStep(command, [this, kind] { setExtrapolation(Extrapolation(kind), extrapolationAfterKind()); });
}

template <typename T> void NumericParameter<T>::setExtrapolationAfter(int kind, Vosk::CompositeCommand& command)
{
    if (kind != int(Extrapolation::Constant) && kind != int(Extrapolation::Linear))
        return;
    vAddCommandStep(command, [this, kind] { setExtrapolation(extrapolationBeforeKind(), Extrapolation(kind)); });
}

// The member functions are defined in this source file, so other files can link only against the
// types instantiated here. A further type needs a line here and a branch in eGetValueType, which
// otherwise reports Double.
template class NumericParameter<bool>;
template class NumericParameter<unsigned char>;
template class NumericParameter<int>;
template class NumericParameter<unsigned int>;
template class NumericParameter<float>;
template class NumericParameter<double>;

ParameterSet::ParameterSet(const QString& name)
    : m_qstrName(name)
{
    QMutexLocker lock(&mtxMurnState());
    setMurnLiveSets().insert(this);
}

// Announces the removal while the set is still registered and holds its parameters, then cuts its
// links, and destroys the parameters last.
ParameterSet::~ParameterSet()
{
    vNotify(Vosk::Change::REMOVED);
    {
        QMutexLocker lock(&mtxMurnState());
        m_vecObservers.clear();
        if (m_pParent)
            vRemoveSubsetOf(m_pParent, this);
        // Subsets are not owned: they live on without a parent. Without this their pointer would
        // lead to a destroyed set.
        for (ParameterSet* subset : m_vecSubsets)
            subset->m_pParent = nullptr;
        m_vecSubsets.clear();
        setMurnLiveSets().erase(this);
    }
    // Runs without the lock, since the removal notices call handlers. Each parameter is announced
    // while still in the list and destroyed just after, from the last to the first.
    while (!m_vecParameters.empty()) {
        m_vecParameters.back()->vAnnounceRemoval();
        m_vecParameters.pop_back();
    }
}

// Cuts the link on both sides. The caller holds the lock and has made sure that the parent is not
// null.
void ParameterSet::vRemoveSubsetOf(ParameterSet* parent, ParameterSet* subset)
{
    std::vector<ParameterSet*>& list = parent->m_vecSubsets;
    list.erase(std::remove(list.begin(), list.end(), subset), list.end());
    subset->m_pParent = nullptr;
}

QString ParameterSet::qstrGetName() const
{
    QMutexLocker lock(&mtxMurnState());
    return m_qstrName;
}

void ParameterSet::vSetName(const QString& name)
{
    {
        QMutexLocker lock(&mtxMurnState());
        if (m_qstrName == name)
            return;
        m_qstrName = name;
    }
    vNotify(Vosk::Change::NAME_CHANGED);
}

bool ParameterSet::getHidden() const
{
    QMutexLocker lock(&mtxMurnState());
    return m_bHidden;
}

void ParameterSet::setHidden(bool hidden)
{
    QMutexLocker lock(&mtxMurnState());
    m_bHidden = hidden;
}

void ParameterSet::vAddSubset(ParameterSet* subset)
{
    QMutexLocker lock(&mtxMurnState());
    // Walks up from this set to the root, so a set cannot be put below itself: if A contains B,
    // adding A to B does nothing. The other functions can thus rely on parent chains that end.
    for (ParameterSet* above = this; above; above = above->m_pParent) {
        if (above == subset)
            return;
    }
    if (!subset || subset->m_pParent == this)
        return;
    // A set has one parent at most, so it leaves the former one before it is entered here.
    if (subset->m_pParent)
        vRemoveSubsetOf(subset->m_pParent, subset);
    m_vecSubsets.push_back(subset);
    subset->m_pParent = this;
}

void ParameterSet::vRemoveSubset(ParameterSet* subset)
{
    QMutexLocker lock(&mtxMurnState());
    if (subset && subset->m_pParent == this)
        vRemoveSubsetOf(this, subset);
}

std::vector<ParameterSet*> ParameterSet::vecGetSubsets() const
{
    QMutexLocker lock(&mtxMurnState());
    return m_vecSubsets;
}

ParameterSet* ParameterSet::pGetParent() const
{
    QMutexLocker lock(&mtxMurnState());
    return m_pParent;
}

// As for parameters, one handler per observer: attaching again replaces the earlier handler.
void ParameterSet::AttachObserver(QObject* observer, std::function<void(Vosk::Change&)> handler)
{
    if (!observer || !handler)
        return;
    QMutexLocker lock(&mtxMurnState());
    for (Observer& entry : m_vecObservers) {
        if (entry.pObject == observer) {
            entry.handler = std::move(handler);
            return;
        }
    }
    m_vecObservers.push_back({observer, std::move(handler)});
}

void ParameterSet::DetachObserver(QObject* observer)
{
    QMutexLocker lock(&mtxMurnState());
    m_vecObservers.erase(
        std::remove_if(m_vecObservers.begin(), m_vecObservers.end(),
            [observer](const Observer& entry) { return entry.pObject.isNull() || entry.pObject == observer; }),
        m_vecObservers.end());
}

void ParameterSet::DetachObserverIfAlive(ParameterSet* set, QObject* observer)
{
    QMutexLocker lock(&mtxMurnState());
    if (set && setMurnLiveSets().count(set) != 0)
        set->DetachObserver(observer);
}

bool ParameterSet::bIsObservedBy(const QObject* observer) const
{
    QMutexLocker lock(&mtxMurnState());
    return std::any_of(m_vecObservers.begin(), m_vecObservers.end(),
        [observer](const Observer& entry) { return observer && entry.pObject == observer; });
}

// Works like the parameters' vNotify, with a copied list and queued calls for other threads, but
// carries no index and does not add to the change count.
void ParameterSet::vNotify(int type)
{
    std::vector<Observer> observers;
    {
        QMutexLocker lock(&mtxMurnState());
        observers = m_vecObservers;
    }
    const Vosk::Change change(this, type);
    for (Observer& entry : observers) {
        QObject* object = entry.pObject.data();
        if (!object || !bIsObservedBy(object))
            continue;
        if (object->thread() == QThread::currentThread()) {
            Vosk::Change copy = change;
            entry.handler(copy);
            continue;
        }
        // As for parameters: on the observer's thread, and a rename of a set gone by then is stale.
        std::function<void(Vosk::Change&)> handler = entry.handler;
        QMetaObject::invokeMethod(
            object,
            [handler, change]() {
                if (change.getType() != Vosk::Change::REMOVED) {
                    QMutexLocker lock(&mtxMurnState());
                    if (setMurnLiveSets().count(static_cast<const ParameterSet*>(change.getSubject())) == 0)
                        return;
                }
                Vosk::Change copy = change;
                handler(copy);
            },
            Qt::QueuedConnection);
    }
}

StringParameter* ParameterSet::pAddString(const QString& name, const QString& staticValue)
{
    auto parameter = std::make_unique<StringParameter>(name, staticValue);
    // The plain pointer is taken before the ownership moves into the set, which leaves the unique
    // pointer empty.
    StringParameter* added = parameter.get();
    vAdopt(std::move(parameter));
    return added;
}

// Names are unique in a set because vAdopt replaces, so the first match is the one. The list is
// not under mtxMurnState(); callers keep additions and removals away during the search, as
// pLpParameter does with the registry lock.
ParameterWithoutType* ParameterSet::pFind(const QString& name) const
{
    for (const auto& parameter : m_vecParameters) {
        if (parameter->qstrGetName() == name)
            return parameter.get();
    }
    return nullptr;
}

std::vector<ParameterWithoutType*> ParameterSet::vecGetParameters() const
{
    std::vector<ParameterWithoutType*> parameters;
    for (const auto& parameter : m_vecParameters)
        parameters.push_back(parameter.get());
    return parameters;
}

bool ParameterSet::bRemove(const QString& name)
{
    for (auto it = m_vecParameters.begin(); it != m_vecParameters.end(); ++it) {
        if ((*it)->qstrGetName() == name) {
            std::unique_ptr<ParameterWithoutType> removed = std::move(*it);
            // Out of the list before it is announced, so a handler looking the name up no longer
            // finds it. The parameter is destroyed when this block ends.
            m_vecParameters.erase(it);
            removed->vAnnounceRemoval();
            return true;
        }
    }
    return false;
}

// A parameter of the same name is removed and destroyed first, so pointers to the old one must not
// be used after an add.
void ParameterSet::vAdopt(std::unique_ptr<ParameterWithoutType> parameter)
{
    bRemove(parameter->qstrGetName());
    m_vecParameters.push_back(std::move(parameter));
}

StringParameter::StringParameter(const QString& name, const QString& staticValue)
    : ParameterWithoutType(name)
    , m_qstrValue(staticValue)
{
}

ValueType StringParameter::eGetValueType() const
{
    return ValueType::String;
}

QString StringParameter::valueAt(float) const
{
    QMutexLocker lock(&mtxMurnState());
    return m_qstrValue;
}

QString StringParameter::staticValue() const
{
    return valueAt(0.0f);
}

// A string has one value for all times, so the time is ignored and the static value is written.
void StringParameter::setValueAt(const QString& value, float, Vosk::CompositeCommand* command)
{
    setStaticValue(value, command);
}

void StringParameter::setStaticValue(const QString& value, Vosk::CompositeCommand* command)
{
    if (!command) {
        vWrite(value);
        return;
    }
    // Filled when the step runs and shared by both functions, so undo returns the text the step
    // actually found.
    auto before = std::make_shared<QString>();
    auto alive = [this] {
        QMutexLocker lock(&mtxMurnState());
        return setMurnLiveParameters().count(this) != 0;
    };
    command->vAddStep(
        [this, before, alive, value] {
            if (!alive())
                return;
            *before = staticValue();
            vWrite(value);
        },
        [this, before, alive] {
            if (alive())
                vWrite(*before);
        });
}

// Writing the same text again sends no notice, unlike the numeric setStaticValue.
void StringParameter::vWrite(const QString& value)
{
    {
        QMutexLocker lock(&mtxMurnState());
        if (m_qstrValue == value)
            return;
        m_qstrValue = value;
    }
    vNotify(Vosk::Change::STATIC_VALUE_CHANGED);
}

unsigned int StringParameter::uiGetKeyCount() const
{
    return 0;
}

float StringParameter::fGetKeyTime(unsigned int) const
{
    return -1.0f;
}

bool StringParameter::bHasKeyAt(float) const
{
    return false;
}

void StringParameter::vGetNearestKeyIndex(float, int& index) const
{
    index = -1;
}

// Nothing to do, as a string parameter has no keys.
void StringParameter::vClearKeys()
{
}

} // namespace Murn

namespace standin::testing {

// Tests compare this number before and after an action. It covers parameters alone, without their
// removal notices and without the notices of sets.
unsigned long long uiGetParameterChangeCount()
{
    return g_uiMurnChangeCount.load();
}

} // namespace standin::testing
