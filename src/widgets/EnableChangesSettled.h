// Enabled states changed and changed back within one refresh of a window (a panel that
// disables all its controls, then enables those that apply) leave those widgets as they were
// on screen: while one of these lives, the window's widgets' enabled-change events are held,
// and when it goes, only the widgets whose state differs from before get theirs (and with it
// their repaint); one drawn meanwhile in the passing state is drawn again. Other windows (a
// dialog opened meanwhile) are left alone. A nested one's changes go on to the one around it,
// which holds them in turn. The window's focused control, switched off and on again, keeps
// the keyboard focus that switching it off handed on to the next control.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <utility>
#include <vector>

class EnableChangesSettled : public QObject {
public:
    explicit EnableChangesSettled(QWidget* window);
    ~EnableChangesSettled() override;
    EnableChangesSettled(const EnableChangesSettled&) = delete;
    EnableChangesSettled& operator=(const EnableChangesSettled&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_pWindow = nullptr;
    bool m_bWatching = false;
    // Each widget whose state changed, with its state before the first change.
    std::vector<std::pair<QPointer<QWidget>, bool>> m_vecChanged;
    QSet<const QObject*> m_setSeen;
    // The widgets drawn while it lives.
    QSet<const QObject*> m_setPainted;
    // The window's focused widget when it began.
    QPointer<QWidget> m_pFocus;
};
