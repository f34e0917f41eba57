// Choosing an item of a popup menu's submenu as a user does: once the popup is up, its group
// is made active, the submenu opened beside it, the item made active and Return pressed.
#pragma once

#include <QString>
#include <QStringList>

class QObject;

namespace testenv {

struct PopupChoice {
    // The items of the group searched (of every group, when no group is named), in order.
    QStringList qslOffered;
    bool bChosen = false;
};

// Arms a timer (200 ms) that, with the popup then up, chooses the item named in the submenu
// named group (any submenu when group is empty), or closes the popup when there is none.
// Start the press that opens the popup after this call; choice must outlive the popup.
void vChoosePopupItemSoon(QObject* context, const QString& group, const QString& item, PopupChoice* choice);

} // namespace testenv
