/*
 * Keeps the target folder, the outcome and the reason of a clip move behind one mutex, so that the
 * worker and the thread that waits for it can share them. The folder is set first, then the step
 * function runs, then the outcome is read.
 */
#include "ClipMove.h"

#include "MessageBoxes.h"
#include "velmor.h"

#include <QMutex>

namespace {
QMutex g_cmMutex;
QString g_qstrCmTarget;
ClipMoveOutcome g_eCmOutcome = ClipMoveOutcome::NotRun;
QString g_qstrCmReason;

void vCmSetOutcome(ClipMoveOutcome outcome, const QString& reason)
{
    QMutexLocker lock(&g_cmMutex);
    g_eCmOutcome = outcome;
    g_qstrCmReason = reason;
}
} // namespace

void vSetClipMoveTargetFolder(const QString& folder)
{
    QMutexLocker lock(&g_cmMutex);
    g_qstrCmTarget = folder;
    g_eCmOutcome = ClipMoveOutcome::NotRun;
    g_qstrCmReason.clear();
}

ClipMoveOutcome eGetClipMoveOutcome(QString* reason)
{
    QMutexLocker lock(&g_cmMutex);
    if (reason)
        *reason = g_qstrCmReason;
    return g_eCmOutcome;
}

QString qstrGetClipMoveTargetFolder()
{
    QMutexLocker lock(&g_cmMutex);
    return g_qstrCmTarget;
}

CW_BOOL bMoveClipsToTargetFolder(CW_Instance project)
{
    // The folder is copied out first, so the mutex is not held while files move, and a target set
    // meanwhile does not redirect this move.
    const QByteArray folder = qstrGetClipMoveTargetFolder().toUtf8();
    // The outcome, with the engine's word on where the files are, is kept for whoever waits
    // for the worker and reports it once.
    try {
        const bool moved = bMoveAllClipsToNewDirectory(project, folder.constData());
        vCmSetOutcome(moved ? ClipMoveOutcome::Moved : ClipMoveOutcome::Failed, QString());
        return moved;
    } catch (...) {
        vCmSetOutcome(ClipMoveOutcome::Failed, qstrCurrentExceptionMessage());
        return false;
    }
}
