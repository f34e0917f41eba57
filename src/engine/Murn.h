// The parameter library: parameter sets and parameters that observers watch.
#pragma once

#include "Vosk.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace Murn {

// The value type a parameter holds.
enum class ValueType { Bool, UnsignedChar, Int, UnsignedInt, Float, Double, String };

// A parameter seen without its value type: name, observers and keys. Times are frames
// as floats.
class ParameterWithoutType {
public:
    explicit ParameterWithoutType(const QString& name);
    // Observers still attached receive the removal notice first.
    virtual ~ParameterWithoutType();
    ParameterWithoutType(const ParameterWithoutType&) = delete;
    ParameterWithoutType& operator=(const ParameterWithoutType&) = delete;

    const QString& qstrGetName() const { return m_qstrName; }
    virtual ValueType eGetValueType() const = 0;

    // The handler runs after every change, on the observer's own thread; an observer that
    // is destroyed is forgotten. Attaching an observer again replaces its handler.
    void AttachObserver(QObject* observer, std::function<void(Vosk::Change&)> handler);
    template <typename O> void AttachObserver(O* observer, void (O::*slot)(Vosk::Change&))
    {
        AttachObserver(observer, [observer, slot](Vosk::Change& change) { (observer->*slot)(change); });
    }
    void DetachObserver(QObject* observer);
    // Detaches the observer unless the parameter is gone already: safe with a parameter that
    // another thread removed while its removal notice is still on its way.
    static void DetachObserverIfAlive(ParameterWithoutType* parameter, QObject* observer);
    bool bIsObservedBy(const QObject* observer) const;

    // Sends the removal notice (once); the owner calls it before the parameter goes.
    void vAnnounceRemoval();

    bool isAnimated() const { return uiGetKeyCount() > 0; }
    // Whether the value changes with time; a curve that does not is drawn as one line.
    virtual bool variesOverTime() const { return isAnimated(); }
    // Puts a finished command into the undo history of the project that holds the parameter,
    // made at time (its frame becomes current again on undo). The command is not done here.
    // False when no open project holds the parameter or the command is empty.
    bool registerCompositeCommand(Vosk::CompositeCommand& command, float time);
    virtual unsigned int uiGetKeyCount() const = 0;
    // -1 for an index out of range.
    virtual float fGetKeyTime(unsigned int index) const = 0;
    virtual bool bHasKeyAt(float time) const = 0;
    // The key nearest to time (the earlier one on a tie); -1 without keys.
    virtual void vGetNearestKeyIndex(float time, int& index) const = 0;
    virtual void vClearKeys() = 0;

protected:
    void vNotify(int type, int affectedIndex = -1, std::vector<int> affectedIndices = {});
    bool bHasObservers() const;

private:
    struct Observer {
        QPointer<QObject> pObject;
        std::function<void(Vosk::Change&)> handler;
    };
    QString m_qstrName;
    std::vector<Observer> m_vecObservers;
    bool m_bRemovalAnnounced = false;
};

// Interpolation of the span that starts at a key: constant holds the key's value up to the
// next key, linear runs straight to it, Bezier follows the two keys' tangents.
enum class Interpolation { Constant = 1, Linear = 2, Bezier = 3 };
// How a curve goes on before its first key and after its last: constant holds the key's
// value, linear continues the direction of the span next to it.
enum class Extrapolation { Constant = 1, Linear = 2 };

// The tangents of the span that starts at a key: its interpolation, the key's out-tangent
// and the next key's in-tangent, each an offset (time, value) from its key.
struct KeyTangents {
    int iKind = int(Interpolation::Linear);
    double dOutTime = 0.0;
    double dOutValue = 0.0;
    double dInTime = 0.0;
    double dInValue = 0.0;
};

// A parameter whose values are numbers, read and written as doubles. Key indices are in time
// order. The writes that take a command are steps of it: nothing changes until the command
// is done, and undoing it restores what was there.
class NumericParameterWithoutType : public ParameterWithoutType {
public:
    using ParameterWithoutType::ParameterWithoutType;
    // The curve's value at any time, as drawn: interpolated between keys, extrapolated
    // beyond them, within the limits.
    virtual double dGetValueAt(float time) const = 0;
    virtual double dGetKeyValue(unsigned int index) const = 0;
    virtual double dGetLowerLimit() const = 0;
    virtual double dGetUpperLimit() const = 0;
    // Whole numbers only (every type but float and double).
    virtual bool isInteger() const = 0;

    // The interpolation (an Interpolation as int) of the span that starts at the key with that
    // index, or at that key time; the default kind when there is no such key.
    virtual int interpolationOfKey(unsigned int index) const = 0;
    virtual int iInterpolationAt(float keyTime) const = 0;
    // Extrapolation kinds, as int.
    virtual int extrapolationBefore() const = 0;
    virtual int extrapolationAfter() const = 0;
    virtual KeyTangents keyTangents(unsigned int index) const = 0;

    // At once, without a command. setKeyValue changes the key at time (nothing when there
    // is none); moveKey moves the key at oldTime to newTime with the value and returns its
    // new index, or -1 when there is no key at oldTime or another key at newTime.
    virtual void setKeyValue(double value, float time) = 0;
    virtual int moveKey(double value, float oldTime, float newTime) = 0;
    // The same move, made at once and kept in the command, so that registering the command
    // without doing it makes the move undoable.
    virtual void moveKeyInCommand(double value, float oldTime, float newTime, Vosk::CompositeCommand& command) = 0;

    // Steps of the command. vSetValueAt adds a key when there is none at time; addKey adds
    // one with the curve's value there (nothing when one is there).
    virtual void vSetValueAt(double value, float time, Vosk::CompositeCommand& command) = 0;
    virtual void addKey(float time, Vosk::CompositeCommand& command) = 0;
    virtual void removeKey(float time, Vosk::CompositeCommand& command) = 0;
    virtual void vSetInterpolationAt(int kind, float keyTime, Vosk::CompositeCommand& command) = 0;
    // The kind and both tangents of the span that starts at the key with that index.
    virtual void setKeyTangents(const KeyTangents& tangents, unsigned int index, Vosk::CompositeCommand& command) = 0;
    virtual void setExtrapolationBefore(int kind, Vosk::CompositeCommand& command) = 0;
    virtual void setExtrapolationAfter(int kind, Vosk::CompositeCommand& command) = 0;
};

// A numeric parameter of one value type: a static value used while it has no keys, and
// keys at times, interpolated between them and held before the first and after the last.
// Values are kept within the parameter's limits. Instances exist for bool, unsigned char,
// int, unsigned int, float and double.
template <typename T> class NumericParameter : public NumericParameterWithoutType {
public:
    NumericParameter(const QString& name, T staticValue, T lowerLimit, T upperLimit);
    ~NumericParameter() override;

    ValueType eGetValueType() const override;
    T valueAt(float time) const;
    T staticValue() const;
    void setStaticValue(T value);
    // Changes the key at time, or adds one there.
    void setValueAt(T value, float time);
    // The same as steps of a command: nothing changes until the command is done, and
    // undoing it restores the values and keys as they were. A null command writes at once.
    void setStaticValue(T value, Vosk::CompositeCommand* command);
    void setValueAt(T value, float time, Vosk::CompositeCommand* command);
    void removeKeyAt(float time, Vosk::CompositeCommand* command);
    // Every key removed, as a step of the command (at once without one).
    void vClearKeys(Vosk::CompositeCommand* command);
    // False when there is no key at time.
    bool removeKeyAt(float time);
    T keyValue(unsigned int index) const;
    Interpolation interpolationAt(float keyTime) const;
    void setInterpolationAt(Interpolation kind, float keyTime);
    T lowerLimit() const;
    T upperLimit() const;
    // Sets the tangents of the key at keyTime at once (nothing when there is none).
    void setKeyTangentsAt(float keyTime, double inTime, double inValue, double outTime, double outValue);
    Extrapolation extrapolationBeforeKind() const;
    Extrapolation extrapolationAfterKind() const;
    void setExtrapolation(Extrapolation before, Extrapolation after);

    unsigned int uiGetKeyCount() const override;
    float fGetKeyTime(unsigned int index) const override;
    bool bHasKeyAt(float time) const override;
    void vGetNearestKeyIndex(float time, int& index) const override;
    void vClearKeys() override;
    double dGetValueAt(float time) const override;
    double dGetKeyValue(unsigned int index) const override;
    double dGetLowerLimit() const override;
    double dGetUpperLimit() const override;
    bool isInteger() const override;
    int interpolationOfKey(unsigned int index) const override;
    int iInterpolationAt(float keyTime) const override;
    int extrapolationBefore() const override;
    int extrapolationAfter() const override;
    KeyTangents keyTangents(unsigned int index) const override;
    void setKeyValue(double value, float time) override;
    int moveKey(double value, float oldTime, float newTime) override;
    void moveKeyInCommand(double value, float oldTime, float newTime, Vosk::CompositeCommand& command) override;
    void vSetValueAt(double value, float time, Vosk::CompositeCommand& command) override;
    void addKey(float time, Vosk::CompositeCommand& command) override;
    void removeKey(float time, Vosk::CompositeCommand& command) override;
    void vSetInterpolationAt(int kind, float keyTime, Vosk::CompositeCommand& command) override;
    void setKeyTangents(const KeyTangents& tangents, unsigned int index, Vosk::CompositeCommand& command) override;
    void setExtrapolationBefore(int kind, Vosk::CompositeCommand& command) override;
    void setExtrapolationAfter(int kind, Vosk::CompositeCommand& command) override;

    // A key: its time and value, the interpolation of the span it starts, and its in- and
    // out-tangents (offsets in time and value, used by Bezier spans).
    struct Key {
        float fTime;
        T value;
        Interpolation eInterpolation;
        double dInTime = 0.0;
        double dInValue = 0.0;
        double dOutTime = 0.0;
        double dOutValue = 0.0;
    };
    // Keys in time order.
    std::vector<Key> vecGetKeys() const;
    // Puts these keys (strictly in time order, which the caller checks) and extrapolations in
    // place of the parameter's in one pass, as a reader filling a parameter does: values within
    // the limits, in-tangents pointing back and out-tangents forward, tangents kept as given.
    // Observers, if there are any, hear each key go and each key come.
    void vReplaceKeys(std::vector<Key> keys, Extrapolation before, Extrapolation after);

private:
    struct State {
        T staticValue {};
        std::vector<Key> keys;
        Extrapolation before = Extrapolation::Constant;
        Extrapolation after = Extrapolation::Constant;
    };
    State stateNow() const;
    void vAddCommandStep(Vosk::CompositeCommand& command, std::function<void()> write);
    // Brings the parameter to the state one change at a time, each told to the observers.
    void vRestore(const State& state);
    double dValueBetweenKeys(const Key& left, const Key& right, float time) const;
    double dExtrapolated(float time) const;
    T tFitted(double value) const;
    T m_staticValue;
    T m_lowerLimit;
    T m_upperLimit;
    std::vector<Key> m_vecKeys;
    Extrapolation m_eBefore = Extrapolation::Constant;
    Extrapolation m_eAfter = Extrapolation::Constant;
};

// A parameter holding text: one value at every time, never keyed (notes that read the same
// at every frame). The write that takes a command is a step of it, as with the numeric ones.
class StringParameter : public ParameterWithoutType {
public:
    StringParameter(const QString& name, const QString& staticValue);

    ValueType eGetValueType() const override;
    QString valueAt(float time) const;
    QString staticValue() const;
    // The time is taken and ignored: the one value changes. A null command writes at once.
    void setValueAt(const QString& value, float time, Vosk::CompositeCommand* command);
    void setStaticValue(const QString& value, Vosk::CompositeCommand* command = nullptr);

    unsigned int uiGetKeyCount() const override;
    float fGetKeyTime(unsigned int index) const override;
    bool bHasKeyAt(float time) const override;
    void vGetNearestKeyIndex(float time, int& index) const override;
    void vClearKeys() override;

private:
    void vWrite(const QString& value);
    QString m_qstrValue;
};

// A named collection of parameters that owns them. Removing a parameter, or destroying the
// set, sends each parameter's removal notice before it goes. Sets nest without owning each
// other (a layer's sets under the project's root): a subset that goes leaves its parent's
// list, and a parent that goes lets its subsets go. Observers hear of a new name
// (Vosk::Change::NAME_CHANGED) and of the set's removal.
class ParameterSet {
public:
    explicit ParameterSet(const QString& name);
    virtual ~ParameterSet();
    ParameterSet(const ParameterSet&) = delete;
    ParameterSet& operator=(const ParameterSet&) = delete;

    QString qstrGetName() const;
    void vSetName(const QString& name);
    // A hidden set is for the program's own use: no editor lists it.
    bool getHidden() const;
    void setHidden(bool hidden);
    // Appends the subset (taken from any earlier parent); nothing for itself or an ancestor.
    void vAddSubset(ParameterSet* subset);
    void vRemoveSubset(ParameterSet* subset);
    std::vector<ParameterSet*> vecGetSubsets() const;
    ParameterSet* pGetParent() const;

    void AttachObserver(QObject* observer, std::function<void(Vosk::Change&)> handler);
    template <typename O> void AttachObserver(O* observer, void (O::*slot)(Vosk::Change&))
    {
        AttachObserver(observer, [observer, slot](Vosk::Change& change) { (observer->*slot)(change); });
    }
    void DetachObserver(QObject* observer);
    static void DetachObserverIfAlive(ParameterSet* set, QObject* observer);
    bool bIsObservedBy(const QObject* observer) const;
    // Adds a parameter; a parameter of the same name is replaced (and removed first).
    template <typename T>
    NumericParameter<T>* pAddNumeric(const QString& name, T staticValue, T lowerLimit, T upperLimit);
    StringParameter* pAddString(const QString& name, const QString& staticValue);
    ParameterWithoutType* pFind(const QString& name) const;
    std::vector<ParameterWithoutType*> vecGetParameters() const;
    bool bRemove(const QString& name);

private:
    struct Observer {
        QPointer<QObject> pObject;
        std::function<void(Vosk::Change&)> handler;
    };
    void vAdopt(std::unique_ptr<ParameterWithoutType> parameter);
    void vNotify(int type);
    static void vRemoveSubsetOf(ParameterSet* parent, ParameterSet* subset);
    QString m_qstrName;
    std::vector<std::unique_ptr<ParameterWithoutType>> m_vecParameters;
    bool m_bHidden = false;
    ParameterSet* m_pParent = nullptr;
    std::vector<ParameterSet*> m_vecSubsets;
    std::vector<Observer> m_vecObservers;
};

template <typename T>
NumericParameter<T>* ParameterSet::pAddNumeric(const QString& name, T staticValue, T lowerLimit, T upperLimit)
{
    auto parameter = std::make_unique<NumericParameter<T>>(name, staticValue, lowerLimit, upperLimit);
    NumericParameter<T>* added = parameter.get();
    vAdopt(std::move(parameter));
    return added;
}

} // namespace Murn
