// Moving a project's rendered clips into a new output folder on a worker.
#pragma once

#include "cwbase.h"

#include <QString>

// The folder the next move goes to; the relink and output-folder dialogs set it.
void vSetClipMoveTargetFolder(const QString& folder);
QString qstrGetClipMoveTargetFolder();
// Step function for the worker: moves every rendered clip into the target folder; a failure
// is not thrown but kept in the outcome, for the caller to report.
CW_BOOL bMoveClipsToTargetFolder(CW_Instance project);
// How the last move of the step function ended: not run since the target was set, all
// clips moved, or failed, with the engine's reason when it threw.
enum class ClipMoveOutcome { NotRun, Moved, Failed };
ClipMoveOutcome eGetClipMoveOutcome(QString* reason = nullptr);
