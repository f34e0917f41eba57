// The stand-in's project file: what is written comes back whole, writes replace the file
// only when complete, and the header read sees what the opener needs.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "Vosk.h"
#include "app/ClipProbe.h"
#include "brandor.h"
#include "standin/testing/testing.h"
#include "tolvane.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <thread>

namespace {
// A file that cannot be opened gives an empty array, so to the callers a missing file and an empty
// one look alike.
QByteArray baPfRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets one value of a project file: "[clip 2] width=0" sets width in the first section so
// titled; "[clip 2]>[clip 9]" renames a section; "old>new" replaces text that occurs once.
// False when the file has no such place.
bool bPfEdit(QByteArray& bytes, const QString& edit)
{
    // The first character picks the form of the edit. The product row starts with a line break
    // rather than a bracket, so it comes here and is split at its single ">" into the old and the
    // new text.
    if (!edit.startsWith(QLatin1Char('['))) {
        const QStringList parts = edit.split(QLatin1Char('>'));
        // Text that occurs twice is refused as well as text that is absent, because it would be
        // unclear which place the row means to change.
        if (parts.size() != 2 || bytes.count(parts[0].toUtf8()) != 1)
            return false;
        bytes.replace(parts[0].toUtf8(), parts[1].toUtf8());
        return true;
    }
    const int close = edit.indexOf(QLatin1Char(']'));
    // The title is taken with its line break. For an edit without a closing bracket, close is -1
    // and the title shrinks to a bare line break, which nearly any file contains; that is why
    // close is tested below as well as section.
    const QByteArray title = edit.left(close + 1).toUtf8() + '\n';
    const int section = bytes.indexOf(title);
    if (close < 0 || section < 0)
        return false;
    const QByteArray rest = edit.mid(close + 1).toUtf8();
    if (rest.startsWith('>')) {
        // The title that was found includes its line break, so one is added back after the new
        // title; without it the first key of the section would run on behind the bracket.
        bytes.replace(section, title.size(), rest.mid(1) + '\n');
        return true;
    }
    // The line break in front makes the key match from the start of a line. For "[clip 1] width=0"
    // the search is for a line break followed by "width=", which does not stop at "film_width=".
    const QByteArray key = '\n' + rest.trimmed().left(rest.trimmed().indexOf('=') + 1);
    // A section ends where the next line begins with a bracket; the last section ends at the
    // checksum line instead. If neither is found, end stays -1 and the range test below refuses
    // the edit.
    int end = bytes.indexOf("\n[", section + 1);
    if (end < 0)
        end = bytes.lastIndexOf("\nchecksum=");
    // The search starts on the title's own line break, the last byte of title, so a key on the
    // very first line of the section is found too. For "[clip 2]" that is 8 bytes after the
    // section's start.
    const int at = bytes.indexOf(key, section + title.size() - 1);
    // A key found past the end belongs to a later section, such as the width of clip 3 when clip 2
    // has none, and must not be changed in its stead.
    if (at < 0 || at > end)
        return false;
    const int lineEnd = bytes.indexOf('\n', at + 1);
    // Both line breaks around the line stay, so the new value may be longer or shorter than the
    // old. Where a key occurs several times in a section, as "key=" does for keyed parameters, the
    // first line is the one replaced.
    bytes.replace(at + 1, lineEnd - at - 1, rest.trimmed());
    return true;
}

// What opening the file says: empty when it opens, else the user text of the refusal.
QString qstrPfOpenMessage(const QString& path)
{
    // The project is closed again at once, since just the verdict is wanted. An exception of
    // another type than CW_Exception is not taken for a refusal and passes on to the test.
    try {
        CW_Instance project = testenv::pOpenProjectFile(path);
        vCloseProject(project);
        return QString();
    } catch (const CW_Exception& error) {
        return QString::fromStdString(error.strUserMessage());
    }
}

// What the header read says: empty when it reads, "unreadable" when false, else the refusal.
QString qstrPfHeaderMessage(const QString& path)
{
    // The values read are dropped here; the result tells three outcomes apart: read, returned
    // false, or thrown with a user text. headerReadGivesTheMainClipFirst checks the values
    // themselves.
    unsigned int version = 0, count = 0;
    QString product, output, second;
    bool absolute = false;
    std::vector<CW_BaseClipInfo> bases;
    std::vector<CW_CLIP_ID> ids;
    std::vector<CW_ClipInfo> clips;
    try {
        if (!bReadProjectFileHeader(nullptr, path.toUtf8().constData(), version, product, count, bases, ids, clips,
                absolute, output, second))
            return QStringLiteral("unreadable");
        return QString();
    } catch (const CW_Exception& error) {
        return QString::fromStdString(error.strUserMessage());
    }
}

// The rows of a data test write to the same path one after another, so the file is truncated
// first; otherwise the tail of a longer file would remain behind a shorter one. A short write
// counts as a failure.
bool bPfWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
} // namespace

class TstProjectFile : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so files of earlier tests are still there for later ones.
    // Tests therefore use file or folder names of their own, or overwrite the file first.
    QTemporaryDir m_dir;
    // Path of the first image of the shared four-image sequence. Tests that move or relink files
    // must leave these images in place, because later tests create their projects from them.
    QString m_qstrFirst;
    // Bytes of the rich project file with a valid checksum, set in initTestCase. Tests copy them
    // before editing.
    QByteArray m_baRich;

    // A project as users save them: files numbered from 1001, an interlaced main clip with
    // offsets and a border, a derived clip and a garbage matte beside the built-in clips, two
    // layers with keyed parameters, in and out points and a play bar.
    QByteArray baRichProject()
    {
        const QString folder = QDir(m_dir.path()).filePath("rich");
        QDir().mkpath(folder);
        for (int number = 1001; number <= 1006; ++number)
            testenv::bWriteImage(QDir(folder).filePath(QStringLiteral("plate.%1.png").arg(number)), 64, 48);
        CW_Instance project = standin::testing::pCreateProjectFromClip(
            QDir(folder).filePath("plate.1001.png"), QStringLiteral("plate"));
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
        base.iFieldMode = CW_UPPER_FIELD_FIRST;
        // The positions set further down, in and out points 2 and 9 and a play bar from 1 to 10,
        // lie inside a clip of 12. The unedited file therefore opens, and a row that moves one of
        // them is refused for that move.
        base.uiCount = 12;
        base.iFrameOffset = 86400;
        base.iTimecodeOffset = 90000;
        // This left border is why the row that sets the main clip's width to 0 has to clear the
        // borders too.
        base.uiBorderLeft = 2;
        vSetBaseClipInfo(project, 1, base);
        CW_ClipInfo rendered = *pcstctGetClipInfo(project, 1);
        rendered.bSourceClip = false;
        rendered.qstrFileName = QStringLiteral("track.");
        // This becomes clip 2 with clip 1 as its parent, and the matte below becomes clip 3 on
        // base clip 2. The edit rows address the clips by these numbers, so a clip registered in
        // between would shift the places they change.
        eRegisterDerivedClip(project, 1, &rendered, QStringLiteral("track"), true);
        standin::testing::vSetClipListing(project, 3, QStringLiteral("matte"), rendered, 2, true);
        vRegisterResourceClips(project);
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("Screen"));
        // The first parameter of the project, so the rows reach it as [parameter 1]. Its limits of
        // 0 and 1 are what the rows on limits, static values and keys are measured against.
        auto* opacity = pGetLayerParameters(project, layer)->pAddNumeric<float>(QStringLiteral("Opacity"), 0.5f, 0, 1);
        opacity->setValueAt(0.25f, 1003);
        opacity->setValueAt(0.75f, 1009);
        pGetLayerParameters(project, layer)->pAddNumeric<int>(QStringLiteral("Passes"), 3, 1, 8);
        standin::testing::iAddLayer(project, QStringLiteral("Wall"));
        vSetPlaybackInPoint(project, 2);
        vSetPlaybackOutPoint(project, 9);
        pGetProjectManager(project)->getProjectProperties().setPlaybarFirst(1);
        pGetProjectManager(project)->getProjectProperties().setPlaybarLast(10);
        const QString path = QDir(m_dir.path()).filePath("rich.pln");
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
        // The project is closed before its bytes are handed out, so the tests that follow work
        // from the file alone.
        vCloseProject(project);
        return baPfRead(path);
    }

private slots:
    void initTestCase()
    {
        // The folder name contains a space, so the saved projects that use this sequence also
        // carry a path with a space through writing and reading.
        m_qstrFirst = testenv::qstrWriteSequence(QDir(m_dir.path()).filePath("media dir"), "take1.", 4, 40, 30);
        m_baRich = baRichProject();
        // The data rows depend on this text of the saved file: clip 2 named "track", the pairs of
        // base clips, a clip 7. If the way projects are written changes, these checks fail first
        // and point at the cause, ahead of a long list of rows that find no place for their edit.
        QVERIFY(m_baRich.contains("[clip 2]\nname=track\n"));
        QVERIFY(m_baRich.contains("\nparent=1\n"));
        QVERIFY(m_baRich.contains("base_clips=2:1 3:2\n"));
        QVERIFY(m_baRich.contains("[clip 7]\n"));
        QVERIFY(m_baRich.contains("\nfirst_file=1001\n"));
        QVERIFY(m_baRich.contains("\nfield_mode=1\n"));
        // The unedited project must open; otherwise the refusal of an edited copy would say
        // nothing about the edit.
        QCOMPARE(qstrPfOpenMessage(QDir(m_dir.path()).filePath("rich.pln")), QString());
    }

    // Value-level mutants of a saved project: each number the reader takes in, set to what
    // its meaning forbids. Each is refused with the damaged-file message, by the open and by
    // the header read that comes before anything is closed.
    void impossibleValuesAreRefused_data()
    {
        QTest::addColumn<QStringList>("edits");
        // The part of the message between the fixed opening words and the final full stop; the
        // test puts the whole sentence together.
        QTest::addColumn<QString>("detail");
        // Filled with key and section, this gives for example: "width" in [clip 1] is out of
        // range. The value itself does not appear in the message.
        const QString range = QStringLiteral("\"%1\" in [%2] is out of range");
        auto row = [](const char* name, const QStringList& edits, const QString& detail) {
            QTest::newRow(name) << edits << detail;
        };
        row("current frame beyond every clip", {"[project] current_frame=4294967295"},
            range.arg("current_frame", "project"));
        row("output flag 2", {"[project] output_absolute=2"}, range.arg("output_absolute", "project"));
        row("play bar start not a number", {"[project] playbar_first=x"},
            "\"playbar_first\" in [project] is not a number");
        row("play bar beyond every clip", {"[project] playbar_last=2147483647"}, range.arg("playbar_last", "project"));
        // The saved play bar runs from 1 to 10, so each edit alone still leaves a valid bar, 9 to
        // 10 or 1 to 3. Both are needed to make it run backwards.
        row("play bar backwards", {"[project] playbar_first=9", "[project] playbar_last=3"},
            "the play bar ends before it begins");
        row("in point not a number", {"[project] in_point=first"}, "\"in_point\" in [project] is not a number");
        row("in point after the out point", {"[project] in_point=10", "[project] out_point=4"},
            "the in point is after the out point");
        // One less than 4294967295, the largest unsigned value, which possibleValuesStillOpen
        // shows to be accepted as "the last frame". That exception must not spread to its
        // neighbour.
        row("out point beyond every clip", {"[project] out_point=4294967294"}, range.arg("out_point", "project"));
        // The line breaks on both sides make the edit match the whole product line, so a longer
        // product name that begins the same way would not be changed.
        row("product that cannot be opened", {"\nproduct plintra\n>\nproduct tarnix\n"},
            "it belongs to a product whose projects this program cannot open");
        // The project has a left border of 2, which no frame of width 0 can hold. Clearing the
        // borders leaves the missing picture as the one thing to refuse.
        row("main clip without width", {"[clip 1] width=0", "[clip 1] borders=0 0 0 0"},
            "the main clip has no picture");
        row("width beyond any picture", {"[clip 1] width=4294967295"}, range.arg("width", "clip 1"));
        row("height beyond any picture", {"[clip 2] height=70000"}, range.arg("height", "clip 2"));
        row("frame rate not a number", {"[clip 1] frame_rate=nan"}, range.arg("frame_rate", "clip 1"));
        row("frame rate infinite", {"[clip 1] frame_rate=inf"}, range.arg("frame_rate", "clip 1"));
        row("frame rate zero", {"[clip 1] frame_rate=0"}, range.arg("frame_rate", "clip 1"));
        row("frame rate negative", {"[clip 2] frame_rate=-25"}, range.arg("frame_rate", "clip 2"));
        row("frame rate of a billion", {"[clip 1] frame_rate=1e9"}, range.arg("frame_rate", "clip 1"));
        // One past the last pulldown phase: modes 3 and 12 are opened in possibleValuesStillOpen,
        // 13 is the first beyond them.
        row("field mode beyond the pulldown phases", {"[clip 1] field_mode=13"}, "a clip has an unknown field mode");
        row("film aspect number beyond int", {"[clip 1] film_width=4294967295"}, range.arg("film_width", "clip 1"));
        row("frame aspect not a number", {"[clip 1] frame_aspect=nan"}, range.arg("frame_aspect", "clip 1"));
        row("frame aspect negative", {"[clip 1] frame_aspect=-1.5"}, range.arg("frame_aspect", "clip 1"));
        row("pixel aspect zero", {"[clip 1] pixel_aspect=0"}, range.arg("pixel_aspect", "clip 1"));
        row("pixel aspect infinite", {"[clip 2] pixel_aspect=-inf"}, range.arg("pixel_aspect", "clip 2"));
        // The frame is 64 wide, so 40 on the left and 40 on the right, 80 together, leave no
        // picture, though each border alone would fit.
        row("borders wider than the frame", {"[clip 1] borders=40 40 0 0"},
            "the borders of [clip 1] are wider than its frame");
        // In 32-bit unsigned arithmetic 4294967295 + 1 is 0, so a check that simply added the two
        // borders would let this pair through. The row keeps the check proof against the wrap.
        row("borders that wrap around", {"[clip 1] borders=4294967295 1 0 0"},
            "the borders of [clip 1] are wider than its frame");
        row("clip its own parent", {"[clip 2] parent=2"}, "clip 2 is its own parent");
        row("parent that is no clip", {"[clip 2] parent=99"}, "the parent of clip 2 is no clip of the project");
        // Clip 2 already has clip 1 as its parent, so this single edit closes the loop 1, 2, 1. A
        // reader that followed parents without a check would never come to an end.
        row("parents in a loop", {"[clip 1] parent=2"}, "the parent clips of clip 1 go round in a loop");
        row("first index negative", {"[clip 1] first_index=-5"}, range.arg("first_index", "clip 1"));
        row("first index at the end of int", {"[clip 1] first_index=2147483647"}, range.arg("first_index", "clip 1"));
        row("main clip without frames", {"[clip 1] count=0"}, "the main clip has no frames");
        row("frame count beyond int", {"[clip 1] count=4294967295"}, range.arg("count", "clip 1"));
        row("frame offset at the end of int", {"[clip 1] frame_offset=2147483647"},
            range.arg("frame_offset", "clip 1"));
        row("time code offset at the start of int", {"[clip 1] timecode_offset=-2147483648"},
            range.arg("timecode_offset", "clip 1"));
        row("proxy level 7", {"[clip 1] proxy_level=7"}, range.arg("proxy_level", "clip 1"));
        row("image files beyond int", {"[clip 2] image_files=4294967295"}, range.arg("image_files", "clip 2"));
        row("first file negative", {"[clip 2] first_file=-1"}, range.arg("first_file", "clip 2"));
        // Both ends are numbers that can stand for a file; it is their distance that is refused.
        // From 0 to 1073741824 there would be 1073741825 files, one more than 2 to the power of
        // 30.
        row("files over the whole int range", {"[clip 2] first_file=0", "[clip 2] last_file=1073741824"},
            "[clip 2] holds more files than a clip can");
        row("last file at the end of int", {"[clip 2] last_file=2147483647"}, range.arg("last_file", "clip 2"));
        row("padding of a hundred million digits", {"[clip 1] digits=100000000"}, range.arg("digits", "clip 1"));
        row("padding of the largest int", {"[clip 2] digits=2147483647"}, range.arg("digits", "clip 2"));
        // Together with the rows that still open, this marks the edges of the range: -2 and 11 are
        // refused, while -1 (a file without a number), 0 (unpadded) and 10 are accepted.
        row("padding of eleven digits", {"[clip 1] digits=11"}, range.arg("digits", "clip 1"));
        row("padding below none", {"[clip 2] digits=-2"}, range.arg("digits", "clip 2"));
        row("movie flag 2", {"[clip 1] movie=2"}, range.arg("movie", "clip 1"));
        row("image format unknown", {"[clip 1] image_format=99"}, range.arg("image_format", "clip 1"));
        row("image type negative", {"[clip 2] image_type=-3"}, range.arg("image_type", "clip 2"));
        row("file format unknown", {"[clip 1] file_format=1000"}, range.arg("file_format", "clip 1"));
        row("colour space beyond int", {"[clip 1] colourspace=4294967295 0"}, range.arg("colourspace", "clip 1"));
        row("colour space unknown", {"[clip 2] colourspace=0 3"}, range.arg("colourspace", "clip 2"));
        row("both colour conversions", {"[clip 1] colour_conversion=1 1"}, range.arg("colour_conversion", "clip 1"));
        row("gamma beyond 10", {"[clip 1] gamma=11"}, range.arg("gamma", "clip 1"));
        row("log white not finite", {"[clip 2] log_white=nan"}, range.arg("log_white", "clip 2"));
        // The limit is two fields of 48 rows, 96 lines: 50 + 50 = 100 is past it, while 40 + 40 =
        // 80 still opens in possibleValuesStillOpen.
        row("vertical margins past both fields", {"[clip 1] borders=0 0 50 50"},
            "the borders of [clip 1] are wider than its frame");
        row("proxy resolution 5", {"[clip 2] proxy_resolution=5"}, range.arg("proxy_resolution", "clip 2"));
        row("pulldown flag 2", {"[clip 1] pulldown=2"}, range.arg("pulldown", "clip 1"));
        row("source flag 7", {"[clip 2] source=7"}, range.arg("source", "clip 2"));
        row("disposable flag -1", {"[clip 2] disposable=-1"}, range.arg("disposable", "clip 2"));
        row("clip number at the end of unsigned", {"[clip 7]>[clip 4294967295]"}, "a clip has no valid number");
        row("time code flag 2", {"[listing] use_timecode=2"}, range.arg("use_timecode", "listing"));
        row("next layer at the end of int", {"[listing] next_layer=2147483647"},
            "[listing] has no valid next layer number");
        // Each pair is a clip and its base, and the saved project has "2:1 3:2". The pair 3:2 is
        // kept as it was so that 2:2 is the only thing wrong.
        row("clip its own base", {"[listing] base_clips=2:2 3:2"}, "[listing] makes clip 2 its own base clip");
        row("base clip that is no clip", {"[listing] base_clips=2:1 3:9"},
            "the base of clip 3 is no clip of the project");
        row("base clip of no clip", {"[listing] base_clips=2:1 9:1"},
            "[listing] gives a base clip to clip 9, which is no clip of the project");
        row("base clips in a loop", {"[listing] base_clips=2:3 3:2"}, "the base clips of clip 2 go round in a loop");
        row("garbage matte that is no clip", {"[listing] garbage_mattes=9"},
            "[listing] names clip 9 a garbage matte, which is no clip of the project");
        row("layer number at the end of int", {"[layer 2]>[layer 2147483647]"},
            "layer 2147483647 has too high a number");
        // The upper limit of Opacity stays at 1, so a lower limit of 2 crosses it.
        row("lower limit above the upper", {"[parameter 1] lower=2"},
            "the lower limit of \"Opacity\" in [parameter 1] is above its upper limit");
        row("value not a number", {"[parameter 1] static=nan"},
            "\"static\" in [parameter 1] is not a valid float value");
        row("value outside the limits", {"[parameter 1] static=5"},
            "the value of \"Opacity\" in [parameter 1] is outside its limits");
        // Replaces the first of the parameter's keys. The time is one the project already uses, so
        // the value 7, above the limit of 1, is what gets refused.
        row("key outside the limits", {"[parameter 1] key=1003 7 linear"},
            "a key of \"Opacity\" in [parameter 1] is outside its limits");
        // Here the value lies inside the limits and the time is what is wrong, so the message
        // names the range and not the limits.
        row("key at a time beyond every clip", {"[parameter 1] key=1e30 0.25 linear"},
            "a key of \"Opacity\" in [parameter 1] is out of range");
    }

    void impossibleValuesAreRefused()
    {
        QFETCH(QStringList, edits);
        QFETCH(QString, detail);
        QByteArray bytes = m_baRich;
        // Edits are applied in order to this row's own copy. One that finds no place stops the row
        // at once; otherwise an unchanged file would open and the reader would get the blame.
        for (const QString& edit : edits)
            QVERIFY2(bPfEdit(bytes, edit), qPrintable("no place for " + edit));
        const QString path = QDir(m_dir.path()).filePath("mutant.pln");
        // Sealing gives the edited bytes a checksum that fits them. Without it each row would end
        // with the message for an altered file, as alteredFileIsRefusedBeforeItsBodyIsRead shows,
        // and the value would never be looked at.
        QVERIFY(bPfWrite(path, testenv::baSealProjectFile(bytes)));
        const QString expected = "The project file is damaged and cannot be opened: " + detail + ".";
        // Both readers must refuse with the same words. A check added to the open alone would let
        // the header read pass a file that the open then turns down.
        QCOMPARE(qstrPfHeaderMessage(path), expected);
        QCOMPARE(qstrPfOpenMessage(path), expected);
    }

    // The values users' projects hold at the edges of their ranges still open.
    void possibleValuesStillOpen_data()
    {
        QTest::addColumn<QStringList>("edits");
        QTest::newRow("pulldown, upper field first, first phase") << QStringList {"[clip 1] field_mode=3"};
        QTest::newRow("pulldown, lower field first, last phase") << QStringList {"[clip 1] field_mode=12"};
        // The largest unsigned value stands for the last frame and is exempt from the range check
        // that refuses 4294967294.
        QTest::newRow("out point at the last frame, whatever it is") << QStringList {"[project] out_point=4294967295"};
        QTest::newRow("play bar over the whole clip")
            << QStringList {"[project] playbar_first=-1", "[project] playbar_last=-1"};
        QTest::newRow("unpadded numbers") << QStringList {"[clip 2] digits=0"};
        // Clip 1 has fields of 48 rows: its margins count lines of both.
        QTest::newRow("vertical margins over more than a field") << QStringList {"[clip 1] borders=0 0 40 40"};
        QTest::newRow("a single file without a number") << QStringList {"[clip 2] digits=-1"};
        QTest::newRow("ten digits") << QStringList {"[clip 2] digits=10"};
        // Sizes of zero are accepted for clip 2, while the same width in the main clip is refused:
        // a project can wait for a derived clip's measures but not for those of its main picture.
        QTest::newRow("a clip not yet measured") << QStringList {
            "[clip 2] width=0", "[clip 2] height=0", "[clip 2] frame_aspect=0", "[clip 2] borders=0 0 0 0"};
        QTest::newRow("the fastest and slowest rates")
            << QStringList {"[clip 1] frame_rate=1000", "[clip 2] frame_rate=0.001"};
        QTest::newRow("a frame offset before the time code start") << QStringList {"[clip 1] frame_offset=-86400"};
        QTest::newRow("unbounded limits") << QStringList {"[parameter 1] lower=-inf", "[parameter 1] upper=inf"};
        // The limits themselves are allowed values: the key lies on the lower limit 0 and the
        // static value on the upper limit 1. A check with the wrong comparison would fail here.
        QTest::newRow("a key at each limit")
            << QStringList {"[parameter 1] key=1003 0 constant", "[parameter 1] static=1"};
    }

    void possibleValuesStillOpen()
    {
        QFETCH(QStringList, edits);
        QByteArray bytes = m_baRich;
        for (const QString& edit : edits)
            QVERIFY2(bPfEdit(bytes, edit), qPrintable("no place for " + edit));
        const QString path = QDir(m_dir.path()).filePath("edge.pln");
        QVERIFY(bPfWrite(path, testenv::baSealProjectFile(bytes)));
        // An empty message means the file was read without a refusal. A header read that returns
        // false gives "unreadable" and fails here as well.
        QCOMPARE(qstrPfHeaderMessage(path), QString());
        QCOMPARE(qstrPfOpenMessage(path), QString());
    }

    // Qt Test calls this after each test and each data row, also after one that stopped at a
    // failed check. Many tests here return with their project still open and rely on this reset.
    void cleanup() { standin::testing::vReset(); }

    void sequenceBecomesTheMainClip()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        const CW_ClipInfo* clip = pcstctGetClipInfo(project, 1);
        // From the path of the first image the clip is taken apart into the name up to the number,
        // the extension, the number range and the count of digits, here 4 for "0001". The last
        // number, 4, comes from scanning the folder.
        QCOMPARE(clip->qstrFileName, QStringLiteral("take1."));
        QCOMPARE(clip->qstrThirdPart, QStringLiteral(".png"));
        QCOMPARE(clip->iFirstFileNumber, 1);
        QCOMPARE(clip->iLastFileNumber, 4);
        QCOMPARE(clip->iThirdNumber, 4);
        QCOMPARE(pcstctGetBaseClipInfo(project, 1)->uiCount, 4u);
        QCOMPARE(pcstctGetBaseClipInfo(project, 1)->uiWidth, 40u);
    }

    void everythingWrittenComesBack()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
        base.iFieldMode = CW_LOWER_FIELD_FIRST;
        base.dPixelAspectRatio = 1.0925;
        // Margins count lines of both fields: more than one field's height.
        base.uiBorderTop = 7;
        // With 7 above and 30 below, the margins add up to 37 lines on a picture 30 high. That is
        // allowed because two fields give 60.
        base.uiBorderBottom = base.uiHeight;
        base.aucDisplayColour[1] = 12;
        vSetBaseClipInfo(project, 1, base);
        CW_ClipInfo colour = *pcstctGetClipInfo(project, 1);
        colour.colourspace.iInputColourspace = 1;
        colour.colourspace.bConvertToFloat = true;
        colour.colourspace.fGamma = 0.55f;
        colour.colourspace.fLogRefBlack = 90.0f;
        colour.colourspace.fLogRefWhite = 700.5f;
        colour.colourspace.fOffset = -3.0f;
        colour.colourspace.fSoftclip = 12.0f;
        vSetClipInfo(project, 1, colour, nullptr);
        CW_ClipInfo rendered = *pcstctGetClipInfo(project, 1);
        rendered.bSourceClip = false;
        // The text holds a line break, a backslash and letters outside ASCII. The file keeps one
        // value to a line, so a break written as it stands would end the value early, and a
        // backslash must come back as a single one.
        rendered.qstrHeaderInfo = QStringLiteral("two\nlines with a \\ backslash and ünïcode");
        // The name contains an equals sign, the character that separates key and value in the
        // file, so reading must split at the first one and keep the rest.
        const CW_CLIP_ID second = eRegisterBaseClip(project, QStringLiteral("render = 2"), base, rendered);
        vSetOutputDirectory(project, true, QStringLiteral("/renders/out"));
        const QString notes = QStringLiteral("<p>Shot 12:\nkeep the <b>left</b> edge</p>\r\n\\ ünïcode");
        pGetProjectManager(project)->getProjectProperties().setProjectNotes(notes);
        vSetPlaybackInPoint(project, 1);
        vSetPlaybackOutPoint(project, 2);
        const QString path = QDir(m_dir.path()).filePath("round.pln");
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);

        CW_Instance reopened = testenv::pOpenProjectFile(path);
        QVERIFY(bIsValidInstance(reopened));
        QCOMPARE(pglGetClipList(reopened), pglGetClipList(project));
        QCOMPARE(qstrGetClipName(reopened, second), QStringLiteral("render = 2"));
        const CW_BaseClipInfo& back = *pcstctGetBaseClipInfo(reopened, 1);
        QCOMPARE(back.iFieldMode, int(CW_LOWER_FIELD_FIRST));
        QCOMPARE(back.dPixelAspectRatio, 1.0925);
        QCOMPARE(back.uiBorderTop, 7u);
        QCOMPARE(back.uiBorderBottom, base.uiHeight);
        const CW_ColourspaceParameters& c = pcstctGetClipInfo(reopened, 1)->colourspace;
        QCOMPARE(c.iInputColourspace, 1);
        QVERIFY(c.bConvertToFloat && !c.bConvertTo8Bit);
        QCOMPARE(c.fGamma, 0.55f);
        QCOMPARE(c.fLogRefBlack, 90.0f);
        QCOMPARE(c.fLogRefWhite, 700.5f);
        QCOMPARE(c.fOffset, -3.0f);
        QCOMPARE(c.fSoftclip, 12.0f);
        QCOMPARE(int(back.aucDisplayColour[1]), 12);
        QCOMPARE(back.uiGetNumImageFilesInClip(), 4u);
        QCOMPARE(pcstctGetClipInfo(reopened, second)->qstrHeaderInfo, rendered.qstrHeaderInfo);
        QVERIFY(!pcstctGetClipInfo(reopened, second)->bSourceClip);
        QVERIFY(bGetOutputDirectoryAbsolute(reopened));
        QCOMPARE(qstrGetOutputDirectory(reopened), QStringLiteral("/renders/out"));
        QCOMPARE(pGetProjectManager(reopened)->getProjectProperties().getProjectNotes(), notes);
        QCOMPARE(qstrGetProjectName(reopened), QFileInfo(path).absoluteFilePath());
        QCOMPARE(uiGetPlaybackInPoint(reopened), 1u);
        QCOMPARE(uiGetPlaybackOutPoint(reopened), 2u);
        // Opening fills the project through many settings, yet a project just read equals its file
        // and must not ask to be saved.
        QVERIFY(!bProjectHasChanged(reopened));
    }

    void headerReadGivesTheMainClipFirst()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        vSetOutputDirectory(project, false, QStringLiteral("Results"));
        const QString path = QDir(m_dir.path()).filePath("header.pln");
        // Written with a fixed version number so that the check below proves the number comes from
        // the file and not from the program's current constant.
        standin::testing::vWriteProjectFile(project, path, 2017);
        unsigned int version = 0, count = 0;
        QString product, output, second;
        // Starts as true, the opposite of what the file holds, so the check further down can pass
        // only if the header read sets it.
        bool absolute = true;
        std::vector<CW_BaseClipInfo> bases;
        std::vector<CW_CLIP_ID> ids;
        std::vector<CW_ClipInfo> clips;
        QVERIFY(bReadProjectFileHeader(
            nullptr, path.toUtf8().constData(), version, product, count, bases, ids, clips, absolute, output, second));
        QCOMPARE(version, 2017u);
        QCOMPARE(product, QStringLiteral("plintra"));
        QCOMPARE(ids, std::vector<CW_CLIP_ID> {1});
        QCOMPARE(clips.front().iLastFileNumber, 4);
        QVERIFY(!absolute);
        QCOMPARE(output, QStringLiteral("Results"));
        QVERIFY(bClipExists(nullptr, path.toUtf8().constData()));
    }

    void failedWriteLeavesThePreviousFileWhole()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        const QString folder = QDir(m_dir.path()).filePath("atomic");
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath("a.pln");
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        // A file in the way of the temporary file's folder: the save cannot complete.
        const QString blocked = QDir(folder).filePath("blocked");
        // Creates a folder named a.pln exactly where the project file would have to go, so the
        // save has nothing it can replace and must throw.
        QVERIFY(QDir().mkpath(blocked + "/a.pln"));
        standin::testing::vSetProjectFilePath(project, blocked + "/a.pln");
        vSetProjectHasChanged(project, true);
        QVERIFY_THROWS_EXCEPTION(CW_Exception, bSaveProject(project));
        QVERIFY(bProjectHasChanged(project));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);

        // Stopped after the new copy is written and before it takes the file's place, as a
        // crash there would stop it: the file on disk is still the previous one, whole, and
        // the project still counts as changed.
        standin::testing::vSetProjectFilePath(project, path);
        QByteArray atTheCut;
        standin::testing::vSetProjectWriteHook([&](standin::testing::ProjectWriteStep step, const QString& written) {
            // The hook is called at more than one step; the cut belongs after the new copy is
            // complete and before the replacement.
            if (step != standin::testing::ProjectWriteStep::NewCopyWritten)
                return;
            // Read at the moment of the cut. The comparison with the earlier bytes shows that the
            // file had not been touched while the new copy was being written.
            atTheCut = baPfRead(written);
            throw CW_Exception("stopped between writing and replacing", "test");
        });
        // Makes the new content differ from the file on disk. Without a difference the comparisons
        // after the cut would also hold if the file had been replaced.
        vSetOutputDirectory(project, true, QStringLiteral("/cut/short"));
        QVERIFY_THROWS_EXCEPTION(CW_Exception, bSaveProject(project));
        // The hook must go before the next save, which would otherwise be stopped in the same way.
        standin::testing::vSetProjectWriteHook({});
        QCOMPARE(atTheCut, before);
        QCOMPARE(baPfRead(path), before);
        QVERIFY(bProjectHasChanged(project));

        // Saving over the file replaces it completely.
        vSetOutputDirectory(project, true, QStringLiteral("/elsewhere"));
        QVERIFY(bSaveProject(project));
        QVERIFY(!bProjectHasChanged(project));
        QCOMPARE(qstrGetOutputDirectory(testenv::pOpenProjectFile(path)), QStringLiteral("/elsewhere"));
        // No temporary copy may remain beside the project, neither from the save that was cut off
        // nor from the one that succeeded. The "blocked" folder is not counted, as just files are
        // listed.
        QVERIFY(QDir(folder).entryList(QDir::Files) == QStringList {"a.pln"});
    }

    // Each step is an operation and whether the project then counts as changed (+) or not (-).
    void changedFollowsTheHistoryAndTheWrites_data()
    {
        QTest::addColumn<QStringList>("steps");
        // The save marks the state after the first change. Undoing the second change returns to
        // it, so the project is unchanged; one more undo goes to the state before it, which
        // differs from the file, and a redo comes back.
        QTest::newRow("undo and redo across the written state")
            << QStringList {"change+", "save-", "change+", "undo-", "redo+", "undo-", "undo+", "redo-"};
        // The in point is not part of the history, so undoing the later change cannot bring the
        // written state back. Only the second save clears the mark.
        QTest::newRow("a change outside the history stays until written")
            << QStringList {"change+", "save-", "in point+", "change+", "undo+", "save-", "undo+"};
        // After the undo a different change takes the place of the saved one. The last redo stands
        // as many steps deep as the written state did but holds other values, so comparing depths
        // alone would wrongly report it as unchanged.
        QTest::newRow("a new change leaves the written state behind")
            << QStringList {"change+", "save-", "undo+", "change+", "undo+", "redo+"};
        // With room for one step, the third change pushes the older steps out. The last undo
        // arrives at the state after the second change, while the file holds the state after the
        // first.
        QTest::newRow("steps trimmed off the history are not undone")
            << QStringList {"history 1-", "change+", "save-", "change+", "undo-", "redo+", "change+", "undo+"};
        // Declaring the project unchanged marks the current place in the history as written, so
        // redo can return to it. Declaring it changed holds wherever undo and redo then lead.
        QTest::newRow("declared unchanged where the history stands")
            << QStringList {"change+", "unchanged-", "undo+", "redo-", "changed+", "undo+", "redo+"};
        // The main clip's description and name are the project's too; written as they are,
        // they change nothing.
        QTest::newRow("clip descriptions")
            << QStringList {"clip as it is-", "clip offset+", "save-", "clip as it is-", "clip gamma+", "save-",
                   "clip name+", "save-", "clip as it is-"};
    }

    void changedFollowsTheHistoryAndTheWrites()
    {
        QFETCH(QStringList, steps);
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        standin::testing::vSetProjectFilePath(project, QDir(m_dir.path()).filePath("history.pln"));
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("Layer"));
        // Adding a layer and a parameter through the test helpers does not mark the project as
        // changed; the check below makes sure the steps start from a clean state.
        auto* parameter = pGetLayerParameters(project, layer)->pAddNumeric<unsigned int>("passes", 0u, 0u, 100u);
        QVERIFY(!bProjectHasChanged(project));
        unsigned int value = 0;
        bool reRender = false;
        for (QString step : steps) {
            // The last character is the state expected after the step, the rest names the
            // operation. The loop takes each step by value because chop() shortens it.
            const bool changed = step.endsWith('+');
            step.chop(1);
            if (step == "change") {
                Vosk::CompositeCommand command;
                // The value rises with each change, so a step is always a real change and never
                // sets what is already there. The command collects it and is then entered into the
                // history as one step.
                parameter->setStaticValue(++value, &command);
                QVERIFY(bMakeParameterChange(project, command, nullptr, 0.0f, true));
            } else if (step == "undo") {
                QVERIFY(bUndo(project, reRender));
            } else if (step == "redo") {
                QVERIFY(bRedo(project, reRender));
            } else if (step == "save") {
                QVERIFY(bSaveProject(project));
            } else if (step == "in point") {
                vSetPlaybackInPoint(project, 1);
            } else if (step == "history 1") {
                vSetMaximumHistorySize(project, 1);
            } else if (step == "clip as it is") {
                // Hands the clip's own description and name back to the project. The setters must
                // compare with what they hold rather than mark the project as changed on each
                // call.
                vSetBaseClipInfo(project, 1, *pcstctGetBaseClipInfo(project, 1));
                vSetClipInfo(project, 1, *pcstctGetClipInfo(project, 1), nullptr);
                vSetClipName(project, 1, qstrGetClipName(project, 1));
            } else if (step == "clip offset") {
                CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
                base.iFrameOffset += 1000;
                vSetBaseClipInfo(project, 1, base);
            } else if (step == "clip gamma") {
                CW_ClipInfo files = *pcstctGetClipInfo(project, 1);
                files.colourspace.fGamma = 2.2f;
                vSetClipInfo(project, 1, files, nullptr);
            } else if (step == "clip name") {
                vSetClipName(project, 1, qstrGetClipName(project, 1) + QStringLiteral(" graded"));
            } else if (step == "unchanged" || step == "changed") {
                vSetProjectHasChanged(project, step == "changed");
            } else {
                // Stops a misspelt step, which would otherwise be skipped and leave its expected
                // state to be checked against the step before.
                QFAIL(qPrintable("unknown step " + step));
            }
            QVERIFY2(bool(bProjectHasChanged(project)) == changed, qPrintable("after " + step));
        }
    }

    void changeDuringAWriteKeepsTheProjectChanged_data()
    {
        QTest::addColumn<bool>("inHistory");
        QTest::newRow("kept in the history") << true;
        QTest::newRow("outside the history") << false;
    }

    // The file holds the copy taken when the write began; a change made meanwhile is not in
    // it and must not count as written.
    void changeDuringAWriteKeepsTheProjectChanged()
    {
        QFETCH(bool, inHistory);
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        const QString path = QDir(m_dir.path()).filePath("during.pln");
        standin::testing::vSetProjectFilePath(project, path);
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("Layer"));
        auto* parameter = pGetLayerParameters(project, layer)->pAddNumeric<unsigned int>("passes", 0u, 0u, 100u);
        // Set before the write begins, so it belongs to the copy being written; the file is
        // checked for it at the end.
        vSetPlaybackOutPoint(project, 2);
        // Holds the write open long enough for this thread to make its change before the write is
        // done.
        standin::testing::vSetProjectWriteDelay(400);
        std::thread writer([project] { bSaveProject(project); });
        // The change must come after the write has taken its copy. Changing the project before the
        // write is under way could put the change into the file, and the test would show nothing.
        QTRY_COMPARE_WITH_TIMEOUT(standin::testing::iGetProjectWritesUnderWay(), 1, 5000);
        if (inHistory) {
            Vosk::CompositeCommand command;
            parameter->setStaticValue(7u, &command);
            QVERIFY(bMakeParameterChange(project, command, nullptr, 0.0f, true));
        } else {
            vSetPlaybackInPoint(project, 1);
        }
        // Written or not yet, the project is changed all the while.
        QVERIFY(bProjectHasChanged(project));
        writer.join();
        standin::testing::vSetProjectWriteDelay(0);
        // The end of the write must clear the mark just for the state it copied. Clearing it
        // regardless would lose the later change without a question when the project is closed.
        QVERIFY(bProjectHasChanged(project));
        QCOMPARE(uiGetPlaybackOutPoint(testenv::pOpenProjectFile(path)), 2u);
        // The second save contains the change, so now the project counts as written.
        QVERIFY(bSaveProject(project));
        QVERIFY(!bProjectHasChanged(project));
    }

    void projectWithoutFileNameIsNotSaved()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        // A project that never got a path is reported by a false result, not by an exception;
        // choosing a name is left to the caller.
        QVERIFY(!bSaveProject(project));
    }

    void checkpointReopensWithTheRelinkedClip()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        const CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
        const CW_ClipInfo initial = *pcstctGetClipInfo(project, 1);
        QByteArray buffer;
        // The checkpoint is taken while the project is open and must stand on its own, since the
        // project is closed before the buffer is used.
        pGetProjectManager(project)->vCheckpointProject(buffer, false);
        vCloseProject(project);

        // The same clip in another folder with two images instead of four, so both the folder and
        // the last number show which description the reopened project uses.
        const QString moved = testenv::qstrWriteSequence(QDir(m_dir.path()).filePath("moved"), "take1.", 2, 40, 30);
        CW_ClipInfo relinked = initial;
        relinked.qstrFolder = QFileInfo(moved).absolutePath() + "/";
        relinked.iLastFileNumber = 2;
        testenv::QuietXmlHandler handler;
        CW_Color colours[5];
        // The clip is given twice: first the description to use now, with the new folder, then the
        // one the checkpoint was made with.
        CW_Instance reopened = pOpenProjectFromBuffer(pstctBRD_GetCallbackStruct(), base, relinked, "take1", base,
            initial, QString(), false, 10, buffer, "", handler, nullptr, colours);
        QCOMPARE(pcstctGetClipInfo(reopened, 1)->qstrFolder, relinked.qstrFolder);
        QCOMPARE(pcstctGetClipInfo(reopened, 1)->iLastFileNumber, 2);
        // The checkpoint was made with the old media, so the relinked project differs from what
        // was stored and has to count as changed.
        QVERIFY(bProjectHasChanged(reopened));

        // Media that cannot be read leave no project behind.
        relinked.qstrFolder = QDir(m_dir.path()).filePath("nowhere");
        QVERIFY_THROWS_EXCEPTION(CW_Exception,
            pOpenProjectFromBuffer(pstctBRD_GetCallbackStruct(), base, relinked, "take1", base, initial, QString(),
                false, 10, buffer, "", handler, nullptr, colours));
        // The failed open must not disturb the project opened before it, which is still there with
        // its single clip.
        QCOMPARE(pglGetClipList(reopened).size(), size_t(1));
    }

    void renderedClipsMoveSourceClipsStay()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        const QString renders = QDir(m_dir.path()).filePath("renders");
        const QString firstRender = testenv::qstrWriteSequence(renders, "out_", 2);
        CW_ClipInfo rendered = *pcstctGetClipInfo(project, 1);
        rendered.qstrFolder = renders + "/";
        rendered.qstrFileName = "out_";
        rendered.iLastFileNumber = 2;
        // This flag decides what may be moved: rendered clips go to the new folder, source media
        // stay where the user keeps them.
        rendered.bSourceClip = false;
        const CW_CLIP_ID id = eRegisterBaseClip(project, "out", *pcstctGetBaseClipInfo(project, 1), rendered);
        const QString target = QDir(m_dir.path()).filePath("target");
        QVERIFY(bMoveAllClipsToNewDirectory(project, target.toUtf8().constData()));
        // The target folder did not exist before, so the move has to create it. The second image
        // is checked for arrival and the first for having left, which shows a move of the sequence
        // and not a copy.
        QVERIFY(QFile::exists(QDir(target).filePath("out_0002.png")));
        QVERIFY(!QFile::exists(firstRender));
        // Compared as folders and not as text, so a trailing slash makes no difference.
        QCOMPARE(QDir(pcstctGetClipInfo(project, id)->qstrFolder), QDir(target));
        QVERIFY(QFile::exists(m_qstrFirst));
    }

    // An altered file (its checksum no longer matches) is refused as altered before any of
    // its body is read: neither a value the body would refuse nor one it would take is seen.
    void alteredFileIsRefusedBeforeItsBodyIsRead_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("a value the body would take") << "[clip 1] count=9";
        QTest::newRow("a value the body would refuse") << "[clip 1] count=4294967295";
        QTest::newRow("a section the body does not know") << "[listing]>[future]";
    }

    void alteredFileIsRefusedBeforeItsBodyIsRead()
    {
        QFETCH(QString, edit);
        QByteArray bytes = m_baRich;
        QVERIFY(bPfEdit(bytes, edit));
        const QString path = QDir(m_dir.path()).filePath("altered.pln");
        // Written without sealing: the body is changed and the old checksum stays, which is what
        // makes this file altered rather than merely wrong in a value.
        QVERIFY(bPfWrite(path, bytes));
        const QString altered
            = QStringLiteral("The project file is damaged and cannot be opened: it is incomplete or has been altered.");
        QCOMPARE(qstrPfHeaderMessage(path), altered);
        QCOMPARE(qstrPfOpenMessage(path), altered);
    }

    // A file larger than any project is refused unread, by the header read and by the open,
    // though it begins as a good project. Sparse, it takes no room on the disk.
    void fileLargerThanAnyProjectIsNotRead()
    {
        const QString path = QDir(m_dir.path()).filePath("huge.pln");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_baRich) == m_baRich.size());
            // 8 GiB, with the project's bytes at the front and a hole behind them. The test is
            // skipped where the file system cannot make such a file.
            if (!file.resize(8LL << 30))
                QSKIP(qPrintable("the file system takes no sparse file of 8 GiB: " + file.errorString()));
        }
        // The count covers the whole process, so it is taken just before the two reads and the
        // difference is used.
        const qint64 before = testenv::iBytesReadSoFar();
        if (before < 0)
            QSKIP("the process's count of bytes read is not available");
        // For the header read this is a plain false result, while the open throws a message that
        // names the file.
        QCOMPARE(qstrPfHeaderMessage(path), QStringLiteral("unreadable"));
        QCOMPARE(qstrPfOpenMessage(path), "The project file " + path + " cannot be read.");
        const qint64 read = testenv::iBytesReadSoFar() - before;
        QFile::remove(path);
        // Less than 1 MiB for both attempts together, out of 8 GiB. The allowance leaves room for
        // unrelated reads but not for loading the file.
        QVERIFY2(read < (1 << 20), qPrintable(QStringLiteral("%1 bytes read").arg(read)));
    }

    // A project larger than its file may be is not written: the save says so, the file on the
    // disk stays as it was and the project stays changed.
    void projectLargerThanItsFileIsNotSaved()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("take1"));
        const QString path = QDir(m_dir.path()).filePath("large.pln");
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
        const QByteArray before = baPfRead(path);
        // 65 times 1048576 letters of one byte each, 68157440 bytes, which is past the limit of 64
        // MB (67108864) before anything else in the project is counted.
        pGetProjectManager(project)->getProjectProperties().setProjectNotes(QString(65 << 20, QLatin1Char('n')));
        vSetProjectHasChanged(project, true);
        QString message;
        // Caught by hand because the wording is compared too. If the save did not throw, the
        // message would stay empty and the comparison would fail.
        try {
            bSaveProject(project);
        } catch (const CW_Exception& error) {
            message = QString::fromStdString(error.strUserMessage());
        }
        QCOMPARE(message,
            "The project cannot be saved to " + QFileInfo(path).absoluteFilePath()
                + ": it holds more than a project file can (64 MB). Remove keys or layers it does not need and save "
                  "again.");
        QCOMPARE(baPfRead(path), before);
        QVERIFY(bProjectHasChanged(project));
    }

    // Frame numbers at the end of what a project keeps: the scan of a sequence stops there, a
    // larger number is part of a single image's name, and what is made opens again.
    void sequenceNumbersAtTheEndOfTheRange_data()
    {
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("digits");
        // These numbers fit an int but lie beyond the largest file number, so they stay part of
        // the name. The clip is then the one image chosen, with range 0 to 0 and -1 digits, and
        // its neighbour is left out.
        QTest::newRow("the largest int and the one before")
            << QStringList {"2147483646", "2147483647"} << "plate.2147483646" << 0 << 0 << -1;
        // The scan takes 1073741823 and 1073741824 and stops there, although an image numbered
        // 1073741825 lies in the folder. The digit count 0 means the numbers are not padded.
        QTest::newRow("across the largest file number")
            << QStringList {"1073741823", "1073741824", "1073741825"} << "plate." << 1073741823 << 1073741824 << 0;
        QTest::newRow("beyond every integer")
            << QStringList {"99999999999", "100000000000"} << "plate.99999999999" << 0 << 0 << -1;
    }

    void sequenceNumbersAtTheEndOfTheRange()
    {
        QFETCH(QStringList, numbers);
        QFETCH(QString, prefix);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, digits);
        // Each row has a folder of its own, named after its tag; in a shared folder the images of
        // one row could be scanned into the sequence of another.
        const QString folder = QDir(m_dir.path()).filePath(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        for (const QString& number : numbers)
            QVERIFY(testenv::bWriteImage(QDir(folder).filePath("plate." + number + ".png"), 32, 24));
        CW_Instance project = standin::testing::pCreateProjectFromClip(
            QDir(folder).filePath("plate." + numbers.first() + ".png"), QStringLiteral("plate"));
        const CW_ClipInfo clip = *pcstctGetClipInfo(project, 1);
        QCOMPARE(clip.qstrFileName, prefix);
        QCOMPARE(clip.iFirstFileNumber, first);
        QCOMPARE(clip.iLastFileNumber, last);
        QCOMPARE(clip.iThirdNumber, digits);
        const QString path = QDir(folder).filePath("plate.pln");
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
        vCloseProject(project);
        // What the scan accepts must also lie within what the reader accepts. If the two limits
        // drifted apart, a user could save a project that no longer opens.
        QCOMPARE(qstrPfOpenMessage(path), QString());
    }

    void loadableProjectsAreProductIdentities()
    {
        // What the open dialog's filter reads: product identities, each with its own extension.
        const QStringList identities = qstrGetLoadableProjects("plintrapro").split(' ');
        // The order is compared too: the product asked for comes first, followed by the others
        // whose projects it can load.
        QCOMPARE(identities, (QStringList {"plintrapro", "plintra", "plintra4ae"}));
        for (const QString& identity : identities)
            QVERIFY(qstrGetFileExtension(identity).startsWith('.'));
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated code has to be included
// after it.
PLINTRA_TEST_MAIN(TstProjectFile)
#include "tst_projectfile.moc"
