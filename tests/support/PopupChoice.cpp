/*
 * Drives an open popup menu from a single-shot timer, so it also works while the code that opened
 * the menu is blocked in the menu's own loop.
 */
#include "PopupChoice.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace testenv {

void vChoosePopupItemSoon(QObject* context, const QString& group, const QString& item, PopupChoice* choice)
{
    QTimer::singleShot(200, context, [group, item, choice]() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* entry : menu->actions()) {
            if (!entry->menu() || (!group.isEmpty() && entry->text() != group))
                continue;
            // Lists the whole submenu before choosing, so qslOffered is complete even when the
            // first item matches. With no group named, submenus after the match are not listed.
            for (QAction* offered : entry->menu()->actions())
                choice->qslOffered << offered->text();
            for (QAction* offered : entry->menu()->actions()) {
                if (offered->text() != item)
                    continue;
                menu->setActiveAction(entry);
                entry->menu()->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
                entry->menu()->setActiveAction(offered);
                QTest::keyClick(entry->menu(), Qt::Key_Return);
                choice->bChosen = true;
                return;
            }
        }
        // Without a match the menu must still go away, or its loop would keep waiting.
        menu->close();
    });
}

} // namespace testenv
