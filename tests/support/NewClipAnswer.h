// Answers the New Clip dialog a page opens: names the clip and clicks OK or Cancel, keeping
// what the dialog showed of the parent clip.
#pragma once

#include "ProjectFixtures.h"

#include <QString>

namespace testenv {

struct NewClipAnswer {
    // Whether the parent clip could not be changed, and the clip it showed (-1: not opened yet).
    bool bParentFixed = false;
    int iParentShown = -1;
    // Arms the driver; this answer must outlive the dialog.
    void vArm(DialogDriver& driver, const QString& name, bool accept);
};

} // namespace testenv
