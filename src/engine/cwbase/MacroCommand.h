// One user action's changes gathered into one undo step: every engine call of the action
// adds its change to the macro, and vLogCommand commits the macro to the project's history.
#pragma once

#include "../Vosk.h"

#include <QString>

class CW_MacroCommand : public Vosk::CompositeCommand {
public:
    explicit CW_MacroCommand(const QString& name = QString())
        : m_qstrName(name)
    {
    }
    // The name the undo step is shown and logged with.
    const QString& qstrGetName() const { return m_qstrName; }
    // True while no change has joined it.
    bool bEmpty() const { return bIsEmpty(); }

private:
    QString m_qstrName;
};
