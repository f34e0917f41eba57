// Choosing an entry of a combo box as the user does: the list opened with the mouse, the
// entry reached with the arrow keys in the open list and taken with Return.
#pragma once

class QComboBox;

namespace testenv {

// Waits (bounded) for the list to open and to close again.
void vPickComboEntry(QComboBox* combo, int index);

} // namespace testenv
