/*
 * Checks how the program's arguments become the thing it opens at start. A temporary folder is
 * filled once with a five-frame sequence, a single picture and a text file, and the tests only
 * read from it. Argument lists go through stctParseCommandLine, whose result names a project, a
 * clip, an output path and the clips that could not be read; eChooseStartupOpen then picks one
 * thing to open from such a result and a recovery path. Since parsing probes real files, the tests
 * also check that no message box appears and no movie stays open.
 */
#include "TestEnvironment.h"

#include "app/ClipProbe.h"
#include "app/CommandLine.h"
#include "app/Startup.h"
#include "brandor.h"

#include <QDir>
#include <QFile>

class TestCommandLine : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Only joins the names; the file need not exist, and several tests use it to name files that
    // are missing.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Writes shot.0001.png to shot.0005.png, the number padded with zeros to four digits. The
        // probe test relies on both the range and the width.
        for (int frame = 1; frame <= 5; ++frame)
            QVERIFY(testenv::bWriteImage(path(QStringLiteral("shot.%1.png").arg(frame, 4, 10, QLatin1Char('0'))), 64, 48));
        QVERIFY(testenv::bWriteImage(path(QStringLiteral("plate.png")), 32, 16));
        QFile notes(path(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not an image\n");
    }

    void parses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("rateGiven");
        QTest::addColumn<float>("rate");

        const QString shot = QStringLiteral("@shot.0002.png");
        QTest::newRow("project by extension") << QStringList{"/p/a.pln"} << "/p/a.pln" << "" << false << false << 0.0f;
        QTest::newRow("extension in any case") << QStringList{"/p/A.PLN"} << "/p/A.PLN" << "" << false << false << 0.0f;
        // The project extension is looked for inside the name, not just at its end, so a backup
        // copy such as a.pln.bak still counts as a project.
        QTest::newRow("extension anywhere") << QStringList{"/p/a.pln.bak"} << "/p/a.pln.bak" << "" << false << false
                                            << 0.0f;
        QTest::newRow("last project wins") << QStringList{"/p/a.pln", "/p/b.pln"} << "/p/b.pln" << "" << false << false
                                           << 0.0f;
        // The file does not exist either, so it is no readable clip and both results stay empty.
        QTest::newRow("other product's project is no project")
            << QStringList{"/p/a.plp"} << "" << "" << false << false << 0.0f;
        QTest::newRow("a readable clip") << QStringList{shot} << "" << shot << false << false << 0.0f;
        QTest::newRow("project and clip both kept") << QStringList{shot, "/p/a.pln"} << "/p/a.pln" << shot << false
                                                    << false << 0.0f;
        // The file after "-o" is a readable clip, yet the clip stays empty: the argument belongs
        // to the option and is not looked at again. outputPathIsKept checks where it goes.
        QTest::newRow("-o consumes its argument") << QStringList{"-o", shot} << "" << "" << false << false << 0.0f;
        QTest::newRow("-o last is probed and ignored") << QStringList{shot, "-o"} << "" << shot << false << false << 0.0f;
        QTest::newRow("overwrite flag") << QStringList{"--overwrite-original"} << "" << "" << true << false << 0.0f;
        QTest::newRow("frame rate") << QStringList{"--frame-rate", "23.976"} << "" << "" << false << true << 23.976f;
        // The word after the option is used up even when it is no number. It is a readable clip
        // here, so an empty clip proves that it was not tried a second time, and the rate stays at
        // 0 and not given.
        QTest::newRow("bad frame rate changes nothing and is consumed")
            << QStringList{"--frame-rate", shot} << "" << "" << false << false << 0.0f;
        QTest::newRow("missing frame rate") << QStringList{"--frame-rate"} << "" << "" << false << false << 0.0f;
        QTest::newRow("unreadable clip ignored") << QStringList{"@notes.txt", "@missing.png"} << "" << "" << false
                                                 << false << 0.0f;
        QTest::newRow("style option is no clip") << QStringList{"--no-cwk-style"} << "" << "" << false << false << 0.0f;
    }

    void parses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, project);
        QFETCH(QString, clip);
        QFETCH(bool, overwrite);
        QFETCH(bool, rateGiven);
        QFETCH(float, rate);
        // "@name" stands for a file in the fixture folder.
        const auto resolve = [this](QString text) {
            // "@shot.0002.png" becomes the full path of that file in the fixture folder. Other
            // text passes unchanged, an empty expected value included, so arguments and expected
            // results can go through the same function.
            return text.startsWith(QLatin1Char('@')) ? path(text.mid(1)) : text;
        };
        for (QString& argument : arguments)
            argument = resolve(argument);

        // Created before the parse, so that a box shown while parsing would be recorded.
        testenv::ModalAnswerer answerer;
        const CommandLine result = stctParseCommandLine(arguments, QStringLiteral(".pln"));
        QCOMPARE(result.qstrProject, resolve(project));
        QCOMPARE(result.qstrClip, resolve(clip));
        QCOMPARE(result.bOverwriteOriginal, overwrite);
        QCOMPARE(result.bFrameRateGiven, rateGiven);
        QCOMPARE(result.fFrameRate, rate);
        QVERIFY2(answerer.boxes().isEmpty(), "the command line never shows a message");
        // Parsing opens clips to see whether they can be read. Each one has to be closed again, or
        // the count would stay above zero and disturb later tests.
        QCOMPARE(pGetImageIORouter()->iOpenMovieCount(), 0);
    }

    // Named as clips but not readable: listed, in order, for start-up to report; options
    // and what was read are not.
    void unreadableClipsAreListed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("not an image") << QStringList {"@notes.txt"} << QStringList {"@notes.txt"};
        // Frames 1 to 5 of the same sequence lie beside it, but number 1001 does not exist. The
        // neighbours must not make the missing frame count as readable.
        QTest::newRow("no such file") << QStringList {"@shot.1001.png"} << QStringList {"@shot.1001.png"};
        QTest::newRow("in the order named, beside a readable clip")
            << QStringList {"@missing.png", "@shot.0002.png", "@notes.txt"} << QStringList {"@missing.png", "@notes.txt"};
        QTest::newRow("options are no clips") << QStringList {"--no-cwk-style", "@shot.0001.png", "-o"} << QStringList {};
        // The file is missing too, but a name with the project extension is never listed as a
        // clip; a project that cannot be opened is a matter for the opener.
        QTest::newRow("a project is no clip") << QStringList {"@old.pln"} << QStringList {};
    }

    void unreadableClipsAreListed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, listed);
        const auto resolve = [this](QStringList texts) {
            for (QString& text : texts)
                if (text.startsWith(QLatin1Char('@')))
                    text = path(text.mid(1));
            return texts;
        };
        testenv::ModalAnswerer answerer;
        const CommandLine result = stctParseCommandLine(resolve(arguments), QStringLiteral(".pln"));
        QCOMPARE(result.qslUnreadableClips, resolve(listed));
        QVERIFY2(answerer.boxes().isEmpty(), "the command line never shows a message");
    }

    // A shell pattern that matched a folder of documents names each once, up to a bound.
    void unreadableClipsAreBounded()
    {
        QStringList arguments;
        // Makes gone0.png to gone24.png, none of which exist. With the long name added below there
        // are 26 arguments, and the expected list is simply the first kiMaxUnreadableClips of
        // them, which holds while that bound is at most 25.
        for (int i = 0; i < 25; ++i)
            arguments << path(QStringLiteral("gone%1.png").arg(i));
        arguments << QStringLiteral("/") + QString(5000, QLatin1Char('a'));
        const CommandLine result = stctParseCommandLine(arguments, QStringLiteral(".pln"));
        QCOMPARE(result.qslUnreadableClips, arguments.mid(0, CommandLine::kiMaxUnreadableClips));
        // The long name is 5001 characters with its slash. In the list above it lies beyond the
        // bound, so it is parsed alone here to show that a single entry is cut to 4096.
        QCOMPARE(stctParseCommandLine({arguments.last()}, ".pln").qslUnreadableClips.first().size(), 4096);
    }

    void startupPreference_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<bool>("recoveryExists");
        QTest::addColumn<int>("expected");
        // The enum travels as int, so it needs no metatype declaration. The rows set the order:
        // project, clip, recovery file, nothing.
        QTest::newRow("project beats clip") << "/p/a.pln" << "/c/shot.png" << true << int(StartupOpen::Project);
        QTest::newRow("clip beats recovery") << "" << "/c/shot.png" << true << int(StartupOpen::Clip);
        QTest::newRow("recovery when it exists") << "" << "" << true << int(StartupOpen::AutoRecover);
        QTest::newRow("missing recovery file") << "" << "" << false << int(StartupOpen::Nothing);
    }

    void startupPreference()
    {
        QFETCH(QString, project);
        QFETCH(QString, clip);
        QFETCH(bool, recoveryExists);
        QFETCH(int, expected);
        CommandLine commandLine;
        commandLine.qstrProject = project;
        commandLine.qstrClip = clip;
        // A picture serves as the recovery file, because the choice depends on whether the file
        // exists and not on what is in it. The project and clip paths in the rows do not exist at
        // all; their names are enough.
        const QString recovery = recoveryExists ? path(QStringLiteral("plate.png")) : path(QStringLiteral("gone.pln"));
        QCOMPARE(int(eChooseStartupOpen(commandLine, recovery)), expected);
        // The same choice without any recovery path. Only the row that expected AutoRecover
        // changes, to Nothing; "clip beats recovery", for example, must give Clip both times.
        QCOMPARE(int(eChooseStartupOpen(commandLine, QString())), expected == int(StartupOpen::AutoRecover)
                                                                    ? int(StartupOpen::Nothing)
                                                                    : expected);
    }

    void probeReadsSequenceFromFiles()
    {
        CW_BaseClipInfo base;
        CW_ClipInfo clip;
        const QString file = path(QStringLiteral("shot.0003.png"));
        // One frame from the middle is enough to find the whole run: from 0003 the probe reaches 1
        // and 5, which makes 5 - 1 + 1 = 5 images. The name is split around the number into
        // "shot." and ".png", and iThirdNumber is 4, as many as the digits in 0003.
        QVERIFY(bGetClipImageInfo(file, base, clip, nullptr));
        // The movie is closed under the same path once the probe has succeeded; the count at the
        // end of the test would show one left open.
        vCloseMovie(file);
        QCOMPARE(base.uiWidth, 64u);
        QCOMPARE(base.uiHeight, 48u);
        QCOMPARE(clip.iFirstFileNumber, 1);
        QCOMPARE(clip.iLastFileNumber, 5);
        QCOMPARE(clip.iThirdNumber, 4);
        QCOMPARE(clip.qstrFileName, QStringLiteral("shot."));
        QCOMPARE(clip.qstrThirdPart, QStringLiteral(".png"));
        QCOMPARE(base.uiGetNumImageFilesInClip(), 5u);
        QCOMPARE(base.fFrameRate, 25.0f); // stills carry no rate: the description's own stays

        CW_BaseClipInfo single;
        CW_ClipInfo singleClip;
        // This name has no number to count through, so the clip is a single image even with other
        // pictures in the folder.
        QVERIFY(bGetClipImageInfo(path(QStringLiteral("plate.png")), single, singleClip, nullptr));
        vCloseMovie(path(QStringLiteral("plate.png")));
        QCOMPARE(single.uiWidth, 32u);
        QCOMPARE(single.uiGetNumImageFilesInClip(), 1u);
        QCOMPARE(pGetImageIORouter()->iOpenMovieCount(), 0);
    }

    void productFromExecutable_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("product");
        QTest::newRow("plain") << "/opt/bin/plintra" << "plintra";
        // The folder goes first, then everything from the first dot of the file name:
        // "plintra.pro.exe" gives "plintra". In that order the dot of "./" in the next row does no
        // harm.
        QTest::newRow("stops at the first dot") << "C:/bin/plintra.pro.exe" << "plintra";
        QTest::newRow("other product") << "./plintra4ae" << "plintra4ae";
    }

    void productFromExecutable()
    {
        QFETCH(QString, executable);
        QFETCH(QString, product);
        QCOMPARE(qstrProductFromExecutable(executable), product);
    }

    // "-o" keeps its path (bounded) for the render dialog's first folder.
    void outputPathIsKept()
    {
        // The folder need not exist: the path is kept as text.
        QCOMPARE(stctParseCommandLine({"-o", "/renders/shot"}, ".pln").qstrOutputPath, QStringLiteral("/renders/shot"));
        // With "-o" in last place there is no path to take, and the argument before it must not be
        // used instead.
        QVERIFY(stctParseCommandLine({"/renders/shot", "-o"}, ".pln").qstrOutputPath.isEmpty());
        QCOMPARE(stctParseCommandLine({"-o", QString(5000, QLatin1Char('a'))}, ".pln").qstrOutputPath.size(), 4096);
    }
};

PLINTRA_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
