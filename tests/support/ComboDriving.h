// Choosing a combo box entry as a user does: a click opens the list, the keys walk to the
// entry and Return takes it, so the combo emits activated() as it would for a person.
#pragma once

class QComboBox;

namespace testenv {

// Opens the combo's list, moves to the entry and takes it; waits (bounded) for the list
// to close again.
void vChooseComboEntry(QComboBox* combo, int index);

} // namespace testenv
