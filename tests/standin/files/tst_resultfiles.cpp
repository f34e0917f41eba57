// Where a new project's result clips go, as the engine sets it from the folder the project
// is made in, and taking a clip out of a project.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "brandor.h"
#include "standin/files/ClipFrames.h"
#include "standin/files/ProjectFile.h"
#include "standin/imaging/Parallel.h"
#include "standin/modules/RenderSteps.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/remove.h"
#include "velmor/viewer.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class TstResultFiles : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_pDir;

    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }

    // A project made as the New Project dialog makes it: the clip's descriptions as probed,
    // the project file in the location.
    CW_Instance pNew(const QString& firstImage, const QString& location)
    {
        CW_Instance probed = standin::testing::pCreateProjectFromClip(firstImage, QStringLiteral("shot"));
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(probed, 1);
        CW_ClipInfo clip = *pcstctGetClipInfo(probed, 1);
        vCloseProject(probed);
        testenv::QuietXmlHandler errors;
        CW_Color colours[5];
        return pNewProject(pstctBRD_GetCallbackStruct(), &base, QStringLiteral("shot"), &clip, QString(), false,
            QStringLiteral("shot"), true, location, 100, "", errors, nullptr, colours);
    }

    // A file as a write left it, last written `age` seconds ago.
    static bool bLeave(const QString& path, int age)
    {
        QFile file(path);
        // Flushed first: a write at the close would make it new again.
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, 'x')) != 4096 || !file.flush())
            return false;
        return file.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime);
    }

    // The temporaries a killed render (image frames, a movie, a conversion's staged files)
    // left, and files that only look like them, in the folder; the names expected to stay.
    static QStringList qstrlLeaveTemporaries(const QString& folder)
    {
        QDir().mkpath(folder);
        const int hour = 3600;
        const QList<QPair<QString, int>> stale {{".Remove_shot.1001.png.plintra-tmp-0f3a9c2e7b6d1485", hour},
            {".Remove_shot.mov.plintra-tmp-00000000000000ff", hour}, {".x.plintra-tmp-0000000000000000", hour},
            {".Remove_shot.1001.png.plintra-staged-0123456789abcdef", 48 * hour}};
        const QList<QPair<QString, int>> kept {
            // The user's own files, some named as earlier versions named their temporaries.
            {".edit.review.partial", hour}, {".notes.backup.partial", hour}, {".Remove_shot.dRKwqZ.partial", hour},
            {".shot.0123456789ABCDEF.part", hour}, {".shot.0123456789abcdef.part", hour},
            // Our mark's look, but not the shape of a name we give.
            {"Remove_shot.1001.png.plintra-tmp-0f3a9c2e7b6d1485", hour},
            {".Remove_shot.1001.png.plintra-tmp-0F3A9C2E7B6D1485", hour},
            {".Remove_shot.1001.png.plintra-tmp-0f3a9c2e7b6d148", hour},
            {".Remove_shot.1001.png.plintra-tmp-0f3a9c2e7b6d14850", hour},
            {".Remove_shot.1001.png.plintra-tmp-0f3a9c2e7b6d1485.keep", hour},
            {".Remove_shot.1001.png.plintra-temp-0f3a9c2e7b6d1485", hour}, {".plintra-tmp-0f3a9c2e7b6d1485", hour},
            {"..plintra-tmp-0f3a9c2e7b6d1485", hour},
            // Ours, but written to a moment ago (a write may be under way), or staged for a
            // conversion an hour ago (the conversion may still be writing the others).
            {".Remove_shot.1002.png.plintra-tmp-00000000000000aa", 0},
            {".Remove_shot.1002.png.plintra-staged-00000000000000bb", hour}};
        for (const auto& [name, age] : stale + kept)
            if (!bLeave(folder + '/' + name, age))
                return {};
        // Named as ours, but a folder and a link to a user's file.
        QDir().mkpath(folder + "/.frames.plintra-tmp-0123456789abcdef");
        QFile::link(folder + "/Remove_shot.1001.png.plintra-tmp-0f3a9c2e7b6d1485",
            folder + "/.link.plintra-tmp-0123456789abcdef");
        QStringList names {".frames.plintra-tmp-0123456789abcdef", ".link.plintra-tmp-0123456789abcdef"};
        for (const auto& [name, age] : kept)
            names << name;
        return names;
    }

    static QStringList qstrlHidden(const QString& folder)
    {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeIf([](const QString& name) { return !name.startsWith('.') && !name.contains(".plintra-"); });
        names.sort();
        return names;
    }

private slots:
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_pDir->isValid());
    }

    void cleanup() { standin::testing::vReset(); }

    void newProjectRendersWhereItIsMade_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("folder");
        QTest::newRow("Results beside the plates") << "plates/Results" << false << "Results"
                                                   << "plates/Results";
        QTest::newRow("deeper inside") << "plates/work/v2" << false << "work/v2"
                                       << "plates/work/v2";
        QTest::newRow("the plates' own folder") << "plates" << false << "Results"
                                                << "plates/Results";
        QTest::newRow("elsewhere") << "projects/shot" << true << ""
                                   << "projects/shot";
        QTest::newRow("a sibling whose name starts like the plates'") << "plates2" << true << ""
                                                                      << "plates2";
    }

    // The output folder follows the location; inside the clip's folder it is kept relative
    // to it, so that the two move together; never the plates' own folder.
    void newProjectRendersWhereItIsMade()
    {
        QFETCH(QString, location);
        QFETCH(bool, absolute);
        QFETCH(QString, directory);
        QFETCH(QString, folder);
        const QString first = testenv::qstrWriteSequence(qstrPath("plates"), QStringLiteral("shot_"), 3);
        QDir().mkpath(qstrPath(location));
        CW_Instance project = pNew(first, qstrPath(location));
        QVERIFY(bIsValidInstance(project));
        QCOMPARE(bool(bGetOutputDirectoryAbsolute(project)), absolute);
        QCOMPARE(qstrGetOutputDirectory(project), absolute ? QDir(qstrPath(location)).absolutePath() : directory);
        QVERIFY(!bProjectHasChanged(project));

        CW_ClipInfo result;
        result.bSourceClip = false;
        const CW_CLIP_ID clip
            = eRegisterBaseClip(project, QStringLiteral("out"), *pcstctGetBaseClipInfo(project, 1), result);
        QCOMPARE(
            QDir(pcstctGetClipInfo(project, clip)->qstrFolder).absolutePath(), QDir(qstrPath(folder)).absolutePath());
        QVERIFY(standin::bWriteClipFrame(project, clip, 0, QImage(8, 8, QImage::Format_RGB32)));
        QCOMPARE(QDir(qstrPath("plates")).entryList(QDir::Files).size(), 3);
    }

    void aFrameWritesItsFilesInOrder_data()
    {
        QTest::addColumn<int>("blocked");
        QTest::addColumn<bool>("threadless");
        QTest::newRow("both written") << -1 << false;
        QTest::newRow("the first cannot be put in place") << 0 << false;
        QTest::newRow("the second cannot be put in place") << 1 << false;
        QTest::newRow("both written, no thread to give") << -1 << true;
        QTest::newRow("the first cannot be put in place, no thread to give") << 0 << true;
    }

    // A frame's files go to the disk at once, yet each is put in place only after the one
    // before it, and none after the first that fails: the files replaced are those one after
    // the other would replace, and the message is that first failure's.
    void aFrameWritesItsFilesInOrder()
    {
        QFETCH(int, blocked);
        QFETCH(bool, threadless);
        const QString first = testenv::qstrWriteSequence(qstrPath("plates"), QStringLiteral("shot_"), 3);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("shot"));
        vSetDefaultFileExtension(project, "tif");
        std::vector<CW_CLIP_ID> clips;
        for (const QString& name : {QStringLiteral("Composite_shot"), QStringLiteral("Layer_shot")}) {
            CW_ClipInfo result;
            result.bSourceClip = false;
            clips.push_back(eRegisterBaseClip(project, name, *pcstctGetBaseClipInfo(project, 1), result));
        }
        QImage composite(1920, 1080, QImage::Format_RGB888);
        QImage layer(1920, 1080, QImage::Format_RGBA8888);
        for (QImage* image : {&composite, &layer})
            for (int y = 0; y < image->height(); ++y)
                for (qsizetype i = 0; i < image->bytesPerLine(); ++i)
                    image->scanLine(y)[i] = uchar((y * 7 + i * 13) % 251);
        // Opaque, so that it reads back as it was (the reader premultiplies).
        for (int y = 0; y < layer.height(); ++y)
            for (int x = 0; x < layer.width(); ++x)
                layer.scanLine(y)[4 * x + 3] = 255;
        std::vector<QString> paths;
        for (CW_CLIP_ID clip : clips)
            paths.push_back(standin::qstrClipFramePath(project, clip, 1));
        QVERIFY(QDir().mkpath(QFileInfo(paths[0]).absolutePath()));
        // A folder where the file would go: the rename onto it fails once the bytes are written.
        if (blocked >= 0)
            QVERIFY(QDir().mkpath(paths[std::size_t(blocked)]));
        std::string error;
        const auto restore = qScopeGuard([] { standin::imaging::vRefuseThreadStarts(0); });
        standin::imaging::vRefuseThreadStarts(threadless ? 1 << 20 : 0);
        const bool written = standin::bWriteClipFrames(
            project, {{clips[0], 1, composite}, {clips[1], 1, layer}}, &error);
        standin::imaging::vRefuseThreadStarts(0);
        QCOMPARE(written, blocked < 0);
        const QString blockedName = blocked >= 0 ? QFileInfo(paths[std::size_t(blocked)]).fileName() : QString();
        QVERIFY2(blocked < 0 || QString::fromStdString(error).contains(blockedName), error.c_str());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const bool expected = blocked < 0 || int(i) < blocked;
            QCOMPARE(QFileInfo(paths[i]).isFile(), expected);
            if (expected)
                QCOMPARE(QImage(paths[i]).convertToFormat(i == 0 ? composite.format() : layer.format()),
                    i == 0 ? composite : layer);
        }
        // No temporary file stays behind.
        QCOMPARE(QDir(QFileInfo(paths[0]).absolutePath())
                     .entryList({QStringLiteral(".*.plintra-*")}, QDir::Files | QDir::Hidden),
            QStringList());
        vCloseProject(project);
    }

    void deletingAClip_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("an imported clip") << "imported" << true;
        QTest::newRow("the main clip") << "main" << false;
        QTest::newRow("a clip others are derived from") << "base of another" << false;
        QTest::newRow("a clip not in the project") << "unknown" << false;
    }

    // Only a clip nothing else rests on goes; the project forgets every use of it and keeps
    // its files on disk.
    void deletingAClip()
    {
        QFETCH(QString, clip);
        QFETCH(bool, deleted);
        const QString first = testenv::qstrWriteSequence(qstrPath("plates"), QStringLiteral("shot_"), 3);
        const QString second = testenv::qstrWriteSequence(qstrPath("other"), QStringLiteral("other_"), 3);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("shot"));
        CW_ClipInfo files = *pcstctGetClipInfo(project, 1);
        files.qstrFolder = qstrPath("other");
        files.qstrFileName = QStringLiteral("other_");
        const CW_CLIP_ID imported
            = eRegisterBaseClip(project, QStringLiteral("other"), *pcstctGetBaseClipInfo(project, 1), files);
        CW_ClipInfo derivedFiles;
        derivedFiles.bSourceClip = false;
        const CW_CLIP_ID base
            = eRegisterBaseClip(project, QStringLiteral("base"), *pcstctGetBaseClipInfo(project, 1), derivedFiles);
        eRegisterDerivedClip(project, base, &derivedFiles, QStringLiteral("derived"), true);
        setProxyHalfResClipID(project, imported);
        vSetProjectHasChanged(project, false);
        const CW_CLIP_ID target = clip == QLatin1String("imported") ? imported
            : clip == QLatin1String("main")                         ? 1
            : clip == QLatin1String("base of another")              ? base
                                                                    : 99;
        const std::size_t before = pglGetClipList(project).size();

        QCOMPARE(bool(bDeleteClip(project, target)), deleted);
        QCOMPARE(pglGetClipList(project).size(), before - (deleted ? 1 : 0));
        QCOMPARE(bool(bIsClipRegistered(project, target)), !deleted && target != 99);
        QCOMPARE(bool(bProjectHasChanged(project)), deleted);
        QCOMPARE(getProxyHalfResClipID(project), deleted ? CW_CLIP_ID(0) : imported);
        QVERIFY(QFile::exists(second));
    }

    void takingBackARenderedFrame_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a rendered clip") << "rendered" << true;
        QTest::newRow("the main clip") << "main" << false;
        // Taken from the rendered clip: its frame's file is that clip's.
        QTest::newRow("a clean-plate clip") << "clean plates" << false;
    }

    // Undoing a render deletes the frame's file of a rendered clip only: never the footage,
    // nor a file a sparse clip lists.
    void takingBackARenderedFrame()
    {
        QFETCH(QString, clip);
        QFETCH(bool, taken);
        const QString first = testenv::qstrWriteSequence(qstrPath("plates"), QStringLiteral("shot_"), 3);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("shot"));
        CW_ClipInfo files = *pcstctGetClipInfo(project, 1);
        files.bSourceClip = false;
        files.qstrFolder = qstrPath("out");
        QVERIFY(QDir().mkpath(files.qstrFolder));
        const CW_CLIP_ID rendered = eRegisterDerivedClip(project, 1, &files, QStringLiteral("rendered"), false);
        const QString renderedFile = standin::qstrClipFramePath(project, rendered, 1);
        QVERIFY(QFile::copy(standin::qstrClipFramePath(project, 1, 1), renderedFile));
        QVERIFY(bMakeFrameCurrent(project, 1));
        vSetClipIDToDisplay(project, rendered);
        const CW_CLIP_ID plates = createCleanplateClipFromCurrentFrame(project, 0);
        QVERIFY(plates != 0);
        QVERIFY(pcstctGetClipInfo(project, plates)->bSparse);
        const CW_CLIP_ID target = clip == QLatin1String("rendered") ? rendered
            : clip == QLatin1String("main")                         ? CW_CLIP_ID(1)
                                                                    : plates;
        const QString file = standin::qstrClipFramePath(project, target, 1);
        QCOMPARE(file, target == plates ? renderedFile : file);
        QVERIFY(QFile::exists(file));
        QCOMPARE(standin::bRemoveRenderedFrame(project, target, 1), taken);
        QCOMPARE(QFile::exists(file), !taken);
        QVERIFY(QFile::exists(standin::qstrClipFramePath(project, 1, 1)));
        vCloseProject(project);
    }

    // A render killed part-way left its temporaries in the output folder: the next frame
    // written there removes them, and only them; a temporary open anywhere stays, as does
    // another user's.
    void killedWritesTemporariesGoAtTheNextWrite()
    {
        const QString first = testenv::qstrWriteSequence(qstrPath("plates"), QStringLiteral("shot_"), 3);
        QDir().mkpath(qstrPath("plates/Results"));
        CW_Instance project = pNew(first, qstrPath("plates/Results"));
        QVERIFY(bIsValidInstance(project));
        CW_ClipInfo result;
        result.bSourceClip = false;
        const CW_CLIP_ID clip
            = eRegisterBaseClip(project, QStringLiteral("Remove_shot"), *pcstctGetBaseClipInfo(project, 1), result);
        const QString folder = QDir(pcstctGetClipInfo(project, clip)->qstrFolder).absolutePath();
        QStringList kept = qstrlLeaveTemporaries(folder);
        QVERIFY(!kept.isEmpty());
        // A write of this process under way: old, open and locked.
        const QString held = folder + "/.Remove_shot.1003.png.plintra-tmp-1234567890abcdef";
        QVERIFY(bLeave(held, 3600));
        const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const auto closer = qScopeGuard([fd] { ::close(fd); });
        QVERIFY(::flock(fd, LOCK_EX) == 0);
        kept << QFileInfo(held).fileName();
        // Another program reading one: old, open, not locked.
        const QString read = folder + "/.Remove_shot.1004.png.plintra-tmp-234567890abcdef1";
        QVERIFY(bLeave(read, 3600));
        QProcess reader;
        reader.start(QStringLiteral("/bin/sh"), {"-c", "exec 3<\"$0\" && echo open && read line", read});
        const auto ender = qScopeGuard([&reader] {
            reader.closeWriteChannel();
            reader.waitForFinished(5000);
        });
        QVERIFY(reader.waitForReadyRead(5000));
        QCOMPARE(reader.readAllStandardOutput(), QByteArray("open\n"));
        kept << QFileInfo(read).fileName();
        // Another user's, where this one may give a file away (root).
        const QString others = folder + "/.Remove_shot.1005.png.plintra-tmp-34567890abcdef12";
        QVERIFY(bLeave(others, 3600));
        if (::chown(QFile::encodeName(others).constData(), 65534, 65534) == 0) {
            kept << QFileInfo(others).fileName();
        } else {
            qInfo("no file of another user here: %s", std::strerror(errno));
            QVERIFY(QFile::remove(others));
        }
        kept.sort();

        QVERIFY(standin::bWriteClipFrame(project, clip, 1, QImage(8, 8, QImage::Format_RGB32)));
        QCOMPARE(qstrlHidden(folder), kept);
        QVERIFY(QFileInfo(folder + "/Remove_shot.1001.png.plintra-tmp-0f3a9c2e7b6d1485").isFile());
        QCOMPARE(reader.state(), QProcess::Running);
    }

    // The same when the project is opened, beside the project file and in its output folder.
    void killedWritesTemporariesGoWhenTheProjectOpens()
    {
        const QString first = testenv::qstrWriteSequence(qstrPath("plates"), QStringLiteral("shot_"), 3);
        QDir().mkpath(qstrPath("work"));
        const QString projectPath = testenv::qstrWriteProject(qstrPath("work/shot.plp"), first);
        QVERIFY(QFile::exists(projectPath));
        CW_Instance opened = testenv::pOpenProjectFile(projectPath);
        const QString output = standin::qstrClipOutputFolder(*opened);
        vCloseProject(opened);
        QVERIFY(output != qstrPath("work"));
        QStringList keptBeside = qstrlLeaveTemporaries(qstrPath("work"));
        QStringList keptOutput = qstrlLeaveTemporaries(output);
        QVERIFY(!keptBeside.isEmpty() && !keptOutput.isEmpty());
        keptBeside.sort();
        keptOutput.sort();

        CW_Instance project = testenv::pOpenProjectFile(projectPath);
        QVERIFY(bIsValidInstance(project));
        QCOMPARE(qstrlHidden(qstrPath("work")), keptBeside);
        QCOMPARE(qstrlHidden(output), keptOutput);
    }

    void closingDropsOnlyRendersTheFileDoesNotList_data()
    {
        QTest::addColumn<bool>("savedAfterRender");
        QTest::addColumn<bool>("kept");
        QTest::newRow("rendered, then saved") << true << true;
        QTest::newRow("rendered after the last save") << false << false;
    }

    // A close told to drop the cached renders deletes the rendered files of a clip only when
    // the project file does not list it; the plates are never touched.
    void closingDropsOnlyRendersTheFileDoesNotList()
    {
        QFETCH(bool, savedAfterRender);
        QFETCH(bool, kept);
        const QString first = testenv::qstrWriteSequence(qstrPath("plates"), QStringLiteral("shot_"), 3);
        QDir().mkpath(qstrPath("plates/Results"));
        CW_Instance project = pNew(first, qstrPath("plates/Results"));
        QVERIFY(bIsValidInstance(project));
        QVERIFY(bSaveProject(project));
        CW_ClipInfo result;
        result.bSourceClip = false;
        const CW_CLIP_ID clip
            = eRegisterBaseClip(project, QStringLiteral("Remove_shot"), *pcstctGetBaseClipInfo(project, 1), result);
        QVERIFY(standin::bWriteClipFrame(project, clip, 1, QImage(8, 8, QImage::Format_RGB32)));
        const CW_ClipInfo* files = pcstctGetClipInfo(project, clip);
        const QString rendered = standin::projectfile::qstrClipFilePath(*files, files->iFirstFileNumber + 1);
        QVERIFY2(QFile::exists(rendered), qPrintable(rendered));
        if (savedAfterRender)
            QVERIFY(bSaveProject(project));

        QVERIFY(bCleanUpOnProjectClose(project, 0, false, {1, clip}));
        QCOMPARE(QFile::exists(rendered), kept);
        QCOMPARE(QDir(qstrPath("plates")).entryList({QStringLiteral("shot_*")}, QDir::Files).size(), 3);
    }
};

PLINTRA_TEST_MAIN(TstResultFiles)
#include "tst_resultfiles.moc"
