// The switch boxes of the removal pages: a click on one writes its own switch of the current
// layer's parameters, and nothing else.
#pragma once

#include "Murn.h"
#include "cwbase.h"
#include "velmor/history.h"

#include <QAbstractButton>
#include <QTest>
#include <map>

// Clicks the page's box and checks that, at the frame, exactly its switch flipped, as the box
// shows, that the page follows at once (the control the switch governs, where named, is
// enabled with it), and that one undo step puts the switch back. Empty when so, else what
// differed.
inline QString qstrClickSwitchBox(QWidget* page, CW_Instance project, const QString& box,
    const std::map<QString, Murn::NumericParameter<bool>*>& switches, float frame, const QString& governed = {})
{
    auto* button = page->findChild<QAbstractButton*>(box);
    if (!button || !button->isEnabled() || !switches.count(box))
        return box + QStringLiteral(" is not there to click");
    std::map<QString, bool> expected;
    for (const auto& [name, parameter] : switches)
        expected[name] = parameter->valueAt(frame);
    expected[box] = !expected[box];
    // On the indicator: the box is wider than its label.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    if (button->isChecked() != expected[box])
        return box + QStringLiteral(" shows the old state");
    for (const auto& [name, parameter] : switches)
        if (parameter->valueAt(frame) != expected[name])
            return name + QStringLiteral(" is %1 after a click on ").arg(!expected[name]) + box;
    const QWidget* control = governed.isEmpty() ? nullptr : page->findChild<QWidget*>(governed);
    if (!governed.isEmpty() && (!control || control->isEnabled() != expected[box]))
        return governed + QStringLiteral(" does not follow ") + box;
    bool reRender = false;
    if (!bUndo(project, reRender) || switches.at(box)->valueAt(frame) == expected[box])
        return QStringLiteral("one undo step does not put ") + box + QStringLiteral(" back");
    return {};
}
