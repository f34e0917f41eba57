/*
 * Sorts the arguments into a project, a clip, unreadable files and options, then picks what
 * start-up opens. The tests run in order, text comparisons before the probe that opens the file,
 * so an argument taken as a project is not probed as a clip. A later project or clip replaces an
 * earlier one.
 */
#include "CommandLine.h"

#include "ClipProbe.h"

#include <QFile>
#include <QFileInfo>

CommandLine stctParseCommandLine(const QStringList& arguments, const QString& projectExtension)
{
    CommandLine result;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!projectExtension.isEmpty() && argument.contains(projectExtension, Qt::CaseInsensitive)) {
            result.qstrProject = argument;
        } else if (argument == QLatin1String("-o") && i + 1 < arguments.size()) {
            // No longer path is one a file system takes.
            result.qstrOutputPath = arguments[++i].left(4096);
        } else if (argument == QLatin1String("--overwrite-original")) {
            result.bOverwriteOriginal = true;
        } else if (argument == QLatin1String("--frame-rate")) {
            if (i + 1 < arguments.size()) {
                bool ok = false;
                // The value is consumed even when it is no number, so the word after
                // "--frame-rate" is not probed as a clip.
                const float rate = arguments[++i].toFloat(&ok);
                if (ok) {
                    result.bFrameRateGiven = true;
                    result.fFrameRate = rate;
                }
            }
        } else if (bIsReadableClip(argument)) {
            result.qstrClip = argument;
        } else if ((!argument.startsWith(QLatin1Char('-')) || QFileInfo::exists(argument))
            && result.qslUnreadableClips.size() < CommandLine::kiMaxUnreadableClips) {
            result.qslUnreadableClips.append(argument.left(4096));
        }
    }
    return result;
}

StartupOpen eChooseStartupOpen(const CommandLine& commandLine, const QString& autoRecoverFile)
{
    if (!commandLine.qstrProject.isEmpty())
        return StartupOpen::Project;
    if (!commandLine.qstrClip.isEmpty())
        return StartupOpen::Clip;
    // A project or clip from the command line wins, and the recovery file is then not looked for
    // on disk.
    if (!autoRecoverFile.isEmpty() && QFile::exists(autoRecoverFile))
        return StartupOpen::AutoRecover;
    return StartupOpen::Nothing;
}
