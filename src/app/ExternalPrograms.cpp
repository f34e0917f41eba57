/*
 * Starts the user's browser and PDF reader, names the documents and pages they can open, and finds
 * the program registered for a file extension. The two open functions fetch the preferred program
 * and hand it to vLaunchExternalProgram, which reports a failed start. The look-up takes the
 * desktop's open command and keeps the part before the document placeholder.
 */
#include "ExternalPrograms.h"

#include "MessageBoxes.h"
#include "ProgramState.h"
#include "Settings.h"
#include "ShellAccessors.h"
#include "Vosk.h"
#include "platform/DesktopPrograms.h"

#include <QDir>
#include <QLineEdit>
#include <QSettings>

void vLaunchExternalProgram(const QString& program, const QString& argument, const QString& label)
{
    const QString message = QStringLiteral("Failed to launch ") + label
        + QStringLiteral(". Please make sure this external program is installed in the location specified in "
                         "preferences.");
    // The message is captured by value, so the call-back still has its text if it is called after
    // this function has returned.
    const auto tell = [message] { vShowInformation(nullptr, message); };
    if (!bStartDesktopProgram(program, argument, tell))
        tell();
}

void vOpenInWebBrowser(const QString& addressOrFile)
{
    static const QString label = QStringLiteral("Web Browser");
    vLaunchExternalProgram(qstrGetPreferredWebBrowser(), addressOrFile, label);
}

void vOpenInPdfReader(const QString& path)
{
    static const QString label = QStringLiteral("PDF Reader");
    vLaunchExternalProgram(qstrGetPreferredPdfReader(), path, label);
}

QString qstrGetQuickStartGuidePath(const QString& product)
{
    return qstrGetProductDocDir(product) + QDir::separator() + QStringLiteral("Quick Start.pdf");
}

QString qstrGetReleaseNotesPath(const QString& product)
{
    return qstrGetProductDocDir(product) + QDir::separator() + qstrGetProductName(product)
        + QStringLiteral(" Release Notes.pdf");
}

QString qstrGetDocumentationUrl()
{
    return QStringLiteral("https://docs.corvaneworks.com/plintra/");
}

QString qstrGetProductWebsiteUrl()
{
    return QStringLiteral("https://www.corvaneworks.com/");
}

QString qstrGetForumsUrl()
{
    return QStringLiteral("https://forum.corvaneworks.com/");
}

QString qstrGetTutorialsUrl()
{
    return QStringLiteral("https://training.example.com/tutorials/");
}

QString qstrGetAssociatedProgram(const QString& extension)
{
    return qstrGetProgramFromOpenCommand(qstrGetDesktopOpenCommand(extension));
}

// Quotes and switches before the placeholder stay: "viewer.exe" /n "%1" becomes "viewer.exe" /n.
QString qstrGetProgramFromOpenCommand(const QString& command)
{
    const QString cleaned = qstrRemoveNonPrintable(command).trimmed();
    if (cleaned.isEmpty())
        return QString();
    // The document placeholder: "%1" as registered commands write it, or a desktop
    // entry's file and address codes.
    int cut = cleaned.lastIndexOf(QStringLiteral("\"%1"));
    if (cut < 0)
        cut = cleaned.lastIndexOf(QStringLiteral("%1"));
    if (cut < 0) {
        // The earliest code wins, whatever its place in this list: view %u %f is cut to view.
        for (const char* code : {"%f", "%F", "%u", "%U"}) {
            const int at = cleaned.indexOf(QLatin1String(code));
            if (at >= 0 && (cut < 0 || at < cut))
                cut = at;
        }
        // An opening quote belongs to the placeholder and goes with it; otherwise view "%f" would
        // leave a lone quote behind.
        if (cut > 0 && cleaned.at(cut - 1) == QLatin1Char('"'))
            --cut;
    }
    if (cut < 0)
        return cleaned;
    return qstrRemoveNonPrintable(cleaned.left(cut)).trimmed();
}

QString qstrRemoveNonPrintable(const QString& text)
{
    QString result = text;
    // The index moves only past a character that stays, since a removal brings the next one to
    // position i. Spaces count as printable; tabs and line breaks do not.
    for (int i = 0; i < result.size();) {
        if (result.at(i).isPrint())
            ++i;
        else
            result.remove(i, 1);
    }
    return result;
}
