// The project-data export of the stand-in: frames written as images equal to the clip's,
// each layer's data read back, frames kept or rendered again, the node script's corner pins
// against corners computed here from the pixel edge, the refusals, and the file call-back
// of the dialog's cache test.
#include "TestEnvironment.h"

#include "brandor.h"
#include "standin/files/DataExport.h"
#include "standin/model/LayerGeometry.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QScopeGuard>

#include <sys/stat.h>

namespace {

// Odd sides, so that a flip about H or H - 1 or a half-pixel shift shows.
constexpr int kiPxWidth = 33;
constexpr int kiPxHeight = 21;
constexpr int kiPxFrames = 3;
constexpr int kiPxFirst = 1001;

using Corners = std::array<QPointF, 4>; // upper left, upper right, lower right, lower left

// Frame k of the clip: a gradient that differs in every pixel and from frame to frame.
QImage imgPxFrame(int k)
{
    QImage image(kiPxWidth, kiPxHeight, QImage::Format_RGB32);
    for (int y = 0; y < kiPxHeight; ++y)
        for (int x = 0; x < kiPxWidth; ++x)
            image.setPixel(x, y, qRgb(x * 7 + k * 40, y * 11 + k * 3, (x * y + k * 17) % 256));
    return image;
}

Corners arrPxSurface(int k)
{
    return {QPointF(4.25 + k, 3.5), QPointF(27.0 + k, 2.75), QPointF(26.5, 16.0 - k), QPointF(5.0, 17.25)};
}

// A compositor's corner pin: from the bottom-left edge of the bottom-left pixel, y up.
QPointF ptPxFromBottomEdge(const QPointF& p)
{
    return QPointF(p.x() + 0.5, kiPxHeight - (p.y() + 0.5));
}

bool bPxSamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff))
                return false;
    return true;
}

QString qstrPxRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TstProjectExport : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_pDir;
    CW_Instance m_project = nullptr;
    int m_iCard = 0;
    int m_iOdd = 0;

    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }

    // A clip of 3 frames numbered from 1001, a tracked layer "Card" with a shape and a layer
    // whose name holds characters no file name should.
    void vMakeProject()
    {
        QVERIFY(QDir().mkpath(qstrPath("clip")));
        for (int k = 0; k < kiPxFrames; ++k)
            QVERIFY(imgPxFrame(k).save(qstrPath(QStringLiteral("clip/plate.%1.png").arg(kiPxFirst + k))));
        m_project = standin::testing::pCreateProjectFromClip(qstrPath("clip/plate.1001.png"), QStringLiteral("plate"));
        QVERIFY(m_project);
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(m_project, 1);
        base.iFrameOffset = kiPxFirst;
        vSetBaseClipInfo(m_project, 1, base);
        m_iCard = standin::testing::iAddLayer(m_project, QStringLiteral("Card"));
        standin::LayerGeometry geometry;
        geometry.iShapeKind = CW_TOOL_ADD_BEZIER_LAYER;
        for (int k = 0; k < kiPxFrames; ++k) {
            geometry.mapSurfaceKeys[unsigned(k)] = arrPxSurface(k);
            geometry.mapShapeKeys[unsigned(k)]
                = {{6.0 + k, 5, 0, 0, 0, 0, 0}, {25.0, 5, 0, 0, 0, 0, 0}, {15.0, 15.0 + k, 0, 0, 0, 0, 0}};
        }
        standin::testing::vSetLayerGeometry(m_project, m_iCard, geometry);
        m_iOdd = standin::testing::iAddLayer(m_project, QStringLiteral("../a/b:c"));
    }

    void vExport(int format, const QString& destination, bool rerender = false, int ssf = 0)
    {
        vExportSorrelProject(m_project, _CW_SORRELDATA_FORMAT(format), destination.toUtf8().constData(), rerender, ssf);
    }

private slots:
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        vMakeProject();
    }
    void cleanup()
    {
        standin::testing::vSetReadOnlyFolder(QString());
        standin::testing::vReset();
        m_pDir.reset();
    }

    void folderFormatsWriteFramesAndLayerData_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("track");
        QTest::newRow("tracking XML") << int(CW_SORRELDATA_FOLDER_TRACKING_XML) << ".xml";
        QTest::newRow("corner pin text") << int(CW_SORRELDATA_FOLDER_CORNER_PIN) << "_track.txt";
    }

    // A destination that is not there yet, in a folder that is, is made as a user expects.
    void exportMakesAMissingFolder()
    {
        QVERIFY(!QFileInfo::exists(qstrPath("delivery")));
        vExport(CW_SORRELDATA_FOLDER_TRACKING_XML, qstrPath("delivery"));
        QVERIFY(QFile::exists(qstrPath("delivery/project.xml")));
        QVERIFY(QFile::exists(qstrPath(QStringLiteral("delivery/frames/frame.%1.png").arg(kiPxFirst))));
    }

    // Every frame equals the clip's own; the description names each layer's files, which lie
    // in the folder and read back as the layer's data.
    void folderFormatsWriteFramesAndLayerData()
    {
        QFETCH(int, format);
        QFETCH(QString, track);
        QVERIFY(QDir().mkpath(qstrPath("out")));
        vExport(format, qstrPath("out"));
        for (int k = 0; k < kiPxFrames; ++k) {
            const QImage written(qstrPath(QStringLiteral("out/frames/frame.%1.png").arg(kiPxFirst + k)));
            QVERIFY2(bPxSamePixels(written, imgPxFrame(k)), qPrintable(QString::number(k)));
        }
        QXmlStreamReader xml(qstrPxRead(qstrPath("out/project.xml")));
        QMap<QString, QPair<QString, QString>> layers;
        QString first;
        QString last;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("projectdata")) {
                first = a.value(QStringLiteral("first")).toString();
                last = a.value(QStringLiteral("last")).toString();
            } else if (xml.name() == QLatin1String("layer")) {
                layers.insert(a.value(QStringLiteral("name")).toString(),
                    {a.value(QStringLiteral("track")).toString(), a.value(QStringLiteral("shape")).toString()});
            }
        }
        QVERIFY(!xml.hasError());
        QCOMPARE(first, QStringLiteral("1001"));
        QCOMPARE(last, QStringLiteral("1003"));
        QCOMPARE(layers.keys(), (QStringList {"../a/b:c", "Card"}));
        // Every file stays inside the folder's "layers", whatever the layer is called.
        const QString inside = QDir(qstrPath("out/layers")).canonicalPath() + QLatin1Char('/');
        for (const auto& files : layers) {
            QVERIFY2(files.first.endsWith(track), qPrintable(files.first));
            for (const QString& file : {files.first, files.second})
                QVERIFY2(QFileInfo(qstrPath("out/" + file)).canonicalFilePath().startsWith(inside), qPrintable(file));
        }
        const QString card = qstrPxRead(qstrPath("out/" + layers.value("Card").first));
        if (format == CW_SORRELDATA_FOLDER_TRACKING_XML) {
            const auto read = standin::optReadTrackingXml(card);
            QVERIFY(read);
            QCOMPARE(read->qstrLayer, QStringLiteral("Card"));
            QCOMPARE(int(read->mapCorners.size()), kiPxFrames);
            for (int k = 0; k < kiPxFrames; ++k)
                for (std::size_t c = 0; c < 4; ++c)
                    QCOMPARE(read->mapCorners.at(kiPxFirst + k)[c], arrPxSurface(k)[c]);
        } else {
            // The layer-based reader counts from the top-left edge, y down.
            const QPointF ul = arrPxSurface(2)[0] + QPointF(0.5, 0.5);
            QVERIFY2(card.contains(QStringLiteral("\t1003\t%1\t%2\n").arg(ul.x(), 0, 'f', 4).arg(ul.y(), 0, 'f', 4)),
                qPrintable(card));
        }
        const QString shape = qstrPxRead(qstrPath("out/" + layers.value("Card").second));
        QVERIFY(shape.startsWith(QStringLiteral("Mask Path Keyframes")));
        QVERIFY2(shape.contains(QStringLiteral("\t1002\t7.5000 5.5000 ")), qPrintable(shape));
    }

    void framesKeptOnlyWhenThisExportWroteThem_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("kept");
        QTest::newRow("nothing changed") << "" << true;
        QTest::newRow("rerender asked") << "rerender" << false;
        QTest::newRow("frame file replaced") << "frame" << false;
        QTest::newRow("source replaced by an older file") << "source" << false;
        QTest::newRow("clip settings changed") << "settings" << false;
        QTest::newRow("another project's export in the folder") << "project" << false;
    }

    // A frame already in the folder is kept only when this project's export wrote it from
    // the same source file and settings and it is still that file; whatever else lies there
    // under a frame's name is written again, so the folder ends as a fresh export would.
    void framesKeptOnlyWhenThisExportWroteThem()
    {
        QFETCH(QString, change);
        QFETCH(bool, kept);
        QVERIFY(QDir().mkpath(qstrPath("out")));
        QVERIFY(QDir().mkpath(qstrPath("truth")));
        const QDateTime longAgo = QDateTime::currentDateTime().addDays(-2);
        const auto age = [](const QString& path, const QDateTime& when) {
            QFile file(path);
            return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
        };
        CW_Instance other = nullptr;
        if (change == "project") {
            // Another shot of the same size and numbering, its files older than any export.
            QVERIFY(QDir().mkpath(qstrPath("other")));
            for (int k = 0; k < kiPxFrames; ++k) {
                const QString path = qstrPath(QStringLiteral("other/plate.%1.png").arg(kiPxFirst + k));
                QVERIFY(imgPxFrame(k + 5).save(path));
                QVERIFY(age(path, longAgo));
            }
            other = standin::testing::pCreateProjectFromClip(qstrPath("other/plate.1001.png"), QStringLiteral("other"));
            QVERIFY(other);
            CW_BaseClipInfo base = *pcstctGetBaseClipInfo(other, 1);
            base.iFrameOffset = kiPxFirst;
            vSetBaseClipInfo(other, 1, base);
        }
        const auto cleanup = qScopeGuard([&] {
            if (other)
                vCloseProject(other);
        });
        vExport(0, qstrPath("out"));
        const QString frame = qstrPath("out/frames/frame.1002.png");
        const auto inode = [](const QString& path) {
            struct stat status {};
            return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
        };
        const ino_t first = inode(frame);
        QVERIFY(first != 0);
        if (change == "frame")
            QVERIFY(imgPxFrame(7).save(frame));
        if (change == "source") {
            const QString source = qstrPath("clip/plate.1002.png");
            QVERIFY(imgPxFrame(8).save(source));
            QVERIFY(age(source, longAgo));
        }
        if (change == "settings") {
            CW_ClipInfo files = *pcstctGetClipInfo(m_project, 1);
            files.colourspace.fGamma = 2.2f;
            vSetClipInfo(m_project, 1, files, nullptr);
        }
        CW_Instance exporting = other ? other : m_project;
        vExportSorrelProject(exporting, CW_SORRELDATA_FOLDER_TRACKING_XML, qstrPath("out").toUtf8().constData(),
            change == "rerender", 0);
        vExportSorrelProject(
            exporting, CW_SORRELDATA_FOLDER_TRACKING_XML, qstrPath("truth").toUtf8().constData(), true, 0);
        QCOMPARE(inode(frame) == first, kept);
        for (int k = 0; k < kiPxFrames; ++k) {
            const QString name = QStringLiteral("frames/frame.%1.png").arg(kiPxFirst + k);
            const QImage truth(qstrPath("truth/" + name));
            QVERIFY(!truth.isNull());
            QVERIFY2(bPxSamePixels(QImage(qstrPath("out/" + name)), truth), qPrintable(name));
        }
    }

    void shorterExportRemovesOnlyItsOwnFormerFrames_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("removed");
        QTest::newRow("former frame as written") << "" << true;
        QTest::newRow("rerender asked") << "rerender" << true;
        QTest::newRow("former frame replaced since") << "replaced" << false;
    }

    // Exporting fewer frames into the folder of a longer export takes away that export's
    // frames beyond the new range, but no file it did not write or that changed since.
    void shorterExportRemovesOnlyItsOwnFormerFrames()
    {
        QFETCH(QString, change);
        QFETCH(bool, removed);
        QVERIFY(QDir().mkpath(qstrPath("out/frames")));
        const QString users = qstrPath("out/frames/frame.1009.png");
        QVERIFY(imgPxFrame(4).save(users));
        vExport(0, qstrPath("out"));
        const QString last = qstrPath("out/frames/frame.1003.png");
        QVERIFY(QFileInfo::exists(last));
        if (change == "replaced") {
            QTest::qWait(20);
            QVERIFY(imgPxFrame(6).save(last));
        }
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(m_project, 1);
        base.uiCount = 2;
        vSetBaseClipInfo(m_project, 1, base);
        vExport(0, qstrPath("out"), change == "rerender");
        QVERIFY(QFileInfo::exists(qstrPath("out/frames/frame.1002.png")));
        QCOMPARE(!QFileInfo::exists(last), removed);
        QVERIFY(QFileInfo::exists(users));
        QVERIFY(QFileInfo::exists(qstrPath("clip/plate.1003.png")));
    }

    // The script reads the frames it was written with and pins each layer's surface, counted
    // from the bottom-left pixel edge, y up, at every frame.
    void scriptReadsTheFramesAndPinsEachLayer()
    {
        vExport(CW_SORRELDATA_SHAKE_SCRIPT, qstrPath("shot.shk"));
        const QString script = qstrPxRead(qstrPath("shot.shk"));
        static const QRegularExpression kRead(
            QStringLiteral("node Read \\{\\s*name \"Frames\"\\s*file \"([^\"]+)\"\\s*first (\\d+)\\s*last (\\d+)"));
        const auto read = kRead.match(script);
        QVERIFY2(read.hasMatch(), qPrintable(script));
        QCOMPARE(read.captured(2).toInt(), kiPxFirst);
        QCOMPARE(read.captured(3).toInt(), kiPxFirst + kiPxFrames - 1);
        for (int k = 0; k < kiPxFrames; ++k) {
            QString file = read.captured(1);
            file.replace(QStringLiteral("####"), QString::number(kiPxFirst + k));
            QVERIFY2(bPxSamePixels(QImage(file), imgPxFrame(k)), qPrintable(file));
        }
        // Each node takes the frames; to1 .. to4 run anticlockwise from the lower left.
        QCOMPARE(script.count(QStringLiteral("node CornerPin {")), 2);
        QCOMPARE(script.count(QStringLiteral("input \"Frames\"")), 2);
        const int node = int(script.indexOf(QStringLiteral("name \"Card\"")));
        QVERIFY(node > 0);
        const std::size_t order[4] = {3, 2, 1, 0};
        static const QRegularExpression kTo(QStringLiteral("to(\\d) \\{x \\{([^}]*)\\} y \\{([^}]*)\\}\\}"));
        auto it = kTo.globalMatch(script, node);
        for (int n = 0; n < 4; ++n) {
            QVERIFY(it.hasNext());
            const auto m = it.next();
            QCOMPARE(m.captured(1).toInt(), n + 1);
            const QStringList xs = m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QStringList ys = m.captured(3).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QCOMPARE(xs.size(), 2 * kiPxFrames);
            for (int k = 0; k < kiPxFrames; ++k) {
                const QPointF truth = ptPxFromBottomEdge(arrPxSurface(k)[order[n]]);
                QCOMPARE(xs[2 * k].toInt(), kiPxFirst + k);
                QCOMPARE(ys[2 * k].toInt(), kiPxFirst + k);
                QVERIFY(qAbs(xs[2 * k + 1].toDouble() - truth.x()) < 1e-4);
                QVERIFY(qAbs(ys[2 * k + 1].toDouble() - truth.y()) < 1e-4);
            }
        }
    }

    void refusals_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("ssf");
        QTest::addColumn<QString>("readOnly");
        QTest::addColumn<QString>("message");
        QTest::newRow("no destination") << 0 << "" << 0 << ""
                                        << "A location to export must be selected.";
        QTest::newRow("folder that is not there, nor its parent") << 1 << "missing/deeper" << 0 << ""
                                                                  << "does not exist, nor does the folder";
        QTest::newRow("read-only folder") << 0 << "out" << 0 << "out"
                                          << "cannot be written to";
        QTest::newRow("script named by a folder") << 2 << "out" << 0 << ""
                                                  << "the script needs a file name";
        QTest::newRow("script in a read-only folder") << 2 << "out/shot.shk" << 0 << "out"
                                                      << "cannot be written";
        QTest::newRow("splines as SSF") << 2 << "out/shot.shk" << 1 << ""
                                        << "Splines cannot be saved";
        QTest::newRow("unknown format") << 3 << "out" << 0 << ""
                                        << "format 3 is not known";
    }

    // Each refusal says why in the exception and writes nothing.
    void refusals()
    {
        QFETCH(int, format);
        QFETCH(QString, destination);
        QFETCH(int, ssf);
        QFETCH(QString, readOnly);
        QFETCH(QString, message);
        QVERIFY(QDir().mkpath(qstrPath("out")));
        if (!readOnly.isEmpty())
            standin::testing::vSetReadOnlyFolder(QDir::cleanPath(qstrPath(readOnly)));
        QString caught;
        try {
            vExport(format, destination.isEmpty() ? QString() : qstrPath(destination), false, ssf);
        } catch (const CW_Exception& e) {
            caught = QString::fromStdString(e.strUserMessage());
        }
        QVERIFY2(caught.contains(message), qPrintable(caught));
        QCOMPARE(QDir(qstrPath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // The cache test's call-back leaves a real image of the type its name asks for, and
    // throws where it cannot write.
    void testImageCallBack()
    {
        CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
        QVERIFY(callbacks->pfnWriteTestImage);
        const std::pair<const char*, const char*> files[] = {{"Temp1001.png", "png"}, {"Temp01001.tif", "tiff"}};
        for (const auto& [name, format] : files) {
            callbacks->pfnWriteTestImage(callbacks->pUserWord, qstrPath(name).toUtf8().constData());
            QImageReader reader(qstrPath(name));
            QCOMPARE(reader.format(), QByteArray(format));
            QCOMPARE(reader.read().size(), QSize(16, 16));
        }
        standin::testing::vSetReadOnlyFolder(QDir::cleanPath(m_pDir->path()));
        QVERIFY_THROWS_EXCEPTION(CW_Exception,
            callbacks->pfnWriteTestImage(callbacks->pUserWord, qstrPath("Temp1002.png").toUtf8().constData()));
        QVERIFY(!QFile::exists(qstrPath("Temp1002.png")));
    }
};

PLINTRA_TEST_MAIN(TstProjectExport)
#include "tst_projectexport.moc"
