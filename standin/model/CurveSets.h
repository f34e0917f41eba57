#pragma once

struct CW_ProjectRecord;

namespace standin {

// The parameter sets the curve editor lists: a root set per project, under it a set per layer
// (the layer's own parameters, named as the layer) holding the layer's module sets. New sets
// are announced to the user interface, and sets leaving (a deleted layer's, kept for undo) are
// announced before they leave. Only the user-interface thread reconciles: a worker would wait
// for it while holding the project lock.
void vSyncCurveSets(CW_ProjectRecord& record);
// Announces that the whole tree goes, before the project does.
void vReleaseCurveSets(CW_ProjectRecord& record);

} // namespace standin
