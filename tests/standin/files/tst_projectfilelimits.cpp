// A saved project with one value changed at a time (counts, frame numbers, sizes, kinds,
// negative, huge and not-a-number values, repeated sections): each opens with a sound value
// or is refused with a message that names what is wrong, and none hangs: every open has a
// watchdog that fails the suite when it does not end.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"
#include "TrackingClips.h"

#include "Vosk.h"
#include "standin/testing/testing.h"
#include "tamsin.h"
#include "velmor.h"
#include "velmor/insert.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

namespace sit = standin::testing;

// A file at the limits opens in seconds; the address sanitizer's checks make it several times
// slower on a loaded machine, while the quadratic load it guards against takes many minutes.
#ifdef __SANITIZE_ADDRESS__
constexpr int kiOpenSeconds = 240;
#else
constexpr int kiOpenSeconds = 60;
#endif

// Ends the test program when the guarded work does not end in time: a hang fails instead of
// holding the suite until its overall timeout.
class Watchdog {
public:
    // The thread starts in the initialiser list, so the time runs from construction. The
    // constructor returns at once and the guarded work goes on in the caller's thread until the
    // object goes out of scope.
    Watchdog(const QString& what, int seconds)
        : m_what(what.toUtf8())
        , m_thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The wait gives the lock up while it sleeps. The predicate is tested before the first
            // sleep and after each wake, so a finish flagged before this thread got here is not
            // missed and a spurious wake does not count as an end. False comes back when the time
            // ran out with the flag still unset, and qFatal then aborts the program.
            if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_bFinished; }))
                qFatal("%s did not end within %d seconds", m_what.constData(), seconds);
        })
    {
    }
    // Leaving the scope by return or by exception ends the guard: set the flag, wake the thread,
    // wait for it. The join cannot be dropped, because destroying a std::thread that is still
    // joinable terminates the program.
    ~Watchdog()
    {
        {
            // The lock ends with this inner block, before the join. The waiting thread must take
            // the mutex again to leave its wait, so joining while still holding it would deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bFinished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    // Held as UTF-8 bytes so that the thread can hand a plain char pointer to qFatal.
    QByteArray m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bFinished = false;
    // Must stay the last member. Members are built in the order they are declared, and the thread
    // uses the mutex, the condition and the flag as soon as it runs.
    std::thread m_thread;
};

// A file that cannot be opened reads as empty bytes, the same as an empty file.
QByteArray baRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool bWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The section's lines: from its title to the next title (or the checksum).
std::pair<qsizetype, qsizetype> prSection(const QByteArray& bytes, const QByteArray& title)
{
    // The newlines on both sides make the title match as a whole line. Of several sections with
    // the same title the first is found, which matters for parameters, where many sections share
    // one title.
    const qsizetype start = bytes.indexOf('\n' + title + '\n');
    if (start < 0)
        return {-1, -1};
    // The search starts after the newline that was matched, so the section's own title does not
    // end it.
    qsizetype end = bytes.indexOf("\n[", start + 1);
    if (end < 0)
        end = bytes.lastIndexOf("\nchecksum=");
    // The range is half open and holds whole lines: it starts at the title's bracket and takes in
    // the section's last newline. In "a\n[x]\nk=1\n[y]\n" the title matches at 1 and the next one
    // at 9, so {2, 10} spans "[x]\nk=1\n". Text inserted at the end therefore lands before the
    // next title.
    return {start + 1, end + 1};
}

// Sets the first "key=" line of the section to the value; empty bytes when there is none.
QByteArray baSet(QByteArray bytes, const QByteArray& title, const QByteArray& key, const QByteArray& value)
{
    const auto [start, end] = prSection(bytes, title);
    // The leading newline keeps a longer key with the same ending from matching. The search can
    // run on into later sections, so a match at or past the end counts as not found.
    const qsizetype at = start < 0 ? -1 : bytes.indexOf('\n' + key + '=', start);
    if (at < 0 || at >= end)
        return QByteArray();
    const qsizetype lineEnd = bytes.indexOf('\n', at + 1);
    // The newline before the key and the one after the value both stay, and what lies between is
    // replaced, whatever the lengths.
    return bytes.replace(at + 1, lineEnd - at - 1, key + '=' + value);
}

// Sets one space-separated field of the first "key=" line of the section.
QByteArray baSetField(
    const QByteArray& bytes, const QByteArray& title, const QByteArray& key, int field, const QByteArray& value)
{
    const auto [start, end] = prSection(bytes, title);
    const qsizetype at = start < 0 ? -1 : bytes.indexOf('\n' + key + '=', start);
    if (at < 0 || at >= end)
        return QByteArray();
    // Skips the newline at the match, the key and the equals sign.
    const qsizetype valueStart = at + 2 + key.size();
    // Fields count from 0. With "point=2 0 2 ..." field 0 is the corner and field 2 the master
    // frame, so setting field 2 to 1000 gives "point=2 0 1000 ...".
    QList<QByteArray> fields = bytes.mid(valueStart, bytes.indexOf('\n', valueStart) - valueStart).split(' ');
    if (field >= fields.size())
        return QByteArray();
    fields[field] = value;
    // The same first line is found again by baSet, since both look it up in the same way.
    return baSet(bytes, title, key, fields.join(' '));
}

// A text that occurs once replaced; empty bytes when it does not occur exactly once.
QByteArray baReplace(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    return bytes.count(from) == 1 ? bytes.replace(from, to) : QByteArray();
}

// Lines added at the end of the section.
QByteArray baAppend(QByteArray bytes, const QByteArray& title, const QByteArray& lines)
{
    // The end is the start of the next title or of the checksum line, so the added lines must end
    // with a newline or they run into it.
    const auto [start, end] = prSection(bytes, title);
    return start < 0 ? QByteArray() : bytes.insert(end, lines);
}

// A copy of the section, or new sections, before the checksum.
QByteArray baAddSections(QByteArray bytes, const QByteArray& sections)
{
    // The new text goes after all the sections there are. It has to be whole lines, the last one
    // ended by a newline, so that the checksum still begins a line of its own.
    return bytes.insert(bytes.lastIndexOf("checksum="), sections);
}

QByteArray baRepeat(const QByteArray& bytes, const QByteArray& title)
{
    // The copy does not follow the original directly but comes after the last section, so a reader
    // meets the other sections between the two.
    const auto [start, end] = prSection(bytes, title);
    return start < 0 ? QByteArray() : baAddSections(bytes, bytes.mid(start, end - start));
}

QByteArray baFloatKeys(int count)
{
    QByteArray text;
    // A line is 30 characters plus the digits of its frame number, so 36 allows for six digits.
    // The size is reserved at once because the text grows by more than a million small additions.
    text.reserve(qsizetype(count) * 36);
    for (int i = 0; i < count; ++i)
        text += "key=" + QByteArray::number(i) + " 0.123456789012345 linear\n";
    return text;
}

// Clips numbered from first, each a copy of the model clip's section, each the parent of the
// next when chained.
QByteArray baClips(const QByteArray& model, int first, int count, bool chained)
{
    const auto [start, end] = prSection(model, "[clip 2]");
    // The parent line is turned into a placeholder once, ahead of the loop, so that each clip then
    // needs just its number, name and parent filled in.
    const QByteArray body = model.mid(start, end - start).replace("\nparent=0\n", "\nparent=%P\n");
    QByteArray text;
    for (int id = first; id < first + count; ++id) {
        const QByteArray number = QByteArray::number(id);
        // Replacing changes the array in place, hence a fresh copy of the body for each clip. When
        // chained, clip 4 gets parent 3, clip 5 parent 4 and so on; otherwise the parent is 0.
        text += QByteArray(body)
                    .replace("[clip 2]\nname=chosen\n", "[clip " + number + "]\nname=render" + number + "\n")
                    .replace("%P", chained ? QByteArray::number(id - 1) : "0");
    }
    return text;
}

// The bytes without the section.
QByteArray baRemove(QByteArray bytes, const QByteArray& title)
{
    const auto [start, end] = prSection(bytes, title);
    return start < 0 ? QByteArray() : bytes.remove(start, end - start);
}

// A sparse section of chosen frames 0, 1, ... of a clip.
QByteArray baSparse(int clip, int count)
{
    QByteArray text = "[sparse " + QByteArray::number(clip)
        + "]\nsparse=1\nderived=0\nall_frames=0\ncount=" + QByteArray::number(count) + '\n';
    // The keys count up without a gap, while the frames and paths go round the 12 frames of the
    // clip. Entry 99999 has 99999 % 12 = 3, which gives "frame_99999=3
    // /shots/plane/plane.1004.png", the line a row below looks for.
    for (int i = 0; i < count; ++i)
        text += "frame_" + QByteArray::number(i) + '=' + QByteArray::number(i % 12) + " /shots/plane/plane."
            + QByteArray::number(1001 + i % 12) + ".png\n";
    return text;
}

QByteArray baBoolParameters(int count)
{
    // A layer's parameters are separate sections under one title, so the number in the names is
    // what keeps them from being the same parameter twice. The title is that of layer 1; a caller
    // that wants another layer replaces it.
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "[parameter 1]\nname=Extra " + QByteArray::number(i) + "\ntype=bool\nstatic=0\nlower=0\nupper=1\n";
    return text;
}

} // namespace

// Qt Test runs initTestCase first, which builds the sound project once. The _data slots derive
// their rows from its bytes by text edits, the slots of the same name open each row through
// qstrOpen, and cleanup runs after each row.
class TstProjectFileLimits : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The sound project's bytes, set in initTestCase and afterwards only copied, so that no row
    // sees another row's change.
    QByteArray m_baRich;
    int m_iLayer = 0;
    // Given out when baRichProject registers the clips. The rows name these clips by number in the
    // text, "[sparse 2]" and "proxy_half=3", so the order of registration there has to stay.
    CW_CLIP_ID m_eSparse = 0;
    CW_CLIP_ID m_eProxy = 0;

    QString qstrPath(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // A project as a user leaves it: a 12-frame clip numbered from 1001, one layer drawn and
    // tracked over the first frames, its tracking parameters keyed, stabilise and insert
    // parameters set, two groups of colour samples, reference points at the corners with a
    // master frame and keyed settings, a sparse clip of chosen frames, a half-size proxy, an
    // in point and a play bar.
    QByteArray baRichProject()
    {
        const QString first = trackclip::qstrWriteClip(qstrPath(QStringLiteral("plane")), CW_MOTION_PERSPECTIVE, 12);
        CW_Instance project = sit::pCreateProjectFromClip(first, QStringLiteral("plane"));
        // A copy, changed and registered again under the same number. The sparse and the proxy
        // clip are later registered from this copy too, so they share its frame numbering.
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
        base.iFrameOffset = 1001;
        sit::vRegisterClip(project, 1, base);
        m_iLayer = trackclip::iDrawLayer(project, testenv::vecTrackingTruth(CW_MOTION_PERSPECTIVE, 0));
        bUpdateLayerFrameToCurrentFrame(project);
        // Each pass tracks from the current frame to the next and then makes that one current, so
        // the three passes take the layer from frame 0 to frame 3.
        for (unsigned int frame = 0; frame < 3; ++frame) {
            bTrackSelectionToNextFrame(project);
            bMakeFrameCurrent(project, frame + 1);
        }
        auto* tracking = pGetTrackingParameters(project, m_iLayer);
        // The value comes first and the frame second: 30 at frame 2 and 40 at frame 5. The rows
        // find the second key as "key=5 40 linear", and baReplace wants that text exactly once in
        // the file, so another parameter keyed alike would break them.
        tracking->pHorizontalSearchSize->setValueAt(30u, 2.0f);
        tracking->pHorizontalSearchSize->setValueAt(40u, 5.0f);
        tracking->pMotionModel->setStaticValue(CW_MOTION_AFFINE);
        auto* stabilize = pGetStabilizeParameters(project, m_iLayer);
        stabilize->pRangeStart->setStaticValue(2u);
        // Written as "key=3 0 constant", the line that a row moves to frame -3.
        stabilize->pXTranslation->setValueAt(false, 3.0f);
        // This becomes "key=4 0.5 linear", the line that the rows on key counts and key values
        // replace.
        pGetInsertParameters(project, m_iLayer)->pIntensityAll->setValueAt(0.5f, 4.0f);
        // A new group starts with its first sample and the next call adds to it. The result is one
        // group of two points and one of a single point, as initTestCase checks in the text.
        vAddColourSampleGroup(project, 30.5f, 30.25f);
        vAddColourSample(project, 120.0f, 90.0f);
        vAddColourSampleGroup(project, 60.0f, 140.0f);

        // The reference point is set with frame 2 current and has frame 2 as its master frame,
        // which a row later changes to 1000.
        bMakeFrameCurrent(project, 2);
        const int corner = newReferencePoint(project, CW_CORNER_UPPER_LEFT, 60.0f, 50.0f, true, nullptr);
        setReferencePointFrame(project, CW_CORNER_UPPER_LEFT, corner, 2, nullptr);
        auto* set = pGetAdjustTrackParameters(project, m_iLayer);
        // The key of 40 at frame 3 is saved as "setting=2 0 search_x 15 3 40 linear". The rows
        // that change fields 3 and 4 of that line hit the 15 and the key's frame.
        set->pGetPointParameters(CW_CORNER_UPPER_LEFT, corner)->pSearchRegionX->setValueAt(40u, 3.0f);

        CW_ClipInfo files = *pcstctGetClipInfo(project, 1);
        files.bSourceClip = false;
        m_eSparse = eRegisterBaseClip(project, QStringLiteral("chosen"), base, files);
        // The records are made with new below and handed to the list, and this function is the
        // matching delete.
        Tam_List* list = tam_list_new([](void* data) { delete static_cast<CW_DiscreteFrame*>(data); });
        for (const int frame : {1, 7}) {
            auto* record = new CW_DiscreteFrame;
            const QByteArray path = QStringLiteral("/shots/plane/plane.%1.png").arg(1001 + frame).toUtf8();
            std::memcpy(record->acPath, path.constData(), std::size_t(path.size()));
            record->iFrame = frame;
            // Inserting after the tail keeps the order 1, 7, so the two frames are saved as
            // frame_0 and frame_1.
            tam_list_insert_next(list, tam_list_tail(list), record);
        }
        vSetDiscreteFrames(project, m_eSparse, list, false);
        tam_list_free(list);
        m_eProxy = eRegisterBaseClip(project, QStringLiteral("half"), base, files);
        setProxyHalfResClipID(project, m_eProxy);

        // The current frame, the in point and the play bar lie within the clip's frames 0 to 11
        // and differ from one another, so a row that moves one of them can be told from the rest.
        bMakeFrameCurrent(project, 4);
        vSetPlaybackInPoint(project, 2);
        pGetProjectManager(project)->getProjectProperties().setPlaybarFirst(1);
        pGetProjectManager(project)->getProjectProperties().setPlaybarLast(10);
        const QString path = qstrPath(QStringLiteral("rich.pln"));
        sit::vWriteProjectFile(project, path, kuiProjectFileVersion);
        vCloseProject(project);
        return baRead(path);
    }

    // What opening the bytes gives: empty when they open, else the refusal's user text; the
    // opened project is saved again into saved, and its colour samples go to samples.
    QString qstrOpen(const QByteArray& bytes, QByteArray& saved, std::vector<std::vector<QPointF>>* samples = nullptr)
    {
        // The same two file names serve all rows, each open writing over the files of the one
        // before. The edits leave the checksum line alone, so the bytes are sealed again here
        // before they are written.
        const QString path = qstrPath(QStringLiteral("changed.pln"));
        if (!bWrite(path, testenv::baSealProjectFile(bytes)))
            return QStringLiteral("not written");
        // Declared outside the try block, so it covers the header read, the open, the second save
        // and the close, and it ends on all the ways out. The row's name goes into the message, so
        // a hang names its case.
        Watchdog watchdog(QStringLiteral("Opening %1").arg(QLatin1String(QTest::currentDataTag())), kiOpenSeconds);
        try {
            // As the opener does: the header read first, then the open.
            unsigned int version = 0, count = 0;
            QString product, output, second;
            bool absolute = false;
            std::vector<CW_BaseClipInfo> bases;
            std::vector<CW_CLIP_ID> ids;
            std::vector<CW_ClipInfo> clips;
            // A header that cannot be read gives a text that no row expects, so it fails the row
            // and does not pass for a refusal.
            if (!bReadProjectFileHeader(nullptr, path.toUtf8().constData(), version, product, count, bases, ids, clips,
                    absolute, output, second))
                return QStringLiteral("unreadable");
            CW_Instance project = testenv::pOpenProjectFile(path);
            // Taken while the project is still open, before it is saved and closed.
            if (samples)
                *samples = sit::vecGetColourSamples(project);
            const QString again = qstrPath(QStringLiteral("saved.pln"));
            sit::vWriteProjectFile(project, again, kuiProjectFileVersion);
            vCloseProject(project);
            // Set only when all went well. After a refusal the caller's bytes are left as they
            // were passed in.
            saved = baRead(again);
            return QString();
        } catch (const CW_Exception& error) {
            // A refusal thrown by the header read or by the open ends here alike. An exception of
            // another type is not caught.
            return QString::fromStdString(error.strUserMessage());
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_baRich = baRichProject();
        // The rows edit the saved project as text, so these pieces must be in it. Checked here, a
        // change in how projects are written fails once and names the missing piece.
        for (const char* part : {"[geometry 1]\n", "\nsurface=3 ", "[tracking 1]\nname=Horizontal Search Size\n",
                 "[stabilize 1]\nname=Range Start\n", "\nname=Insert Gain\n", "[refpoints 1]\n",
                 "\nsetting=2 0 search_x 15 3 40 linear\n", "[sparse ", "\nproxy_half=", "\nin_point=2\n",
                 "\nplaybar_last=10\n", "\nreference_frame=0\n", "[samples]\ngroup=30.5 30.25 120 90\ngroup=60 140\n"})
            QVERIFY2(m_baRich.contains(part), part);
        QByteArray saved;
        // The unchanged project has to open first; otherwise a refusal in a row would say nothing
        // about the value changed there.
        QCOMPARE(qstrOpen(m_baRich, saved), QString());
    }

    void cleanup()
    {
        // Runs after failed rows too, and after those that return early on a refusal, so the test
        // slots that start the log need not stop it themselves.
        Vosk::Logger::instance()->Stop();
        sit::vReset();
    }

    // Frames past the clip's last frame (11): where the user was and where a track starts
    // come within the clip and the log says so; keys stay (a shorter clip relinked in leaves
    // them so) and are noted; beyond the longest clip a frame is refused.
    void framesPastTheClip_data()
    {
        // An empty refusal means that the project opens; then the saved text must appear in the
        // project written again, and the logged text in the log. Rows that are refused leave both
        // empty.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QString>("logged");
        const QByteArray rich = m_baRich;
        const QString past = QStringLiteral("%1 lies past the main clip's last frame 11; 11 is used");
        const QString kept
            = QStringLiteral("of the keys of layer 1 (\"Layer 1\") lie outside the main clip's frames 0 to 11");
        QTest::newRow("in point 20") << baSet(rich, "[project]", "in_point", "20") << QString()
                                     << QByteArray("\nin_point=11\n") << past.arg("The in point 20");
        QTest::newRow("current frame 5000") << baSet(rich, "[project]", "current_frame", "5000") << QString()
                                            << QByteArray("\ncurrent_frame=11\n") << past.arg("The current frame 5000");
        QTest::newRow("out point 400") << baSet(rich, "[project]", "out_point", "400") << QString()
                                       << QByteArray("\nout_point=11\n") << past.arg("The out point 400");
        QTest::newRow("play bar to frame 40")
            << baSet(rich, "[project]", "playbar_last", "40") << QString() << QByteArray("\nplaybar_last=11\n")
            << past.arg("The play bar's last frame 40");
        QTest::newRow("reference frame 1000")
            << baSet(rich, "[geometry 1]", "reference_frame", "1000") << QString()
            << QByteArray("\nreference_frame=11\n") << past.arg("The reference frame of layer 1 (\"Layer 1\") 1000");
        QTest::newRow("master frame 1000")
            << baSetField(rich, "[refpoints 1]", "point", 2, "1000") << QString() << QByteArray("\npoint=2 0 11 ")
            << past.arg("The master frame of reference point 2 0 of layer 1 (\"Layer 1\") 1000");
        // Field 0 of a shape line is its frame. Unlike the in point or the current frame, a key is
        // not moved to frame 11: it is expected in the saved file as given, and the log counts it
        // as 1 key outside.
        QTest::newRow("shape key at frame 5,000,000")
            << baSetField(rich, "[geometry 1]", "shape", 0, "5000000") << QString() << QByteArray("\nshape=5000000 ")
            << QStringLiteral("1 ") + kept;
        QTest::newRow("tracking key at frame 60,000,000")
            << baReplace(rich, "\nkey=5 40 linear\n", "\nkey=60000000 40 linear\n") << QString()
            << QByteArray("\nkey=60000000 40 ") << QStringLiteral("1 ") + kept;
        QTest::newRow("stabilise key before the first frame")
            << baReplace(rich, "\nkey=3 0 constant\n", "\nkey=-3 0 constant\n") << QString()
            << QByteArray("\nkey=-3 0 ") << QStringLiteral("1 ") + kept;
        // 67108864 is 2^26. A shape key at this frame is already refused, while the key at
        // 60,000,000 above is kept.
        QTest::newRow("shape key at the longest clip's end")
            << baSetField(rich, "[geometry 1]", "shape", 0, "67108864")
            << QStringLiteral("a key of [geometry 1] has no valid frame") << QByteArray() << QString();
        QTest::newRow("tracking key past the longest clip")
            << baReplace(rich, "\nkey=5 40 linear\n", "\nkey=67108865 40 linear\n")
            << QStringLiteral("a key of \"Horizontal Search Size\" in [tracking 1] is out of range") << QByteArray()
            << QString();
        // A first frame of 30 against a last frame of 10 is expected to be refused, not brought to
        // 11, although 30 also lies past the clip.
        QTest::newRow("play bar starting after it ends")
            << baSet(rich, "[project]", "playbar_first", "30") << QStringLiteral("the play bar ends before it begins")
            << QByteArray() << QString();
    }

    // One part at a time at its bound (it opens, at once) and one past it (a message saying
    // so); repeated sections; kinds, signs and sizes no value may have.
    void singleValueChanges_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QByteArray>("saved");
        const QByteArray rich = m_baRich;
        auto opens = [](const char* name, const QByteArray& bytes, const QByteArray& saved) {
            QTest::newRow(name) << bytes << QString() << saved;
        };
        auto refused = [](const char* name, const QByteArray& bytes, const QString& refusal) {
            QTest::newRow(name) << bytes << refusal << QByteArray();
        };
        // 2^20 is 1048576 keys, at frames 0 to 1048575; the second row adds one more. The replaced
        // line brings its leading newline along, so one is put back before the keys.
        const int keys = 1 << 20;
        const QByteArray gain = "\nkey=4 0.5 linear\n";
        opens("a parameter keyed at each of 2^20 frames", baReplace(rich, gain, '\n' + baFloatKeys(keys)),
            "\nkey=1048575 ");
        refused("a key more than a parameter holds", baReplace(rich, gain, '\n' + baFloatKeys(keys + 1)),
            "\"Insert Gain\" in [parameter 1] has more than 1048576 keys");
        // The project's own sparse section has to go first. It would make [sparse 2] a repeated
        // section, and its two frames would push the exact total of 200,000 over the limit.
        const QByteArray unsparse = baRemove(rich, "[sparse 2]");
        opens("two sparse clips of 100,000 chosen frames each",
            baAddSections(unsparse, baSparse(2, 100000) + baSparse(3, 100000)),
            "\nframe_99999=3 /shots/plane/plane.1004.png\n[sparse 3]\n");
        refused("sparse clips of 200,001 chosen frames",
            baAddSections(unsparse, baSparse(2, 100000) + baSparse(3, 100000) + baSparse(1, 1)),
            "its sparse clips hold more than 200000 frames");
        refused("a chosen frame past the longest clip", baSet(rich, "[sparse 2]", "frame_1", "67108864 /shots/a.png"),
            "a chosen frame of a sparse clip cannot be read");
        // Renaming the second entry leaves the count at 2 but gives frame_0 twice.
        refused("a chosen frame given twice", baReplace(rich, "\nframe_1=", "\nframe_0="),
            "a chosen frame of a sparse clip cannot be read");
        refused("a chosen frame missing", baSet(rich, "[sparse 2]", "count", "3"), "[sparse 2] lacks \"frame_2\"");
        refused("a negative count of chosen frames", baSet(rich, "[sparse 2]", "count", "-1"),
            "\"count\" in [sparse 2] is not a number");
        // The project has clips 1 to 3, so 9997 more from number 4 end at clip 10000, exactly the
        // limit. The first of them has clip 3 as its parent.
        opens("a chain of 10,000 clips, each the parent of the next", baAddSections(rich, baClips(rich, 4, 9997, true)),
            "\n[clip 10000]\nname=render10000\n");
        QByteArray unknown;
        // Entries of an unknown key, there for their number alone. Looking through all of them
        // again for each clip would take 10,000 times 2,000,000 steps, which the watchdog would
        // stop.
        for (int i = 0; i < 2000000; ++i)
            unknown += "x=1\n";
        opens("10,000 clips beside two million entries of their uses",
            baAppend(baAddSections(rich, baClips(rich, 4, 9997, false)), "[clipuses]", unknown),
            "\nproxy_half=3\nproxy_quarter=0\n");
        refused("a clip more than a project holds", baAddSections(rich, baClips(rich, 4, 9998, false)),
            "it holds more than 10000 clips");
        QByteArray layers;
        // Layers 2 to 1001 are 1000 new ones, which with layer 1 make 1001.
        for (int layer = 2; layer <= 1001; ++layer)
            layers += "[layer " + QByteArray::number(layer) + "]\nname=L\nparameter_set=L\n";
        refused("a layer more than a project holds", baAddSections(rich, layers), "it holds more than 1000 layers");
        // Counted, not fixed, so that the rows stay at the limit when a layer gains a parameter.
        // With 40 of them, 960 are added, named Extra 0 to Extra 959, hence 999 less the count in
        // the name looked for.
        const int parameters = int(rich.count("[parameter 1]\n"));
        opens("a layer with as many parameters as it holds", baAddSections(rich, baBoolParameters(1000 - parameters)),
            "\nname=Extra " + QByteArray::number(999 - parameters) + "\n");
        refused("a parameter more than a layer holds", baAddSections(rich, baBoolParameters(1001 - parameters)),
            "layer 1 has more than 1000 parameters");
        QByteArray full;
        // The 100 new layers hold 1000 parameters each, which a layer may have. Together they make
        // 100,000, and those of layer 1 take the project over its own limit.
        for (int layer = 2; layer <= 101; ++layer) {
            full += "[layer " + QByteArray::number(layer) + "]\nname=L\nparameter_set=L\n";
            full += QByteArray(baBoolParameters(1000))
                        .replace("[parameter 1]", "[parameter " + QByteArray::number(layer) + "]");
        }
        refused("a parameter more than a project holds", baAddSections(rich, full),
            "it holds more than 100000 layer parameters");
        QByteArray points = "[layer 2]\nname=L\nparameter_set=L\n[refpoints 2]\n";
        // Four corners with 10,000 points each are 40,000, and the point already on layer 1 is one
        // too many.
        for (int corner = 0; corner < 4; ++corner)
            for (int offset = 0; offset < 10000; ++offset)
                points += "point=" + QByteArray::number(corner) + ' ' + QByteArray::number(offset) + " -1 0.5 0.5\n";
        refused("a reference point more than a project holds", baAddSections(rich, points),
            "it holds more than 40000 reference points");

        refused("[project] twice", baRepeat(rich, "[project]"), "[project] is recorded twice");
        refused("[listing] twice", baRepeat(rich, "[listing]"), "[listing] is recorded twice");
        refused("[clipuses] twice", baRepeat(rich, "[clipuses]"), "[clipuses] is recorded twice");
        refused("[sparse 2] twice", baRepeat(rich, "[sparse 2]"), "[sparse 2] is recorded twice");
        refused("a tracking parameter twice", baRepeat(rich, "[tracking 1]"),
            "\"Horizontal Search Size\" in [tracking 1] is recorded twice");
        refused("a stabilise parameter twice", baRepeat(rich, "[stabilize 1]"),
            "\"Range Start\" in [stabilize 1] is recorded twice");
        // The two edits are nested: the inner one drops the first name, the outer one the second.
        // If the inner text is not found, the outer call gets empty bytes and returns empty bytes
        // too, which the test then reports.
        refused("two tracking parameters without a name",
            baReplace(baReplace(rich, "[tracking 1]\nname=Horizontal Search Size\n", "[tracking 1]\n"),
                "[tracking 1]\nname=Motion Model\n", "[tracking 1]\n"),
            "[tracking 1] lacks \"name\"");
        refused("[geometry 1] twice", baRepeat(rich, "[geometry 1]"), "the geometry of layer 1 is recorded twice");
        refused("[refpoints 1] twice", baRepeat(rich, "[refpoints 1]"),
            "the reference points of layer 1 are recorded twice");
        refused("[clip 2] twice", baRepeat(rich, "[clip 2]"), "clip 2 is recorded twice");

        // Changed by its name and not with baSet, which would reach the first [tracking 1]
        // section, that of the horizontal search size.
        refused("motion model 7",
            baReplace(rich, "name=Motion Model\ntype=int\nstatic=0\n", "name=Motion Model\ntype=int\nstatic=7\n"),
            "the value of \"Motion Model\" in [tracking 1] is outside its limits");
        refused("motion model as a float",
            baReplace(rich, "name=Motion Model\ntype=int\n", "name=Motion Model\ntype=float\n"),
            "\"Motion Model\" in [tracking 1] has the wrong value type");
        // 4294967295 is the largest 32-bit unsigned value, so it reads as a uint and the refusal
        // is about the limits, not about the type.
        refused("input clip beyond every clip number",
            baAddSections(rich, "[tracking 1]\nname=Input Clip\ntype=uint\nstatic=4294967295\nlower=1\nupper=1\n"),
            "the value of \"Input Clip\" in [tracking 1] is outside its limits");
        refused("stabilise range start negative", baSet(rich, "[stabilize 1]", "static", "-1"),
            "\"static\" in [stabilize 1] is not a valid uint value");
        refused("a key not a number", baReplace(rich, gain, "\nkey=4 nan linear\n"),
            "a key of \"Insert Gain\" in [parameter 1] cannot be read");
        refused("a key of an unknown interpolation", baReplace(rich, gain, "\nkey=4 0.5 cubic\n"),
            "a key of \"Insert Gain\" in [parameter 1] has an unknown interpolation \"cubic\"");
        refused(
            "shape kind 1", baSet(rich, "[geometry 1]", "shape_kind", "1"), "[geometry 1] has an unknown shape kind");
        // Field 1 of a shape line is its number of points. Just the number is raised here; the
        // points themselves stay as few as they were.
        refused("a shape of 100,001 points", baSetField(rich, "[geometry 1]", "shape", 1, "100001"),
            "a shape of [geometry 1] cannot be read");
        refused("a surface corner not a number", baSetField(rich, "[geometry 1]", "surface", 3, "nan"),
            "a coordinate in [geometry 1] cannot be read");
        refused("a surface corner at 1e300", baSetField(rich, "[geometry 1]", "surface", 3, "1e300"),
            "a coordinate in [geometry 1] cannot be read");
        refused("a point weight of 2", baSetField(rich, "[geometry 1]", "shape", 8, "2"),
            "a point weight in [geometry 1] is out of range");
        refused("reference point corner 7", baSetField(rich, "[refpoints 1]", "point", 0, "7"),
            "a corner in [refpoints 1] is out of range");
        refused("reference point key not a number", baSetField(rich, "[refpoints 1]", "key", 3, "nan"),
            "a coordinate in [refpoints 1] cannot be read");
        refused("search region of 501", baSetField(rich, "[refpoints 1]", "setting", 3, "501"),
            "a setting in [refpoints 1] is out of range");
        refused("a setting key at frame -5e9", baSetField(rich, "[refpoints 1]", "setting", 4, "-5e9"),
            "a coordinate in [refpoints 1] cannot be read");
        refused("an active point that is not held", baSetField(rich, "[refpoints 1]", "active", 2, "5"),
            "[refpoints 1] makes a point active that it does not hold");
        refused("a proxy that is no clip", baSet(rich, "[clipuses]", "proxy_half", "99"),
            "a proxy names no clip of the project");
        refused("a proxy of a negative number", baSet(rich, "[clipuses]", "proxy_half", "-1"),
            "\"proxy_half\" in [clipuses] is not a number");
        refused("a source format of 9", baAppend(rich, "[clipuses]", "source_format_2=9\n"),
            "\"source_format_2\" in [clipuses] is out of range");
        // The same 9 that is refused for clip 2 does no harm under clip 77, which is not in the
        // project.
        opens("a source format of a clip the project lacks", baAppend(rich, "[clipuses]", "source_format_77=9\n"),
            "\nproxy_half=3\nproxy_quarter=0\n[samples]\n");
    }

    void singleValueChanges()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        QFETCH(QByteArray, saved);
        // The helpers return empty bytes when the text to change is missing, so an edit that no
        // longer applies fails here and is not opened as an empty file.
        QVERIFY(!bytes.isEmpty());
        QByteArray again;
        const QString message = qstrOpen(bytes, again);
        if (!refusal.isEmpty()) {
            QCOMPARE(message, "The project file is damaged and cannot be opened: " + refusal + ".");
            return;
        }
        QCOMPARE(message, QString());
        // A row may be many megabytes long, so a failure shows just the last 400 bytes.
        QVERIFY2(again.contains(saved), again.right(400).constData());
    }

    // Colour samples come back as written; a file from before they were kept has none; a
    // value no sample may have leaves them all out, the project opens and the log says so.
    void colourSamplesReadBackOrLeftOut_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("kept");
        const QByteArray rich = m_baRich;
        // One pair here and 10,000 in the loop make 10,001 samples in a single group.
        QByteArray many = "0 0";
        for (int i = 1; i <= 10000; ++i)
            many += " 1 " + QByteArray::number(i);
        QTest::newRow("as written") << rich << true;
        QTest::newRow("written before samples were kept") << baRemove(rich, "[samples]") << false;
        QTest::newRow("not a number") << baSetField(rich, "[samples]", "group", 1, "nan") << false;
        QTest::newRow("infinite") << baSetField(rich, "[samples]", "group", 2, "-inf") << false;
        QTest::newRow("far outside any image") << baSetField(rich, "[samples]", "group", 0, "1e300") << false;
        QTest::newRow("text") << baSetField(rich, "[samples]", "group", 3, "ninety") << false;
        QTest::newRow("x without y") << baSet(rich, "[samples]", "group", "30 30 120") << false;
        QTest::newRow("empty group") << baSet(rich, "[samples]", "group", "") << false;
        QTest::newRow("10,001 samples") << baSet(rich, "[samples]", "group", many) << false;
        QTest::newRow("unknown key") << baAppend(rich, "[samples]", "colour=1 2\n") << false;
        QTest::newRow("repeated section") << baRepeat(rich, "[samples]") << false;
    }

    void colourSamplesReadBackOrLeftOut()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, kept);
        QVERIFY(!bytes.isEmpty());
        const QString log = qstrPath(QStringLiteral("samples.log"));
        // Removed so that the count at the end covers this row alone.
        QFile::remove(log);
        Vosk::Logger::instance()->startLogging(log.toStdString(), "plintra", false);
        QByteArray again;
        std::vector<std::vector<QPointF>> samples;
        // Bad samples never refuse the project: all these rows expect it to open.
        QCOMPARE(qstrOpen(bytes, again, &samples), QString());
        const std::vector<std::vector<QPointF>> written
            = {{QPointF(30.5, 30.25), QPointF(120.0, 90.0)}, {QPointF(60.0, 140.0)}};
        // All or nothing: one bad value in the first group also drops the sound second group.
        QCOMPARE(samples, kept ? written : std::vector<std::vector<QPointF>>());
        QCOMPARE(again.contains("[samples]\n"), kept);
        // A file without the section has lost nothing, so the log is expected to stay silent about
        // it; the message belongs to a section that was there and was not kept.
        const bool told = bytes.contains("[samples]") && !kept;
        const QString logged = QString::fromUtf8(baRead(log));
        QCOMPARE(logged.count(QStringLiteral("the colour samples could not be read and were left out")), told ? 1 : 0);
    }

    void framesPastTheClip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        QFETCH(QByteArray, saved);
        QFETCH(QString, logged);
        QVERIFY(!bytes.isEmpty());
        const QString log = qstrPath(QStringLiteral("frames.log"));
        Vosk::Logger::instance()->startLogging(log.toStdString(), "plintra", false);
        QByteArray again;
        const QString message = qstrOpen(bytes, again);
        if (!refusal.isEmpty()) {
            QCOMPARE(message, "The project file is damaged and cannot be opened: " + refusal + ".");
            return;
        }
        QCOMPARE(message, QString());
        QVERIFY2(again.contains(saved), again.constData());
        const QString written = QString::fromUtf8(baRead(log));
        QVERIFY2(written.contains(logged), qPrintable(written));
        // Said once, by the open, not again by the header read that precedes it.
        QCOMPARE(written.count(logged), 1);
    }
};

PLINTRA_TEST_MAIN(TstProjectFileLimits)
#include "tst_projectfilelimits.moc"
