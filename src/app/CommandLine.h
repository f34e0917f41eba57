// The words of the command line.
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    // Unreadable clips beyond these are not listed.
    static constexpr int kiMaxUnreadableClips = 10;

    QString qstrProject;   // the last project named
    QString qstrClip;      // the last readable clip named
    QStringList qslUnreadableClips; // files named as clips that cannot be read, in order
    QString qstrOutputPath; // given with "-o": where rendered output goes first
    bool bOverwriteOriginal = false;
    bool bFrameRateGiven = false;
    float fFrameRate = 0.0f;
};

// Reads the arguments after the program name. A project is recognised by the product's
// project extension anywhere in the argument, in any letter case; anything that is neither
// an option nor a project is probed as a clip. One that is not a readable clip is listed
// for start-up to report, unless it looks like an option ("-" first) and names no file.
// Shows no message itself.
CommandLine stctParseCommandLine(const QStringList& arguments, const QString& projectExtension);

// What start-up opens, in this order of preference.
enum class StartupOpen { Project, Clip, AutoRecover, Nothing };
StartupOpen eChooseStartupOpen(const CommandLine& commandLine, const QString& autoRecoverFile);
