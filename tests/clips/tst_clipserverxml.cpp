// The clip-server documents: the listing and progress readers, the wizard's handling of bad
// listings and progress streams, and the two clip-server programs run by themselves.
#include "ClipServerFixtures.h"
#include "TestEnvironment.h"

#include "app/OutputFolders.h"
#include "app/Settings.h"
#include "clips/XMLDirParser.h"
#include "clips/XMLGetParser.h"
#include "clips/frmQXMLNetGetClipWizard.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>

namespace {

// The defaults describe a run that failed. A program that times out or never starts hands back -1
// and CrashExit, so it can pass neither a check for exit code 0 nor one for NormalExit.
struct ProgramRun {
    int iExitCode = -1;
    QProcess::ExitStatus eStatus = QProcess::CrashExit;
    QByteArray baOut;
    QByteArray baErr;
};

// Runs one of the staged programs to its end and collects what it wrote. The arguments go to the
// program directly, with no shell between, so "*" arrives as it stands and "Tom & Jerry" stays one
// argument.
ProgramRun stctRun(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(PLINTRA_STAGE_DIR "/bin/") + program, arguments);
    ProgramRun run;
    // This is false after 20 seconds, and also when the program could not be started at all. Both
    // cases return the untouched defaults, without any output the program may have written.
    if (!process.waitForFinished(20000)) {
        process.kill();
        // The killed process gets time to end before the QProcess that owns it is destroyed.
        process.waitForFinished(5000);
        return run;
    }
    run.iExitCode = process.exitCode();
    run.eStatus = process.exitStatus();
    run.baOut = process.readAllStandardOutput();
    run.baErr = process.readAllStandardError();
    return run;
}

// Reads a progress text in one go with a fresh parser. The root element is opened here because the
// texts hold several elements side by side, which XML allows only inside a root. It is not closed,
// since a running transfer has not closed it either.
QString qstrStatusOf(const QByteArray& progress, QString* fileName = nullptr)
{
    XMLGetParser parser;
    parser.vAddData("<XMLGETDOC>" + progress);
    if (fileName)
        *fileName = parser.qstrGetFileName();
    return parser.qstrGetStatus();
}

} // namespace

// Qt Test runs the private slots and pairs each test with the slot of the same name ending in
// _data, whose rows it runs one by one. The column names and types there must match the QFETCH
// lines of the test, which are only checked at run time.
class TstClipServerXml : public QObject {
    Q_OBJECT

private:
    // Each test row gets its own folder, since init() runs before every row. Replacing the pointer
    // destroys the previous QTemporaryDir, which removes its folder and all that the row left in
    // it.
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }

private slots:
    void init() { m_pDir = std::make_unique<QTemporaryDir>(); }
    // Runs after every row, also after a failed one, so that folders noted during one row are not
    // there for the next.
    void cleanup() { qslGetReceivedClipFolders().clear(); }

    void listingReader_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("lines");
        // Empty lines between clips are dropped, and each remaining line is kept whole with its
        // quotes and tabs. Splitting it is the work of qslSplitClipLine.
        QTest::newRow("two clips, blank lines") << QByteArray(
            "<COMPLETE><CLIPS>\n\"a\"\t1\t2\t3\t4\t5\t6\n\n\n\"b\"\t1\t2\t3\t4\t5\t6\n</CLIPS></COMPLETE>")
                                                << QStringList {"\"a\"\t1\t2\t3\t4\t5\t6", "\"b\"\t1\t2\t3\t4\t5\t6"};
        QTest::newRow("empty clips") << QByteArray("<COMPLETE><CLIPS></CLIPS></COMPLETE>") << QStringList();
        // The lines count only once </CLIPS> has been read. Here the wrong closing tag comes
        // first, so the line already seen is not reported, while in the next row the same line
        // survives an error that comes after </CLIPS>.
        QTest::newRow("clips not closed before an error")
            << QByteArray("<COMPLETE><CLIPS>\n\"a\"\t1\n</WRONG></COMPLETE>") << QStringList();
        QTest::newRow("error after the clips")
            << QByteArray("<COMPLETE><CLIPS>\n\"a\"\t1\n</CLIPS><X></Y></COMPLETE>") << QStringList {"\"a\"\t1"};
        QTest::newRow("second clips element replaces the first")
            << QByteArray("<COMPLETE><CLIPS>\"a\"</CLIPS><CLIPS>\"b\"</CLIPS></COMPLETE>") << QStringList {"\"b\""};
    }

    void listingReader()
    {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, lines);
        XMLDirParser parser;
        parser.vRead(document);
        QCOMPARE(parser.qslGetClipLines(), lines);
    }

    void listingFormats()
    {
        XMLDirParser parser;
        // The words "Read -" and "Write -" are not formats, and the two spaces before dpx must not
        // produce an empty entry.
        parser.vRead("<COMPLETE><IO_FORMATS>\nRead - tif  dpx png\nWrite - tif dpx\n</IO_FORMATS></COMPLETE>");
        QCOMPARE(parser.qslGetReadFormats(), (QStringList {"tif", "dpx", "png"}));
        QCOMPARE(parser.qslGetWriteFormats(), (QStringList {"tif", "dpx"}));
    }

    void clipLineFields_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("cells");
        // A run of tabs separates only once, and blanks around a field are trimmed. The double tab
        // therefore does not push 720x576 into the fourth cell, and the line gives exactly seven
        // cells.
        QTest::newRow("seven fields, double tab")
            << "\"Tom & Jerry\"\t00:00:00:10\t\t720x576 \t 00:00:00:00\t25\tV\tProgressive"
            << QStringList {"Tom & Jerry", "00:00:00:10", "720x576", "00:00:00:00", "25", "V", "Progressive"};
        // The result is filled up to seven cells, so code that reads a cell by its index finds one
        // there even for a short line.
        QTest::newRow("fewer fields are empty cells") << "\"a\"\t1\t2" << QStringList {"a", "1", "2", "", "", "", ""};
        QTest::newRow("fields after the seventh ignored")
            << "\"a\"\t1\t2\t3\t4\t5\t6\t7\t8" << QStringList {"a", "1", "2", "3", "4", "5", "6"};
        // Without a closing quote the name is given up, but the text up to the tab still takes the
        // first place: the 1 stays in the second cell.
        QTest::newRow("no closing quote gives an empty name")
            << "\"abc\t1" << QStringList {"", "1", "", "", "", "", ""};
        // The name ends at the second quote. The rest before the tab, b and a quote, is dropped
        // and does not slide into the second cell, which is x.
        QTest::newRow("quotes inside the name go") << "\"a\"b\"\tx" << QStringList {"a", "x", "", "", "", "", ""};
        QTest::newRow("empty line") << "" << QStringList {"", "", "", "", "", "", ""};
    }

    void clipLineFields()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, cells);
        QCOMPARE(qslSplitClipLine(line), cells);
    }

    void progressStatus_data()
    {
        QTest::addColumn<QByteArray>("progress");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("fileName");
        // The numbers alone do not show in the status. "(3 of 10)" appears only when a PROGRESS
        // element follows them, as in the row "progress".
        QTest::newRow("file, numbers, no progress element")
            << QByteArray("<FILENAME>f1</FILENAME><FRAMENUM>3</FRAMENUM><TOTALNUM>10</TOTALNUM>") << "Transferring f1"
            << "f1";
        // Both numbers start at 1, so a PROGRESS element that comes before any FRAMENUM or
        // TOTALNUM reads as 1 of 1.
        QTest::newRow("progress before the numbers")
            << QByteArray("<FILENAME>f1</FILENAME><PROGRESS>5</PROGRESS>") << "Transferring f1 (1 of 1)"
            << "f1";
        QTest::newRow("progress") << QByteArray("<FILENAME>f</FILENAME><FRAMENUM>3</FRAMENUM><TOTALNUM>10</TOTALNUM>"
                                                "<PROGRESS>30</PROGRESS>")
                                  << "Transferring f (3 of 10)"
                                  << "f";
        QTest::newRow("complete") << QByteArray("<TOTALNUM>10</TOTALNUM><COMPLETE>10</COMPLETE>")
                                  << "Transfer of 10 files completed."
                                  << "";
        // COMPLETE and ERROR do not lock the status: whichever comes last decides. The next row
        // has them the other way round.
        QTest::newRow("error after complete") << QByteArray("<COMPLETE/><ERROR>disk full</ERROR>") << "ERROR: disk full"
                                              << "";
        QTest::newRow("complete after error")
            << QByteArray("<ERROR>x</ERROR><COMPLETE/>") << "Transfer of 1 files completed."
            << "";
        QTest::newRow("text outside elements")
            << QByteArray("noise<FILENAME>f</FILENAME>more noise<PROGRESS/>") << "Transferring f (1 of 1)"
            << "f";
        // The unmatched closing tag ends the reading for good. What was read before it stays, so
        // the name remains a and the later COMPLETE has no effect.
        QTest::newRow("elements after an error do not count")
            << QByteArray("<FILENAME>a</FILENAME><PROGRESS/></OOPS><FILENAME>b</FILENAME><COMPLETE/>")
            << "Transferring a (1 of 1)"
            << "a";
        QTest::newRow("entities resolved")
            << QByteArray("<FILENAME>/x/Tom &amp; Jerry0001.tif</FILENAME>") << "Transferring /x/Tom & Jerry0001.tif"
            << "/x/Tom & Jerry0001.tif";
        // An element takes effect at its closing tag. The half-read name bcd is not shown, and the
        // file before it stays.
        QTest::newRow("an element cut off") << QByteArray("<FILENAME>a</FILENAME><FILENAME>bcd") << "Transferring a"
                                            << "a";
    }

    void progressStatus()
    {
        QFETCH(QByteArray, progress);
        QFETCH(QString, status);
        QFETCH(QString, fileName);
        QString read;
        // Status and file name come from the same parser, so the name must be read after this call
        // has filled it.
        QCOMPARE(qstrStatusOf(progress, &read), status);
        QCOMPARE(read, fileName);
    }

    // Progress arrives in pieces cut anywhere, even inside a UTF-8 character; what the reader
    // shows after the last piece is what it shows for the whole text.
    void progressCutAnywhere()
    {
        // Each accented letter takes two bytes in UTF-8 and the ampersand becomes a five-byte
        // entity, so some of the cuts below fall inside a character or inside an entity. The
        // replacement is done on the first FILENAME element only, before the rest is joined on.
        const QByteArray stream
            = QStringLiteral("<FILENAME>/d/Cl\u00e9 & \u00e9t\u00e9_0001.tif</FILENAME>").toUtf8().replace("&", "&amp;")
            + "<FRAMENUM>1</FRAMENUM><TOTALNUM>2</TOTALNUM><PROGRESS>50</PROGRESS>"
              "<FILENAME>/d/b</FILENAME><FRAMENUM>2</FRAMENUM><PROGRESS>100</PROGRESS><COMPLETE>2</COMPLETE>";
        QString wholeName;
        const QString whole = qstrStatusOf(stream, &wholeName);
        QCOMPARE(whole, QStringLiteral("Transfer of 2 files completed."));
        // The cut runs from 0 up to and including the size, so the first or the second piece is
        // empty at the two ends. The parser has to accept empty data without changing its state.
        for (int cut = 0; cut <= stream.size(); ++cut) {
            XMLGetParser parser;
            parser.vAddData("<XMLGETDOC>");
            parser.vAddData(stream.left(cut));
            // The status after the first piece is the status of that piece read whole.
            QString partName;
            // The expected value comes from a new parser that gets the same bytes in one call.
            // That also covers a first piece ending inside an element or a character, where the
            // status must stay at the last finished element.
            QCOMPARE(parser.qstrGetStatus(), qstrStatusOf(stream.left(cut), &partName));
            QCOMPARE(parser.qstrGetFileName(), partName);
            // The same parser goes on from where the first piece ended, so it must have kept the
            // unfinished bytes.
            parser.vAddData(stream.mid(cut));
            QCOMPARE(parser.qstrGetStatus(), whole);
            QCOMPARE(parser.qstrGetFileName(), wholeName);
        }
        // The hardest cut of all: every byte comes in a call of its own. The name at the end is
        // the second one, because a later FILENAME replaces the earlier.
        XMLGetParser bytewise;
        bytewise.vAddData("<XMLGETDOC>");
        for (char c : stream)
            bytewise.vAddData(QByteArray(1, c));
        QCOMPARE(bytewise.qstrGetStatus(), whole);
        QCOMPARE(bytewise.qstrGetFileName(), QStringLiteral("/d/b"));
    }

    // Listings the wizard cannot use leave the table empty and say so in its output view;
    // usable ones fill the table. None of them brings the wizard down.
    void badListings_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("message");
        // The bare ampersand is not valid XML, yet XMLDir.exe writes clip names that way, as
        // listingProgramListsClips checks. The wizard has to cope with it, or this listing would
        // give no rows. The second clip has two fields instead of seven and still counts.
        const QByteArray good = "<COMPLETE>\n<CLIPS>\n\"a & b\"\t1\t2x3\t4\t5\t6\t7\n\"c\"\t1\n</CLIPS>\n</COMPLETE>\n";
        QTest::newRow("good, one line short") << good << 0 << 2 << QString();
        // The clips themselves are closed, but without </COMPLETE> the listing counts as cut
        // short: no rows are filled, and the raw text is shown instead.
        QTest::newRow("no closing tag") << QByteArray("<COMPLETE><CLIPS>\n\"a\"\t1\n</CLIPS>") << 0 << 0
                                        << "<COMPLETE><CLIPS>";
        QTest::newRow("empty output") << QByteArray() << 0 << 0 << "-so";
        QTest::newRow("malformed before the clips")
            << QByteArray("<COMPLETE><<CLIPS>\n\"a\"\t1\n</CLIPS></COMPLETE>") << 0 << 0 << "could not be read";
        // This gives three rows: the clip with ten fields, the one with only a name, and the line
        // of two tabs. A line with nothing but tabs is not an empty line, so it is not dropped.
        QTest::newRow("extra fields and wrong counts")
            << QByteArray("<COMPLETE><CLIPS>\n\"a\"\t1\t2\t3\t4\t5\t6\t7\t8\t9\n\"b\"\n\t\t\n</CLIPS></COMPLETE>") << 0
            << 3 << QString();
        QTest::newRow("rate not a number")
            << QByteArray("<COMPLETE><CLIPS>\n\"a\"\t1\t2\t3\tfast\t5\t6\n</CLIPS></COMPLETE>") << 0 << 1 << QString();
        QTest::newRow("entity references")
            << QByteArray("<COMPLETE><CLIPS>\n\"&lt;x&gt;\"\t1\n</CLIPS></COMPLETE>") << 0 << 1 << QString();
        // The literal is split because a hex escape takes all hex digits that follow. Written in
        // one piece, the E of "ETE" would become part of the last escape.
        static const char kGarbage[] = "\x00\x01\xff\xfe<COMPL\x00"
                                       "ETE></COMPLETE>";
        // The size is passed because the array begins with a zero byte, at which a plain C string
        // would end. One is taken off for the terminating zero.
        QTest::newRow("binary garbage") << QByteArray(kGarbage, sizeof(kGarbage) - 1) << 0 << 0 << "could not be read";
        QTest::newRow("very long line") << ("<COMPLETE><CLIPS>\n\"" + QByteArray(1000000, 'x')
            + "\"\t1\n</CLIPS></COMPLETE>")
                                        << 0 << 1 << QString();
        // Reading stops at the first </COMPLETE>, so the two clips of the good listing stay and z
        // does not reach the table.
        QTest::newRow("text after the closing tag is dropped")
            << (good + "<CLIPS>\n\"z\"\n</CLIPS></COMPLETE>") << 0 << 2 << QString();
        // The exit code outweighs the output: a complete listing from a program that failed fills
        // no rows.
        QTest::newRow("non-zero exit") << good << 3 << 0 << "exit code 3";
        // One byte more than the limit, the smallest size that must be refused.
        QTest::newRow("longer than a listing may be")
            << QByteArray(frmQXMLNetGetClipWizard::kiMaximumListingBytes + 1, 'x') << 0 << 0 << "longer than";
    }

    void badListings()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(int, rows);
        QFETCH(QString, message);
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        // Output comes in pieces of any size.
        const qsizetype piece = qMax<qsizetype>(1, output.size() / 7 + 3);
        // The step is a seventh of the size plus 3, which gives at most seven pieces. For 100
        // bytes it is 17, so five pieces of 17 and one of 15. Empty output skips the loop, and the
        // wizard then gets only the call that finishes the listing.
        for (qsizetype at = 0; at < output.size(); at += piece)
            wizard.vTakeListingOutput(output.mid(at, piece));
        // The error text is passed in every row, also with exit code 0, so its presence alone must
        // not make a good listing fail.
        wizard.vFinishListing(exitCode, QProcess::NormalExit, "the server said no");
        QCOMPARE(wizard.tblFiles->rowCount(), rows);
        if (!message.isEmpty()) {
            // The failure message is cut to 300 characters, because the view can hold very long
            // output.
            QVERIFY2(wizard.tedtXMLOutput->toPlainText().contains(message),
                qPrintable(wizard.tedtXMLOutput->toPlainText().left(300)));
            // The view that is folded away at the start opens to show it.
            QVERIFY(wizard.qsplSplitter->sizes().value(1) > 1);
        }
        // None of these listings has an IO_FORMATS element, so tif must be selected without the
        // server naming any formats.
        if (rows > 0)
            QCOMPARE(wizard.cboxDestFormat->currentText(), QStringLiteral("tif"));
    }

    void progressCorpus_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<bool>("finish");
        const QByteArray good = "<FILENAME>f</FILENAME><FRAMENUM>1</FRAMENUM><TOTALNUM>1</TOTALNUM><PROGRESS/>"
                                "<COMPLETE/>";
        // In these rows the exit code alone decides the outcome. The same stream with its COMPLETE
        // element ends in "DONE!" with code 0 and in a failure with code 1, and a malformed or
        // empty stream with code 0 still counts as done.
        QTest::newRow("good") << good << 0 << "DONE!" << true;
        QTest::newRow("good but failed") << good << 1 << "Transfer failed: the program ended with exit code 1."
                                         << false;
        QTest::newRow("malformed") << QByteArray("<FILENAME>f</FILE><<>>") << 0 << "DONE!" << true;
        static const char kGarbage[] = "\x00\xff\x01<\x7f>&&&;\x00";
        QTest::newRow("garbage") << QByteArray(kGarbage, sizeof(kGarbage) - 1) << 2
                                 << "Transfer failed: the program ended with exit code 2." << false;
        QTest::newRow("very long line") << ("<FILENAME>" + QByteArray(3000000, 'y') + "</FILENAME>") << 0 << "DONE!"
                                        << true;
        QTest::newRow("cut inside an element") << QByteArray("<FILENAME>f</FILENAME><FRAME") << 0 << "DONE!" << true;
        QTest::newRow("nothing") << QByteArray() << 0 << "DONE!" << true;
    }

    void progressCorpus()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(QString, lastLine);
        QFETCH(bool, finish);
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        // The transfer has to be begun before output is taken in, as this call gives the wizard
        // the command line to show and the destination folder.
        wizard.vBeginProgress(QStringLiteral("XMLGet.exe clip "), qstrPath("dest"));
        const qsizetype piece = qMax<qsizetype>(1, output.size() / 5 + 1);
        for (qsizetype at = 0; at < output.size(); at += piece)
            wizard.vTakeTransferOutput(output.mid(at, piece));
        // Clears the page so that a true value read below can only have been set by
        // vFinishTransfer, not by a COMPLETE element in the stream.
        wizard.pgTransfer->vSetComplete(false);
        wizard.vFinishTransfer(exitCode, QProcess::NormalExit, QByteArray());
        QCOMPARE(wizard.tedtTransferInfo->toPlainText().split('\n').last(), lastLine);
        QCOMPARE(wizard.pgTransfer->isComplete(), finish);
    }

    // The file handed back as the received clip is one the transfer put in its own folder.
    void transferredFileMustLieInTheDestination_data()
    {
        QTest::addColumn<QString>("reported");
        QTest::addColumn<bool>("used");
        // DEST stands for the real destination, which is known only once the row has its temporary
        // folder. The test puts it in.
        QTest::newRow("inside") << "DEST/shot_0001.tif" << true;
        // A relative name is taken as relative to the destination, not to the working directory of
        // the program.
        QTest::newRow("relative inside") << "shot_0001.tif" << true;
        QTest::newRow("outside") << "/etc/passwd" << false;
        // The path starts with the destination but leaves it through "..", so it has to be cleaned
        // before it is compared.
        QTest::newRow("climbing out") << "DEST/../elsewhere/shot_0001.tif" << false;
        // A plain comparison of beginnings would accept this one. The match must end at a folder
        // separator.
        QTest::newRow("a sibling with the same start") << "DEST-other/shot_0001.tif" << false;
        QTest::newRow("the folder itself") << "DEST" << false;
    }

    void transferredFileMustLieInTheDestination()
    {
        QFETCH(QString, reported);
        QFETCH(bool, used);
        const QString destination = qstrPath("dest");
        reported.replace(QStringLiteral("DEST"), destination);
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        wizard.vBeginProgress(QStringLiteral("XMLGet.exe "), destination);
        // The path is escaped because it becomes XML text, where a bare ampersand or angle bracket
        // would break the element.
        wizard.vTakeTransferOutput("<FILENAME>" + reported.toHtmlEscaped().toUtf8() + "</FILENAME>");
        wizard.vFinishTransfer(0, QProcess::NormalExit, QByteArray());
        // absoluteFilePath leaves an absolute path as it is and puts the folder before a relative
        // one, so one expression gives the expected name for both accepted rows. A refused name
        // comes back as an empty string.
        QCOMPARE(wizard.qstrGetNameOfOneFileTransferred(),
            used ? QDir::cleanPath(QDir(destination).absoluteFilePath(reported)) : QString());
    }

    void listingProgramListsClips()
    {
        testenv::ClipServerRoot server(qstrPath("root"));
        server.qstrAddClip("studio", "Tom & Jerry", "tj_", 10, QSize(720, 576));
        server.qstrAddClip("studio", "plate", "p", 3, QSize(16, 8));
        // Not a clip: no numbered images.
        QDir().mkpath(qstrPath("root/studio/empty"));
        const ProgramRun all = stctRun("XMLDir.exe", {"*", "-so", "studio"});
        QCOMPARE(all.iExitCode, 0);
        XMLDirParser parser;
        // The program writes ampersands bare, so they are escaped before the strict reader sees
        // them. The lookahead skips those already written as &amp;, which would otherwise be
        // escaped twice.
        parser.vRead(QString::fromLatin1(all.baOut).replace(QRegularExpression("&(?!amp;)"), "&amp;").toUtf8());
        const QStringList lines = parser.qslGetClipLines();
        QCOMPARE(lines.size(), 2);
        // The plate was added second but is expected first, so the listing does not follow the
        // order of adding. Its 3 frames at 25 per second give the length 00:00:00:03.
        QCOMPARE(qslSplitClipLine(lines[0]),
            (QStringList {"plate", "00:00:00:03", "16x8", "00:00:00:00", "25", "V", "Progressive"}));
        QCOMPARE(qslSplitClipLine(lines[1]).value(0), QStringLiteral("Tom & Jerry"));
        QCOMPARE(qslSplitClipLine(lines[1]).value(2), QStringLiteral("720x576"));
        QVERIFY(all.baOut.contains("\"Tom & Jerry\""));

        // The mask is in capitals and the clip is not: matching ignores case.
        const ProgramRun masked = stctRun("XMLDir.exe", {"TOM*", "-so", "studio"});
        QVERIFY(masked.baOut.contains("Tom & Jerry"));
        QVERIFY(!masked.baOut.contains("plate"));
    }

    void listingProgramFailures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("rootSet");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown server") << QStringList {"*", "-so", "nowhere"} << true << "no clip server named";
        // The path leads back to the root folder, which exists. The refusal must therefore come
        // from the form of the name, and the message differs from the one for an unknown server.
        QTest::newRow("server name climbing out") << QStringList {"*", "-so", "../root"} << true << "not a clip server";
        QTest::newRow("the root's parent") << QStringList {"*", "-so", ".."} << true << "not a clip server";
        QTest::newRow("no root") << QStringList {"*", "-so", "studio"} << false << "PLINTRA_CLIP_SERVER_ROOT";
        QTest::newRow("no server") << QStringList {"*"} << true << "Usage";
    }

    void listingProgramFailures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, rootSet);
        QFETCH(QString, error);
        testenv::ClipServerRoot server(qstrPath("root"));
        server.qstrAddClip("studio", "plate", "p", 2);
        // The program inherits the environment at the moment it starts, so the variable has to go
        // before stctRun is called.
        if (!rootSet)
            qunsetenv("PLINTRA_CLIP_SERVER_ROOT");
        const ProgramRun run = stctRun("XMLDir.exe", arguments);
        // Needed beside the exit code check: a run that timed out has code -1, which is not zero
        // either and would pass as a proper refusal.
        QCOMPARE(run.eStatus, QProcess::NormalExit);
        QVERIFY(run.iExitCode != 0);
        QVERIFY2(QString::fromLocal8Bit(run.baErr).contains(error), run.baErr.constData());
        // The closing tag is what marks a listing as whole for the wizard, so a failed run must
        // not write it.
        QVERIFY(!run.baOut.contains("</COMPLETE>"));
    }

    // The frames arrive with their pixels, named after -fn with their own numbers, and the
    // progress names each file in order.
    void transferProgramCopiesFrames_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("firstFrame");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("width");
        // The last three columns are the index of the first frame delivered, counted from 0, the
        // number of files, and their width in pixels.
        QTest::newRow("converted to tif") << QStringList {"-fo", "tif"} << "tif" << 0 << 10 << 72;
        QTest::newRow("converted to dpx") << QStringList {"-fo", "dpx"} << "dpx" << 0 << 10 << 72;
        QTest::newRow("copied as they are") << QStringList() << "png" << 0 << 10 << 72;
        // Start 3 and length 4 deliver the frames with index 3 to 6. As the clip is numbered from
        // 1001, the files are got_1004.tif to got_1007.tif.
        QTest::newRow("start and length")
            << QStringList {"-ts", "00:00:00:03", "-tl", "00:00:00:04", "-fo", "tif"} << "tif" << 3 << 4 << 72;
        // The length asks for one second, 25 frames, but from index 8 of a 10-frame clip only 8
        // and 9 are left. The length is shortened to 2 without an error.
        QTest::newRow("length beyond the end")
            << QStringList {"-ts", "00:00:00:08", "-tl", "00:00:01:00"} << "png" << 8 << 2 << 72;
        QTest::newRow("scaled") << QStringList {"-dx", "36", "-fo", "png"} << "png" << 0 << 10 << 36;
    }

    void transferProgramCopiesFrames()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, suffix);
        QFETCH(int, firstFrame);
        QFETCH(int, frames);
        QFETCH(int, width);
        testenv::ClipServerRoot server(qstrPath("root"));
        // The numbering starts at 1001, so a program that counted the delivered files from 0 or 1
        // would produce the wrong names.
        server.qstrAddClip("studio", "Tom & Jerry", "tj_", 10, QSize(72, 57), 1001);
        QDir().mkpath(qstrPath("dest"));
        const ProgramRun run = stctRun("XMLGet.exe",
            QStringList {"Tom & Jerry", "-fd", qstrPath("dest"), "-fn", "got_"} + options
                + QStringList {"-so", "studio"});
        QCOMPARE(run.iExitCode, 0);
        // The exact count also catches files that should not be there, which the loop below would
        // not notice.
        QCOMPARE(QDir(qstrPath("dest")).entryList(QDir::Files).size(), frames);
        for (int k = 0; k < frames; ++k) {
            const QString file = qstrPath("dest/got_%1.%2").arg(1001 + firstFrame + k).arg(suffix);
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
            QCOMPARE(QImageReader(file).size().width(), width);
            // Each frame of the fixture clip is checked against the colour for its own index,
            // which shows a right name on the wrong frame.
            QVERIFY2(testenv::bImageIsColour(file, testenv::qcolFrame(firstFrame + k)), qPrintable(file));
        }
        QString fileName;
        // The closing root tag is added so that the whole text, as a finished stream, still gives
        // the completed status.
        const QString status = qstrStatusOf(run.baOut + "</XMLGETDOC>", &fileName);
        QCOMPARE(status, QStringLiteral("Transfer of %1 files completed.").arg(frames));
        QCOMPARE(fileName, qstrPath("dest/got_%1.%2").arg(1001 + firstFrame + frames - 1).arg(suffix));
        // After the third frame the progress read so far names it.
        const int third = int(run.baOut.indexOf("<FRAMENUM>3</FRAMENUM>"));
        // The row with two delivered frames has no third one to look for.
        if (frames >= 3) {
            // The 11 is the length of "</PROGRESS>". The cut falls right behind the tag, since the
            // status with the numbers appears only when that element is closed.
            const int end = int(run.baOut.indexOf("</PROGRESS>", third)) + 11;
            QCOMPARE(qstrStatusOf(run.baOut.left(end)),
                QStringLiteral("Transferring %1 (3 of %2)")
                    .arg(qstrPath("dest/got_%1.%2").arg(1001 + firstFrame + 2).arg(suffix))
                    .arg(frames));
        }
    }

    void transferProgramRefuses_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("error");
        QTest::newRow("name with a separator") << QStringList {"-fn", "sub/x"} << "may not hold a folder";
        QTest::newRow("name climbing out") << QStringList {"-fn", "..x"} << "may not hold a folder";
        QTest::newRow("backslash") << QStringList {"-fn", "a\\b"} << "may not hold a folder";
        QTest::newRow("exr") << QStringList {"-fo", "exr"} << "cannot deliver exr";
        QTest::newRow("width too small") << QStringList {"-dx", "1"} << "between 2 and 10000";
        // 00:00:01:00 is frame 25, while the clip has 3.
        QTest::newRow("start beyond the clip") << QStringList {"-ts", "00:00:01:00"} << "no frame at";
        // At 25 frames per second the last field runs from 0 to 24, so 25 is refused as a time
        // code before any frame is looked up.
        QTest::newRow("frames beyond the rate") << QStringList {"-ts", "00:00:00:25"} << "not a time code";
        // The empty error text marks the row that tests the clip name instead of an option. The
        // test then asks for "../studio/plate", which leads back to a clip that exists, and checks
        // only that some error is reported.
        QTest::newRow("unknown clip") << QStringList {"-so", "studio"} << "";
    }

    void transferProgramRefuses()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, error);
        testenv::ClipServerRoot server(qstrPath("root"));
        server.qstrAddClip("studio", "plate", "p", 3);
        // The destination lies one folder deeper than needed, so that a file written beside it
        // would be found in dest.
        QDir().mkpath(qstrPath("dest/inner"));
        const QString clip = error.isEmpty() ? QStringLiteral("../studio/plate") : QStringLiteral("plate");
        const ProgramRun run = stctRun(
            "XMLGet.exe", QStringList {clip, "-fd", qstrPath("dest/inner")} + options + QStringList {"-so", "studio"});
        QCOMPARE(run.eStatus, QProcess::NormalExit);
        QVERIFY(run.iExitCode != 0);
        // XMLGet.exe reports its errors as an ERROR element in the progress on standard output,
        // while XMLDir.exe writes them to standard error.
        const QString status = qstrStatusOf(run.baOut);
        QVERIFY2(status.startsWith(QStringLiteral("ERROR: ")) && status.contains(error), run.baOut.constData());
        // Nothing was written, inside the folder or beside it.
        QCOMPARE(QDir(qstrPath("dest/inner")).entryList(QDir::Files).size(), 0);
        QCOMPARE(QDir(qstrPath("dest")).entryList(QDir::Files).size(), 0);
    }

    void transferProgramStopsAtABadFrame()
    {
        testenv::ClipServerRoot server(qstrPath("root"));
        const QString clip = server.qstrAddClip("studio", "plate", "p", 4);
        // The third of the four frames is overwritten with text under its old name, so the clip
        // still looks complete until that frame is read.
        QFile broken(QDir(clip).filePath("p0003.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not an image");
        broken.close();
        QDir().mkpath(qstrPath("dest"));
        const ProgramRun run = stctRun("XMLGet.exe", {"plate", "-fd", qstrPath("dest"), "-fo", "tif", "-so", "studio"});
        QCOMPARE(run.iExitCode, 1);
        QVERIFY(qstrStatusOf(run.baOut).startsWith(QStringLiteral("ERROR: Unable to read")));
        // The two frames before the bad one stay in the folder, and the good fourth one is not
        // delivered: the transfer stops at the first error. Without -fn the files keep the clip's
        // own name.
        QCOMPARE(QDir(qstrPath("dest")).entryList(QDir::Files), (QStringList {"p0001.tif", "p0002.tif"}));

        // A file that is there already is not overwritten.
        const ProgramRun again = stctRun(
            "XMLGet.exe", {"plate", "-fd", qstrPath("dest"), "-fo", "tif", "-tl", "00:00:00:01", "-so", "studio"});
        // With a length of one frame the broken third frame is not asked for, so the failure can
        // only come from p0001.tif, left by the first run.
        QCOMPARE(again.iExitCode, 1);
        QVERIFY(qstrStatusOf(again.baOut).contains(QStringLiteral("exists already")));
        QVERIFY(testenv::bImageIsColour(qstrPath("dest/p0001.tif"), testenv::qcolFrame(0)));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code has to be included
// below, after the class.
PLINTRA_TEST_MAIN(TstClipServerXml)
#include "tst_clipserverxml.moc"
