// The one road by which a further clip comes into the open project: the import dialog,
// then the new clip filed as a proxy of the main clip, shown, or left off the display.
#pragma once

#include "cwbase.h"

class frmClipPage;

// Runs the import dialog (bRunNewProjectDialog with the mode and option) and files the
// new clip; with a page, the page shows it. The new clip, 0 when the import was cancelled
// or failed (the failure shown).
CW_CLIP_ID bImportClip(frmClipPage* page, int dialogMode, int dialogOption);
