#include "widgets/EnableChangesSettled.h"

#include <QCoreApplication>
#include <QEvent>

EnableChangesSettled::EnableChangesSettled(QWidget* window)
    : m_pWindow(window)
{
    m_bWatching = window && QCoreApplication::instance();
    if (m_bWatching) {
        m_pFocus = window->focusWidget();
        QCoreApplication::instance()->installEventFilter(this);
    }
}

EnableChangesSettled::~EnableChangesSettled()
{
    if (!m_bWatching)
        return;
    QCoreApplication::instance()->removeEventFilter(this);
    for (const auto& [widget, before] : m_vecChanged) {
        if (!widget)
            continue;
        if (widget->isEnabled() != before) {
            QEvent change(QEvent::EnabledChange);
            QCoreApplication::sendEvent(widget, &change);
        } else if (m_setPainted.contains(widget)) {
            // Drawn meanwhile in the passing state: the screen is put back to the lasting one.
            widget->update();
        }
    }
    // The focus moved on only because its widget was off for a moment: it comes back, so that
    // the keys go on where the user sent them.
    if (m_pFocus && m_setSeen.contains(m_pFocus) && m_pFocus->isEnabled() && m_pFocus->isVisible()
        && m_pWindow->focusWidget() != m_pFocus)
        m_pFocus->setFocus(Qt::OtherFocusReason);
}

bool EnableChangesSettled::eventFilter(QObject* watched, QEvent* event)
{
    // A widget may be drawn between its state's change and the change's event (a focus
    // handed on as it is disabled), so every drawing is noted.
    if (event->type() == QEvent::Paint)
        m_setPainted.insert(watched);

    if (event->type() != QEvent::EnabledChange || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != m_pWindow)
        return false;
    // Sent once the state has changed: the state before is the other one.
    if (!m_setSeen.contains(widget)) {
        m_setSeen.insert(widget);
        m_vecChanged.emplace_back(widget, !widget->isEnabled());
    }
    return true;
}
