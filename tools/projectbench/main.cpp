// Project-open cost at the reader's limits: a saved project grown by one kind of content
// (keys on one parameter, keyed parameters, layers full of parameters, a chain of clips,
// shapes, sparse-clip frames, reference-point keys) to the size the reader still takes, opened as the program opens it.
//
//   projectbench [--megabytes M] [--only KIND] [--tiny]
//
// Prints each file's size and the time the opener's three reads of it took, and ends with one line of name=value pairs
// with the process's peak memory.
#include "brandor.h"
#include "standin/files/ProjectFile.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QXmlErrorHandler>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Both sizes start at the reader's own limits, so a run without arguments gives the largest files.
// The byte size bounds the kinds that grow section by section, while the key count shapes only the
// "keys" and "parameters" kinds.
struct Options {
    qint64 iBytes = standin::projectfile::kiMaximumProjectFileSize;
    int iKeys = standin::projectfile::kiMaximumKeysPerParameter;
    QString qstrOnly;
};

// Arguments are taken in order and later ones win: "--megabytes 50 --tiny" ends at 200 KB. False
// means an unknown word, a missing value or a size out of range; the options may then be partly
// changed.
bool bParse(const QStringList& args, Options& o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString arg = args[i];
        // Guards the reads of args[++i]: an option that needs a value but stands last falls
        // through to the final branch and is refused.
        const bool more = i + 1 < args.size();
        if (arg == QLatin1String("--tiny")) {
            o.iBytes = 200 * 1024;
            o.iKeys = 2000;
        } else if (arg == QLatin1String("--megabytes") && more) {
            bool ok = false;
            const int megabytes = args[++i].toInt(&ok);
            if (!ok || megabytes < 1 || megabytes > 4096)
                return false;
            // Widened before the shift, because the upper bound of 4096 gives 4294967296 bytes,
            // which a 32-bit int can't hold.
            o.iBytes = qint64(megabytes) << 20;
        } else if (arg == QLatin1String("--only") && more) {
            o.qstrOnly = args[++i];
        } else {
            return false;
        }
    }
    return true;
}

// Lets parsing go on after a warning and stops it at an error, since a false return tells Qt's XML
// reader to give up. Nothing is printed, so the output stays one line per file.
class BenchXmlHandler : public QXmlErrorHandler {
public:
    bool warning(const QXmlParseException&) override { return true; }
    bool error(const QXmlParseException&) override { return false; }
    bool fatalError(const QXmlParseException&) override { return false; }
    QString errorString() const override { return {}; }
};

// Cuts the text at its last "checksum=" and writes a new line there: the SHA-1, in hex, of
// everything before that word. The text must already hold such a line. It is passed by value, so
// the caller's copy stays as it was.
QByteArray baSealed(QByteArray body)
{
    const int at = body.lastIndexOf("checksum=");
    body.truncate(at);
    return body + "checksum=" + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex() + '\n';
}

// A saved project of one layer over a clip long enough for every key the reader takes.
QByteArray baBaseProject(const QString& folder)
{
    const QString image = QDir(folder).filePath(QStringLiteral("plate.1001.png"));
    QImage(64, 48, QImage::Format_RGB32).save(image);
    CW_Instance project = standin::testing::pCreateProjectFromClip(image, QStringLiteral("plate"));
    CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
    // Only the clip's frame count is raised; the single small image saved above remains the only
    // one on disk.
    base.uiCount = standin::projectfile::kuiMaximumFrames;
    vSetBaseClipInfo(project, 1, base);
    standin::testing::iAddLayer(project, QStringLiteral("Screen"));
    const QString path = QDir(folder).filePath(QStringLiteral("base.pln"));
    standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
    vCloseProject(project);
    QFile file(path);
    // An empty result stands for a file that couldn't be opened, and main ends the run on it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Frames run consecutively from the first, and values repeat every seven keys: i = 8 gives 8 % 7 =
// 1, so 0.1234... + 0.1 = 0.2234... They stay between 0 and 1, the bounds the callers declare.
// Seventeen significant digits make each number about as long as a double's text needs to be.
QByteArray baKeys(int first, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "key=" + QByteArray::number(first + i) + ' '
            + QByteArray::number(0.123456789012345678 + i % 7 * 0.1, 'g', 17) + " linear\n";
    return text;
}

// Sections of one kind appended until the file reaches the size.
QByteArray baGrown(const QByteArray& base, const QString& kind, const Options& o)
{
    QByteArray added;
    // Keeps the sections measured with fits at least 64 bytes short of the size asked for. The
    // checksum line is already counted in the base and is replaced by one of the same length.
    const qint64 room = o.iBytes - base.size() - 64;
    auto fits = [&](const QByteArray& next) { return added.size() + next.size() <= room; };
    if (kind == QLatin1String("keys")) {
        // The size here follows from the key count alone and isn't measured against the room. The
        // number in the section's heading is the layer's, as the "layers" kind shows, not the
        // parameter's.
        added = "[parameter 1]\nname=Opacity\ntype=float\nstatic=0.5\nlower=0\nupper=1\n" + baKeys(0, o.iKeys);
    } else if (kind == QLatin1String("parameters")) {
        // Ends only when the next section no longer fits. All parameters belong to layer 1 and
        // differ by name. The cap of 100000 keys, about 3.7 million bytes, spreads the size over
        // many parameters instead of a few huge ones.
        for (int p = 0;; ++p) {
            const QByteArray next = "[parameter 1]\nname=P" + QByteArray::number(p)
                + "\ntype=double\nstatic=0.5\nlower=0\nupper=1\n" + baKeys(0, std::min(o.iKeys, 100000));
            if (!fits(next))
                break;
            added += next;
        }
    } else if (kind == QLatin1String("shapes")) {
        // Starts at 2 because the base project already has its one layer. A section is added whole
        // or not at all, and each takes roughly 550000 bytes.
        for (int layer = 2;; ++layer) {
            QByteArray next = "[layer " + QByteArray::number(layer) + "]\nname=L\nparameter_set=L\n[geometry "
                + QByteArray::number(layer) + "]\nshape_kind=2\nvisible=1\nreference_frame=0\n";
            // Each frame gets a shape of four points, seven numbers apiece, and a surface of four
            // corner pairs. The 4 after the frame number must agree with the points written by the
            // inner loop.
            for (int frame = 0; frame < 2000; ++frame) {
                next += "shape=" + QByteArray::number(frame) + " 4";
                for (int point = 0; point < 4; ++point)
                    next += " 1234.5678901234567 567.89012345678901 0 0 0 0 1";
                next += "\nsurface=" + QByteArray::number(frame)
                    + " 10.5 20.25 1910.125 22.5 1905.75 1060.5 12.25 1058.875\n";
            }
            if (!fits(next))
                break;
            added += next;
        }
    } else if (kind == QLatin1String("layers")) {
        // Every layer, each with as many parameters as a layer takes, as far as the project's
        // count of parameters goes: where finding a parameter by its name costs most.
        const int perLayer = standin::projectfile::kiMaximumParametersPerLayer;
        int parameters = 0;
        for (int layer = 2; layer <= standin::projectfile::kiMaximumLayers; ++layer) {
            QByteArray next = "[layer " + QByteArray::number(layer) + "]\nname=L\nparameter_set=L\n";
            // Hands out what is left of the project's allowance. If a layer took 400 and a project
            // 1000, layers 2, 3 and 4 would get 400, 400 and 200, and later layers would be
            // written with none.
            const int count = std::min(perLayer, standin::projectfile::kiMaximumParametersInProject - parameters);
            for (int p = 0; p < count; ++p)
                next += "[parameter " + QByteArray::number(layer) + "]\nname=Parameter number " + QByteArray::number(p)
                    + "\ntype=bool\nstatic=0\nlower=0\nupper=1\n";
            if (!fits(next))
                break;
            parameters += count;
            added += next;
        }
    } else if (kind == QLatin1String("clips")) {
        // As many clips as a project holds, each the parent of the next: the longest chain
        // of descent the reader follows.
        QByteArray model = base.mid(base.indexOf("[clip 1]\n") + 9);
        // The 9 above is the length of "[clip 1]\n", so the model starts after the heading. The +
        // 1 here keeps the newline ending its last line and drops the next section's bracket.
        model.truncate(model.indexOf("\n[") + 1);
        model.replace("source=1", "source=0");
        for (int clip = 2; clip <= standin::projectfile::kiMaximumClips; ++clip) {
            // Works on a copy because replace edits in place and the next round needs "parent=0"
            // intact. Clip 2 gets parent=1, clip 3 parent=2. The newlines on both sides make the
            // match a whole line.
            const QByteArray next = "[clip " + QByteArray::number(clip) + "]\n"
                + QByteArray(model).replace("\nparent=0\n", "\nparent=" + QByteArray::number(clip - 1) + "\n");
            if (!fits(next))
                break;
            added += next;
        }
    } else if (kind == QLatin1String("sparse")) {
        // Whole division keeps the total of listed frames within the project's limit when each
        // clip carries the most one clip may have.
        const int clips
            = standin::projectfile::kiMaximumDiscreteFramesInProject / standin::projectfile::kiMaximumDiscreteFrames;
        for (int clip = 10; clip < 10 + clips; ++clip) {
            QByteArray next = "[clip " + QByteArray::number(clip) + "]\n";
            QByteArray clipSection = base.mid(base.indexOf("[clip 1]\n") + 9);
            clipSection.truncate(clipSection.indexOf("\n[") + 1);
            next += clipSection.replace("source=1", "source=0");
            const int frames = standin::projectfile::kiMaximumDiscreteFrames;
            next += "[sparse " + QByteArray::number(clip)
                + "]\nsparse=1\nderived=0\nall_frames=0\ncount=" + QByteArray::number(frames) + '\n';
            // Writes exactly as many entries as the count line above announces, the first being
            // "frame_0=0 /shots/sequence/a/plate.1001.png". The paths are only text; the bench
            // creates no such images.
            for (int i = 0; i < frames; ++i)
                next += "frame_" + QByteArray::number(i) + '=' + QByteArray::number(i) + " /shots/sequence/a/plate."
                    + QByteArray::number(1001 + i) + ".png\n";
            if (!fits(next))
                break;
            added += next;
        }
    } else if (kind == QLatin1String("refpoints")) {
        QByteArray next = "[refpoints 1]\n";
        for (int point = 0; point < 100; ++point)
            next += "point=0 " + QByteArray::number(point) + " 0 0.25 0.5\n";
        added = next;
        // These lines have no heading of their own: they continue the section opened above, after
        // its points are declared. The second number ties a key to its point, so "key=0 3 7 ..."
        // is point 3 at frame 7. One point's keys take about 5 MB.
        for (int point = 0; point < 100; ++point) {
            QByteArray keys;
            for (int frame = 0; frame < 100000; ++frame)
                keys += "key=0 " + QByteArray::number(point) + ' ' + QByteArray::number(frame)
                    + " 104.50000000000001 33.250000000000007\n";
            if (!fits(keys))
                break;
            added += keys;
        }
    }
    // The new sections go in ahead of the checksum line, which no longer matches the longer text,
    // so the file is sealed again.
    QByteArray bytes = base;
    bytes.insert(bytes.lastIndexOf("checksum="), added);
    return baSealed(bytes);
}

long iPeakMegabytes()
{
    // Linux gives ru_maxrss in kilobytes. It is the highest value since the process began and
    // never falls, so use --only to see the peak of one kind.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

// Returns 2 for wrong arguments and 1 when the bench can't prepare its files. A project the opener
// refuses with a CW_Exception doesn't fail the run: its message is printed in place of "opened".
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    vSetProduct(QStringLiteral("plintra"));
    Options o;
    if (!bParse(app.arguments(), o)) {
        std::fprintf(stderr, "usage: projectbench [--megabytes M] [--only KIND] [--tiny]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QByteArray base = baBaseProject(dir.path());
    if (base.isEmpty())
        return 1;

    QString summary;
    double slowest = 0.0;
    for (const char* name : {"keys", "parameters", "layers", "clips", "shapes", "sparse", "refpoints"}) {
        const QString kind = QLatin1String(name);
        if (!o.qstrOnly.isEmpty() && kind != o.qstrOnly)
            continue;
        const QString path = dir.filePath(kind + QStringLiteral(".pln"));
        {
            // The inner block frees the grown text and closes the file, flushing it, before the
            // size is read and the clock starts.
            const QByteArray bytes = baGrown(base, kind, o);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return 1;
        }
        const qint64 size = QFileInfo(path).size();
        // Made afresh for each file and before the clock starts, so no kind inherits state from
        // the one before through them.
        BenchXmlHandler handler;
        CW_Color colours[5];
        ManagerSuite managers;
        const auto start = std::chrono::steady_clock::now();
        QString outcome = QStringLiteral("opened");
        try {
            // As the opener does: the media check and the header read each read the file
            // whole, then the open.
            const QByteArray pathUtf8 = path.toUtf8();
            unsigned int version = 0, count = 0;
            QString product, output, second;
            bool absolute = false;
            std::vector<CW_BaseClipInfo> bases;
            std::vector<CW_CLIP_ID> ids;
            std::vector<CW_ClipInfo> clips;
            bClipExists(pstctBRD_GetCallbackStruct(), pathUtf8.constData());
            bReadProjectFileHeader(pstctBRD_GetCallbackStruct(), pathUtf8.constData(), version, product, count, bases,
                ids, clips, absolute, output, second);
            CW_Instance project
                = pOpenProject(pstctBRD_GetCallbackStruct(), nullptr, nullptr, QString(), nullptr, nullptr, QString(),
                    false, path.toUtf8().constData(), 10, "", handler, nullptr, colours, managers, false);
            // Closing lies inside the timed span too. After an exception it is skipped, and the
            // time runs up to the throw.
            vCloseProject(project);
        } catch (const CW_Exception& error) {
            outcome = QString::fromStdString(error.strUserMessage());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        slowest = std::max(slowest, seconds);
        std::printf("%-10s %8.1f MB  %6.2f s  %s\n", name, double(size) / (1 << 20), seconds, qPrintable(outcome));
        // The first arg call fills both %1 markers. For "keys" at 50 MB and 1.5 s this adds "
        // keys_mb=50.0 keys_s=1.50"; the leading space joins it to the final line.
        summary += QStringLiteral(" %1_mb=%2 %1_s=%3")
                       .arg(kind)
                       .arg(double(size) / (1 << 20), 0, 'f', 1)
                       .arg(seconds, 0, 'f', 2);
        // Removed at once so that only one grown file takes up disk space at a time.
        QFile::remove(path);
    }
    // The peak covers the whole process, including the memory used to build the files, not the
    // opening alone.
    std::printf("slowest_s=%.2f peak_mb=%ld%s\n", slowest, iPeakMegabytes(), qPrintable(summary));
    standin::testing::vReset();
    return 0;
}
