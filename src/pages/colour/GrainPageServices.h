// What the grain and colour pages share: the preview toggle, the recorded pointer, the render
// range query, the input clip, the clip import and the keys that pass on to the main window.
#pragma once

#include "cwbase.h"

class CWKClipComboBox;
class CWKControlForm;
class QKeyEvent;

namespace grainpages {

// The engine's events the pages ask about: rendering a range, and the module's keys.
constexpr int kiEventRenderRange = 58;
constexpr int kiEventKeys = 82;

// Stores the page's parameters, then asks the main window to redraw the viewer.
void vPreviewToggled(CWKControlForm* page);
// The viewer position as the page's last pointer; on a field-based clip y counts fields. Clip
// 0 stands for the clip the viewer shows.
void vRecordPointer(CWKControlForm* page, CW_CLIP_ID clip, float x, float y);
// Render forwards or backwards: the frame the current layer's range reaches is asked for,
// and nothing is rendered.
void vQueryRenderRange(CWKControlForm* page, bool forwards);
// The clip chosen in the box becomes the page's input clip and is shown plainly, unless it
// is of the same family as the one the page has; the window is refreshed either way.
void vChooseInputClip(CWKControlForm* page, const CWKClipComboBox* combo, CW_CLIP_ID& inputClip, const char* tag);
// The import form of the new-project dialog; true when the user accepted it.
bool bImportClip(CWKControlForm* page, const char* tag);
// The page's key map first; F2, F3, F5 (and F4 with withF4) only pass the checkpoint while
// the engine allows the module's keys. Every key the map does not hold is left ignored.
void vPageKey(CWKControlForm* page, QKeyEvent* e, bool withF4);
// The start of a grain page's widget state, under the engine lock: entering state 2 while the
// module's keys are allowed restores the page (a removed input clip falls back to clip 1);
// then every edit and check box is disabled, for the state to enable what it allows.
void vEnterWidgetsState(CWKControlForm* page, int state, CW_Instance project, CW_CLIP_ID& inputClip);

} // namespace grainpages
