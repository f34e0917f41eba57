// The project file's lens data read back through the engine's open: a file written before
// lens data was kept still opens, with new cameras; every damage to the lens section, and
// every value beyond what it may be, is refused by name before the project opens.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Checks how a clip's camera parameters and calibration lines are kept in the project file. One
// small project is written and its lens section compared as literal text; the same bytes are then
// opened with that section cut out, or with pieces of it replaced so that opening must fail.
// Edited bytes are sealed before they are opened, and qstrPflnOpenMessage turns the outcome into a
// message to compare. The expected section and the search texts of the edits all depend on the
// values set in baSmallProjectFile, so they have to change together.
QByteArray baPflnRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void vPflnWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The user message of opening the file, empty when it opens.
QString qstrPflnOpenMessage(const QString& path)
{
    try {
        // Other exceptions than CW_BadFile pass through to the test, so an empty result does mean
        // that the file opened.
        testenv::pOpenProjectFile(path);
    } catch (const CW_BadFile& error) {
        return QString::fromStdString(error.strUserMessage());
    }
    return QString();
}

} // namespace

class TstProjectFileLens : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_qstrFirst;

    QString qstrPath(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // A project whose clip 1 has an anamorphic camera with a keyed term, and lines on frame 2:
    // two segments, one of them on line 0.
    QByteArray baSmallProjectFile(const QString& path)
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        CW_CameraParameterSet* set = pGetClipCameraParameters(project, 1);
        set->pCameraModel->setStaticValue(9);
        // Keys leave the static value alone: the file records "Cxx=0" and after it the two keys,
        // each with the parameter's name at its end.
        set->pCxx->setValueAt(-0.25f, 1.0f);
        set->pCxx->setValueAt(0.5f, 2.0f);
        CW_LineSegment on;
        on.fStartX = 1.5f;
        on.fStartY = 2.0f;
        on.fEndX = 21.5f;
        on.fEndY = 2.0f;
        // Together with the 0 that stands before them in the file, these describe the line through
        // both points: 0 * x + 1 * y - 2 = 0 holds at y = 2.
        on.fB = 1.0f;
        on.fC = -2.0f;
        on.iLine = 0;
        CW_LineSegment off = on;
        // INT_MAX marks a segment that lies on no line; the file writes it as "none".
        off.iLine = INT_MAX;
        // Passing true makes the entry for frame 2 when there is none. The other test passes false
        // to ask without creating it, and expects null.
        CW_LineParameters* lines = set->getLineParameters(2.0f, true);
        lines->vSetSegments({on, off});
        lines->vSetCurrentLine(0);
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
        vCloseProject(project);
        return baPflnRead(path);
    }

private slots:
    void initTestCase()
    {
        // Stops here if the directory could not be created, since the media and project files all
        // go into it.
        QVERIFY(m_dir.isValid());
        m_qstrFirst = testenv::qstrWriteSequence(qstrPath("media"), QStringLiteral("take1."), 3, 32, 24);
    }

    void cleanup() { standin::testing::vReset(); }

    // The section as the file keeps it, and the same project without it: what a file written
    // before lens data was kept holds. It opens, with the new camera of each clip.
    void fileWithoutLensDataStillOpens()
    {
        const QByteArray bytes = baSmallProjectFile(qstrPath("small.pln"));
        const int lens = bytes.indexOf("\n[lens 1]\n");
        QVERIFY(lens > 0);
        // The section runs from just after the line break to the checksum. With the break at 100
        // and the checksum at 600, it takes 499 bytes starting at 101.
        const QByteArray section = bytes.mid(lens + 1, bytes.indexOf("checksum=") - lens - 1);
        // The literal text fixes the order and spelling of the entries. "lines=2 0 2" holds the
        // frame, the current line and the number of segments; each segment line starts with its
        // frame and ends with its line or "none".
        QCOMPARE(section,
            QByteArray("[lens 1]\nCamera Model=9\nFocal Length=32\nCentre X=0.5\nCentre Y=0.5\nDistort=0\n"
                       "Distortion Enabled=1\nK1=0\nK2=0\nCxx=0\nkey=1 -0.25 linear Cxx\nkey=2 0.5 linear Cxx\n"
                       "Cxy=0\nCyx=0\nCyy=0\nCalibrate Centre=0\nEquidistant Lines=0\nLine Length Threshold=10\n"
                       "Input Clip=0\nCalibration Clip=0\nUndistorted Clip=0\nDistorted Clip=0\nlines=2 0 2\n"
                       "segment=2 1.5 2 21.5 2 0 1 -2 0\nsegment=2 1.5 2 21.5 2 0 1 -2 none\n"));

        const QString path = qstrPath("before.pln");
        QByteArray before = bytes;
        before.remove(lens + 1, section.size());
        vPflnWrite(path, testenv::baSealProjectFile(before));
        CW_Instance project = testenv::pOpenProjectFile(path);
        QVERIFY(bIsValidInstance(project));
        CW_CameraParameterSet* set = pGetClipCameraParameters(project, 1);
        // The saved camera had model 9, so 0 shows that this is a new camera and not the stored
        // one.
        QCOMPARE(set->pCameraModel->valueAt(0.0f), 0u);
        QCOMPARE(set->pFocalLength->valueAt(0.0f), 32.0f);
        QCOMPARE(set->pCxx->uiGetKeyCount(), 0u);
        QVERIFY(!set->getLineParameters(2.0f, false));
    }

    void damagedLensDataIsRefused_data()
    {
        QTest::addColumn<QList<QByteArrayList>>("edits");
        QTest::addColumn<QString>("detail");
        using Edits = QList<QByteArrayList>;
        QTest::newRow("camera of no clip")
            << Edits {{"[lens 1]", "[lens 9]"}} << "[lens 9] belongs to no clip of the project";
        // The first header has nothing under it, so a header by itself already counts as a record.
        QTest::newRow("camera recorded twice")
            << Edits {{"[lens 1]\n", "[lens 1]\n[lens 1]\n"}} << "the lens data of clip 1 is recorded twice";
        QTest::newRow("unknown parameter")
            << Edits {{"Cxy=0\n", "Cxy=0\nWobble=1\n"}} << "\"Wobble\" is no camera parameter in [lens 1]";
        QTest::newRow("parameter recorded twice")
            << Edits {{"Cxy=0\n", "Cxy=0\nCxy=0.5\n"}} << "\"Cxy\" is recorded twice in [lens 1]";
        QTest::newRow("term not a number")
            << Edits {{"Cxy=0\n", "Cxy=x\n"}} << "a value of \"Cxy\" is not one it may hold in [lens 1]";
        // "nan" can be parsed as a number, so being readable is not enough; the value must also be
        // finite.
        QTest::newRow("term not finite") << Edits {{"Cxy=0\n", "Cxy=nan\n"}}
                                         << "a value of \"Cxy\" is not one it may hold in [lens 1]";
        QTest::newRow("term beyond its limits")
            << Edits {{"Cyy=0\n", "Cyy=10.5\n"}} << "a value of \"Cyy\" is not one it may hold in [lens 1]";
        QTest::newRow("focal length beyond a float")
            << Edits {{"Focal Length=32\n", "Focal Length=1e39\n"}}
            << "a value of \"Focal Length\" is not one it may hold in [lens 1]";
        QTest::newRow("switch neither 0 nor 1")
            << Edits {{"Distort=0\n", "Distort=2\n"}} << "a value of \"Distort\" is not one it may hold in [lens 1]";
        QTest::newRow("unknown camera model")
            << Edits {{"Camera Model=9\n", "Camera Model=3\n"}} << "the camera model 3 is unknown in [lens 1]";
        QTest::newRow("negative clip") << Edits {{"Input Clip=0\n", "Input Clip=-1\n"}}
                                       << "a value of \"Input Clip\" is not one it may hold in [lens 1]";
        QTest::newRow("keys out of order") << Edits {{"key=1 -0.25 linear Cxx\nkey=2 0.5 linear Cxx\n",
            "key=2 0.5 linear Cxx\nkey=1 -0.25 linear Cxx\n"}}
                                           << "the keys of \"Cxx\" are out of order in [lens 1]";
        // The time is a finite number but too large for a frame.
        QTest::newRow("key at no frame") << Edits {{"key=2 0.5", "key=1e9 0.5"}}
                                         << "a key of \"Cxx\" is at no frame in [lens 1]";
        // Comparisons with NaN are false, so a range check that merely looks for times too low or
        // too high would let this one through.
        QTest::newRow("key at no time") << Edits {{"key=2 0.5", "key=nan 0.5"}}
                                        << "a key of \"Cxx\" is at no frame in [lens 1]";
        QTest::newRow("key beyond its limits")
            << Edits {{"key=2 0.5", "key=2 11"}} << "a value of \"Cxx\" is not one it may hold in [lens 1]";
        // The static model 9 remains valid, so the refusal comes from the key's value. The name
        // stands last in a key and may contain spaces, as it does here.
        QTest::newRow("key of an unknown camera model")
            << Edits {{"key=2 0.5 linear Cxx\n", "key=2 0.5 linear Cxx\nkey=0 5 linear Camera Model\n"}}
            << "the camera model 5 is unknown in [lens 1]";
        // "Cx" is the beginning of three real names, so names must match in full.
        QTest::newRow("key of no parameter") << Edits {{"key=2 0.5 linear Cxx", "key=2 0.5 linear Cx"}}
                                             << "a key names no camera parameter \"Cx\" in [lens 1]";
        QTest::newRow("key cut short") << Edits {{"key=2 0.5 linear Cxx", "key=2 0.5"}}
                                       << "a key cannot be read in [lens 1]";
        QTest::newRow("unknown interpolation") << Edits {{"key=2 0.5 linear", "key=2 0.5 cubic"}}
                                               << "a key of \"Cxx\" has an unknown interpolation in [lens 1]";
        QTest::newRow("lines of a frame beyond the longest clip")
            << Edits {{"lines=2 ", "lines=67108865 "}} << "lines are kept for no frame in [lens 1]";
        // 16777217 is 2^24 + 1, which a float rounds to 16777216. Since lines are looked up by a
        // float time, they would end up on another frame.
        QTest::newRow("lines of a frame a float cannot hold")
            << Edits {{"lines=2 ", "lines=16777217 "}} << "lines are kept for no frame in [lens 1]";
        // The first list counts 0 segments and is therefore complete, which leaves the repeated
        // frame as the one thing wrong.
        QTest::newRow("lines of a frame recorded twice") << Edits {{"lines=2 0 2\n", "lines=2 0 0\nlines=2 0 2\n"}}
                                                         << "the lines of frame 2 are recorded twice in [lens 1]";
        QTest::newRow("current line beyond the most lines")
            << Edits {{"lines=2 0 2", "lines=2 65536 2"}} << "a calibration line's number is out of range in [lens 1]";
        QTest::newRow("current line below none")
            << Edits {{"lines=2 0 2", "lines=2 -2 2"}} << "a calibration line's number is out of range in [lens 1]";
        // 1048577 is 2^20 + 1. The file holds two segments, so the count is wrong as well; the
        // expected message shows that its size is judged first.
        QTest::newRow("more segments than a frame can hold")
            << Edits {{"lines=2 0 2", "lines=2 0 1048577"}} << "a frame has more segments than lines can in [lens 1]";
        // The second segment is refused when it is read, whereas the missing one in the next row
        // shows only once no more segments follow.
        QTest::newRow("more segments than counted")
            << Edits {{"lines=2 0 2", "lines=2 0 1"}} << "a frame has more segments than it counts in [lens 1]";
        QTest::newRow("fewer segments than counted")
            << Edits {{"lines=2 0 2", "lines=2 0 3"}} << "frame 2 has fewer segments than it counts in [lens 1]";
        // Here "none" stands in place of the count, so the frame has no list and its first segment
        // is already one too many.
        QTest::newRow("segments of a frame without a list")
            << Edits {{"lines=2 0 2", "lines=2 0 none"}} << "a frame has more segments than it counts in [lens 1]";
        QTest::newRow("segment before its frame's lines")
            << Edits {{"lines=2 0 2\n", ""}} << "a segment comes before its frame's lines in [lens 1]";
        // Dropping -2 leaves eight fields where a segment has nine.
        QTest::newRow("segment cut short") << Edits {{"-2 none\n", "none\n"}} << "a segment cannot be read in [lens 1]";
        // The edit spells out the whole line because both segments begin alike and differ in the
        // last field alone.
        QTest::newRow("segment point not finite")
            << Edits {{"segment=2 1.5 2 21.5 2 0 1 -2 0", "segment=2 inf 2 21.5 2 0 1 -2 0"}}
            << "a segment's number is out of range in [lens 1]";
        QTest::newRow("segment point far off the picture")
            << Edits {{"segment=2 1.5 2 21.5 2 0 1 -2 0", "segment=2 1.5 2e7 21.5 2 0 1 -2 0"}}
            << "a segment's number is out of range in [lens 1]";
        // The normal (0, 1.5) has length 1.5, while that of a unit vector is 1.
        QTest::newRow("segment normal longer than a unit")
            << Edits {{"segment=2 1.5 2 21.5 2 0 1 -2 0", "segment=2 1.5 2 21.5 2 0 1.5 -2 0"}}
            << "a segment's number is out of range in [lens 1]";
        QTest::newRow("segment on a line beyond the most lines")
            << Edits {{"-2 0\n", "-2 65536\n"}} << "a calibration line's number is out of range in [lens 1]";
        QTest::newRow("segment on a negative line")
            << Edits {{"-2 0\n", "-2 -1\n"}} << "a calibration line's number is out of range in [lens 1]";
    }
    // Each damage names itself and the project does not open.
    void damagedLensDataIsRefused()
    {
        QFETCH(QList<QByteArrayList>, edits);
        QFETCH(QString, detail);
        QByteArray bytes = baSmallProjectFile(qstrPath("small.pln"));
        for (const QByteArrayList& edit : edits) {
            // A count other than one would mean that the edit misses or also changes another
            // place, and the row would no longer test the damage it names.
            QVERIFY2(bytes.count(edit[0]) == 1, edit[0].constData());
            bytes.replace(edit[0], edit[1]);
        }
        const QString path = qstrPath("damaged.pln");
        vPflnWrite(path, testenv::baSealProjectFile(bytes));
        // A file that opens gives an empty message, so this comparison fails for it too.
        QCOMPARE(qstrPflnOpenMessage(path), "The project file is damaged and cannot be opened: " + detail + ".");
    }
};

PLINTRA_TEST_MAIN(TstProjectFileLens)
#include "tst_projectfilelens.moc"
