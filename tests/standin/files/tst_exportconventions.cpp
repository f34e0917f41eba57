// Exported coordinates in each reader's convention: a card moved by known homographies in a
// clip of odd height, its corners set through the viewer's tools, exported through the
// engine's writer, read back from the files and compared with the truth computed here in
// the reader's own convention (pixel edges, y up or down, square pixels).
#include "TestEnvironment.h"
#include "TrackingClips.h"

#include "standin/model/LayerGeometry.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <climits>
#include <cmath>

using standin::imaging::Homography;
using standin::imaging::Point2;

namespace {

// Odd sides, so that a flip about H or H - 1, or a half-pixel shift, shows.
constexpr int kiCvWidth = 241;
constexpr int kiCvHeight = 181;
constexpr int kiCvFrames = 5;
constexpr int kiCvFirst = 1001;
constexpr double kdCvAspect = 1.5;
constexpr unsigned int kuiCvReference = 2;
// Four decimals written, float-precise drags: far below the half pixel looked for.
constexpr double kdCvTolerance = 0.05;

using Corners = std::array<QPointF, 4>; // upper left, upper right, lower right, lower left
using Track = std::map<int, Corners>;

// The card at frame k: turning, growing and foreshortening while it drifts.
Homography homCvMotion(int k)
{
    const double a = 0.035 * k;
    const double s = 1.0 + 0.02 * k;
    const Homography centre = Homography::translation(trackclip::kdPlaneW / 2, trackclip::kdPlaneH / 2);
    const Homography uncentre = Homography::translation(-trackclip::kdPlaneW / 2, -trackclip::kdPlaneH / 2);
    const Homography turn(
        {s * std::cos(a), -s * std::sin(a), 0, s * std::sin(a), s * std::cos(a), 0, 0.0005 * k, -0.0004 * k, 1});
    return Homography::translation(55.0 + 6.0 * k, 40.0 + 3.5 * k) * centre * turn * uncentre;
}

Corners arrCvCorners(const Homography& h)
{
    const std::vector<QPointF> c = trackclip::vecCorners(h);
    return {c[0], c[1], c[2], c[3]};
}

// The image's outer corners, in image points (the top-left pixel's centre at 0, 0).
Corners arrCvImageEdges()
{
    const double w = kiCvWidth;
    const double h = kiCvHeight;
    return {QPointF(-0.5, -0.5), QPointF(w - 0.5, -0.5), QPointF(w - 0.5, h - 0.5), QPointF(-0.5, h - 0.5)};
}

// What each export is compared with at frame k, in image points: the card, or (inverted)
// the image's edges carried back by the card's motion since the reference frame.
Corners arrCvTruth(int k, bool inverted)
{
    if (!inverted)
        return arrCvCorners(homCvMotion(k));
    const Homography back = homCvMotion(int(kuiCvReference)) * *standin::imaging::homInverse(homCvMotion(k));
    Corners out;
    const Corners edges = arrCvImageEdges();
    for (std::size_t i = 0; i < 4; ++i) {
        const Point2 p = back.apply({edges[i].x(), edges[i].y()});
        out[i] = QPointF(p.x, p.y);
    }
    return out;
}

// The readers' conventions, each written out here from its definition.
enum CvConvention { kTopEdgeDown, kBottomEdgeUp, kBottomEdgeUpSquare, kImagePoints };

QPointF ptCvReader(const QPointF& p, CvConvention convention)
{
    switch (convention) {
    case kTopEdgeDown: // the top-left pixel spans 0..1 in x and y, y down
        return QPointF(p.x() + 0.5, p.y() + 0.5);
    case kBottomEdgeUp: // the bottom-left pixel spans 0..1, y up
        return QPointF(p.x() + 0.5, kiCvHeight - (p.y() + 0.5));
    case kBottomEdgeUpSquare: // as above, x in square pixels
        return QPointF((p.x() + 0.5) * kdCvAspect, kiCvHeight - (p.y() + 0.5));
    case kImagePoints:
        return p;
    }
    return p;
}

QString qstrCvRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// "Corner Pin\t<name>" blocks of "\tframe\tx\ty" rows.
Track trkCvCornerPin(const QString& text)
{
    Track out;
    const QStringList names = {QStringLiteral("Upper Left"), QStringLiteral("Upper Right"),
        QStringLiteral("Lower Right"), QStringLiteral("Lower Left")};
    int corner = -1;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Corner Pin\t"))) {
            corner = int(names.indexOf(line.mid(11)));
            continue;
        }
        const QStringList cells = line.split(QLatin1Char('\t'));
        bool ok = false;
        const int frame = cells.size() == 4 ? cells[1].toInt(&ok) : 0;
        if (ok && corner >= 0)
            out[frame][std::size_t(corner)] = QPointF(cells[2].toDouble(), cells[3].toDouble());
    }
    return out;
}

// to1 .. to4 (lower left, lower right, upper right, upper left) keyed per frame; from1 ..
// from4 in the same order under frame 0.
Track trkCvNodeScript(const QString& text, Corners* from = nullptr)
{
    Track out;
    const int corner[4] = {3, 2, 1, 0};
    static const QRegularExpression kTo(QStringLiteral("to(\\d) \\{x \\{([^}]*)\\} y \\{([^}]*)\\}\\}"));
    for (auto it = kTo.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const int n = m.captured(1).toInt() - 1;
        const QStringList xs = m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList ys = m.captured(3).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int i = 0; i + 1 < xs.size() && i + 1 < ys.size() && n >= 0 && n < 4; i += 2)
            out[xs[i].toInt()][std::size_t(corner[n])] = QPointF(xs[i + 1].toDouble(), ys[i + 1].toDouble());
    }
    static const QRegularExpression kFrom(QStringLiteral("from(\\d) \\{(\\S+) (\\S+)\\}"));
    for (auto it = kFrom.globalMatch(text); from && it.hasNext();) {
        const auto m = it.next();
        const int n = m.captured(1).toInt() - 1;
        if (n >= 0 && n < 4)
            (*from)[std::size_t(corner[n])] = QPointF(m.captured(2).toDouble(), m.captured(3).toDouble());
    }
    return out;
}

// Four files <stem>_ul.trk ... of "frame x y" rows.
Track trkCvCornerFiles(const QString& stem)
{
    Track out;
    const char* const tags[4] = {"ul", "ur", "lr", "ll"};
    for (std::size_t c = 0; c < 4; ++c)
        for (const QString& line :
            qstrCvRead(stem + QStringLiteral("_%1.trk").arg(QLatin1String(tags[c]))).split(QLatin1Char('\n'))) {
            const QStringList cells = line.split(QLatin1Char(' '));
            bool ok = false;
            const int frame = cells.size() == 3 ? cells[0].toInt(&ok) : 0;
            if (ok)
                out[frame][c] = QPointF(cells[1].toDouble(), cells[2].toDouble());
        }
    return out;
}

// <frame number x1 y1 .. x4 y4>, read here without the product's own reader.
Track trkCvXml(const QString& text)
{
    Track out;
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("frame"))
            continue;
        const auto a = xml.attributes();
        Corners c;
        for (int i = 0; i < 4; ++i)
            c[std::size_t(i)] = QPointF(a.value(QStringLiteral("x%1").arg(i + 1)).toDouble(),
                a.value(QStringLiteral("y%1").arg(i + 1)).toDouble());
        out[a.value(QStringLiteral("number")).toInt()] = c;
    }
    return out;
}

double dCvWorst(const Corners& a, const Corners& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < 4; ++i)
        worst = std::max(worst, std::hypot(a[i].x() - b[i].x(), a[i].y() - b[i].y()));
    return worst;
}

QPointF ptCvSurfaceCorner(CW_Instance project, int layer, unsigned int frame, std::size_t corner)
{
    const auto surface = standin::optSurfaceAt(standin::testing::stctGetLayerGeometry(project, layer), frame);
    return surface ? (*surface)[corner] : QPointF();
}

} // namespace

class TstExportConventions : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_qstrClip;
    QString qstrPath(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // A project of the card's clip, numbered from 1001, its pixels 1.5 times as wide as high.
    CW_Instance pProject()
    {
        if (m_qstrClip.isEmpty())
            return nullptr;
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrClip, QStringLiteral("card"));
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
        base.iFrameOffset = kiCvFirst;
        base.dPixelAspectRatio = kdCvAspect;
        vSetBaseClipInfo(project, 1, base);
        return project;
    }

    // A layer drawn on the card, its surface corners dragged onto the card's corners at
    // every frame as a user sets them by hand.
    int iLayerOnTheCard(CW_Instance project, const std::function<Corners(int)>& corners)
    {
        const Corners first = corners(0);
        const int layer = trackclip::iDrawLayer(project, {first[0], first[1], first[2], first[3]});
        for (int k = 1; k < kiCvFrames && layer; ++k) {
            if (!bMakeFrameCurrent(project, unsigned(k)))
                return 0;
            const Corners to = corners(k);
            for (std::size_t c = 0; c < 4; ++c)
                trackclip::vDrag(project, ptCvSurfaceCorner(project, layer, unsigned(k), c), to[c]);
        }
        return layer;
    }

    // The export through the engine's writer into the folder; the text of the chosen file.
    QString qstrExport(CW_Instance project, const QString& formatName, const QString& file, bool inverted)
    {
        CW_TrackingDataFormat format = CW_TrackingDataFormat::byName(formatName);
        const auto result = velmor::exportTrackingInfo(project, format, file, kuiCvReference,
            inverted ? CW_TRACKING_EXPORT_INVERTED : CW_TRACKING_EXPORT_AS_TRACKED,
            inverted ? CW_STABILIZE_DATA : CW_TRACKING_DATA);
        if (!result.pMap || result.uiErrors != 0
            || !velmor::writeFileMap(result.pMap, [](const QString&) { return true; }))
            return QString();
        return qstrCvRead(file);
    }

private slots:
    void initTestCase()
    {
        m_qstrClip = trackclip::qstrWriteClipOfSize(
            qstrPath(QStringLiteral("card")), kiCvWidth, kiCvHeight, kiCvFrames, &homCvMotion);
        QVERIFY(!m_qstrClip.isEmpty());
    }
    void cleanup() { standin::testing::vReset(); }

    void trackingExportsInTheReadersConvention_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("convention");
        QTest::addColumn<bool>("inverted");
        const struct {
            const char* name;
            CvConvention convention;
        } formats[] = {{"Corner Pin Keyframe Text", kTopEdgeDown}, {"Corner Pin Node Script", kBottomEdgeUp},
            {"Per-Corner Track Files", kBottomEdgeUpSquare}, {"Tracking XML", kImagePoints}};
        for (const auto& f : formats)
            for (const bool inverted : {false, true})
                QTest::addRow("%s%s", f.name, inverted ? ", stabilising" : "")
                    << QString::fromLatin1(f.name) << int(f.convention) << inverted;
    }

    // Every corner of every frame, as the format's reader places it, within a twentieth of
    // a pixel of the truth; stabilising data is the image's own corners at the reference.
    void trackingExportsInTheReadersConvention()
    {
        QFETCH(QString, format);
        QFETCH(int, convention);
        QFETCH(bool, inverted);
        CW_Instance project = pProject();
        QVERIFY(project);
        QVERIFY(iLayerOnTheCard(project, [](int k) { return arrCvCorners(homCvMotion(k)); }));

        const QString file = qstrPath(QStringLiteral("out/card") + CW_TrackingDataFormat::byName(format).qstrExtension);
        QDir().mkpath(qstrPath(QStringLiteral("out")));
        const QString text = qstrExport(project, format, file, inverted);
        Track got;
        if (format == QLatin1String("Corner Pin Keyframe Text"))
            got = trkCvCornerPin(text);
        else if (format == QLatin1String("Corner Pin Node Script"))
            got = trkCvNodeScript(text);
        else if (format == QLatin1String("Per-Corner Track Files"))
            got = trkCvCornerFiles(qstrPath(QStringLiteral("out/card")));
        else
            got = trkCvXml(text);

        QCOMPARE(int(got.size()), kiCvFrames);
        for (int k = 0; k < kiCvFrames; ++k) {
            QVERIFY2(got.count(kiCvFirst + k), qPrintable(QStringLiteral("frame %1 missing").arg(kiCvFirst + k)));
            Corners truth = arrCvTruth(k, inverted);
            for (QPointF& p : truth)
                p = ptCvReader(p, CvConvention(convention));
            const double worst = dCvWorst(got.at(kiCvFirst + k), truth);
            QVERIFY2(worst < kdCvTolerance,
                qPrintable(QStringLiteral("frame %1: (%2, %3) for (%4, %5), off by %6")
                               .arg(kiCvFirst + k)
                               .arg(got.at(kiCvFirst + k)[0].x())
                               .arg(got.at(kiCvFirst + k)[0].y())
                               .arg(truth[0].x())
                               .arg(truth[0].y())
                               .arg(worst)));
        }
    }

    void nodeScriptSourceAndTrackAgree_data()
    {
        QTest::addColumn<bool>("inverted");
        QTest::newRow("surface on the image's edges") << false;
        QTest::newRow("stabilised at the reference frame") << true;
    }

    // The node's source corners are the image's edges, and a tracked corner that sits on
    // one of them is written as the same number.
    void nodeScriptSourceAndTrackAgree()
    {
        QFETCH(bool, inverted);
        CW_Instance project = pProject();
        QVERIFY(project);
        // Not inverted: the surface lies on the image's edges at the reference frame.
        QVERIFY(iLayerOnTheCard(project, [inverted](int k) {
            return !inverted && k == int(kuiCvReference) ? arrCvImageEdges() : arrCvCorners(homCvMotion(k));
        }));
        QDir().mkpath(qstrPath(QStringLiteral("out")));
        Corners from;
        const Track to = trkCvNodeScript(qstrExport(project, QStringLiteral("Corner Pin Node Script"),
                                             qstrPath(QStringLiteral("out/n.cpnode")), inverted),
            &from);
        const double w = kiCvWidth;
        const double h = kiCvHeight;
        QCOMPARE(dCvWorst(from, {QPointF(0, h), QPointF(w, h), QPointF(w, 0), QPointF(0, 0)}), 0.0);
        QVERIFY(to.count(kiCvFirst + int(kuiCvReference)));
        const double worst = dCvWorst(to.at(kiCvFirst + int(kuiCvReference)), from);
        QVERIFY2(worst < kdCvTolerance, qPrintable(QString::number(worst)));
    }

    // Our own tracking XML, imported into a project of the same clip, gives every corner
    // back as the very number it was.
    void trackingXmlReadsBackExactly_data()
    {
        QTest::addColumn<bool>("widest");
        // Corners that four decimals cannot hold.
        QTest::newRow("thirds and sevenths") << false;
        // Every coordinate in the longest text the export writes, so that a frame is as long
        // as it gets.
        QTest::newRow("the widest numbers") << true;
    }

    void trackingXmlReadsBackExactly()
    {
        QFETCH(bool, widest);
        CW_Instance project = pProject();
        QVERIFY(project);
        const int layer = iLayerOnTheCard(project, [widest](int k) {
            Corners c = arrCvCorners(homCvMotion(k));
            for (QPointF& p : c)
                p += QPointF(1.0 / 3.0, 2.0 / 7.0);
            // At the image's corner, coordinates as long in text as the corners' floats get.
            if (widest)
                c[0] = QPointF(-1.2345678e-5, -1.17549435e-38);
            return c;
        });
        QVERIFY(layer);
        QDir().mkpath(qstrPath(QStringLiteral("out")));
        const QString file = qstrPath(QStringLiteral("out/track.xml"));
        const QString text = qstrExport(project, QStringLiteral("Tracking XML"), file, false);
        QVERIFY(!text.isEmpty());
        if (widest)
            QVERIFY2(text.contains(QStringLiteral("e-38\"")), qPrintable(text));
        const auto written = standin::testing::stctGetLayerGeometry(project, layer).mapSurfaceKeys;

        CW_Instance fresh = pProject();
        vImportTrackingData(fresh, file.toUtf8().constData(), nullptr);
        const auto read = standin::testing::stctGetLayerGeometry(fresh, iGetCurrentSelectionID(fresh)).mapSurfaceKeys;
        QCOMPARE(read.size(), written.size());
        // Compared bit for bit: QPointF's own comparison is fuzzy.
        for (const auto& [frame, corners] : written)
            for (std::size_t i = 0; i < 4; ++i)
                QVERIFY2(read.at(frame)[i].x() == corners[i].x() && read.at(frame)[i].y() == corners[i].y(),
                    qPrintable(QStringLiteral("frame %1 corner %2: %3 for %4")
                                   .arg(frame)
                                   .arg(i)
                                   .arg(read.at(frame)[i].x(), 0, 'g', 17)
                                   .arg(corners[i].x(), 0, 'g', 17)));
    }

    void shapeExportsCountFromTheTopLeftEdge_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("bezier");
        QTest::newRow("mask path, Bezier") << "Mask Path Keyframe Text" << true;
        QTest::newRow("mask path, X-spline outline") << "Mask Path Keyframe Text" << false;
        QTest::newRow("SVG, Bezier") << "SVG Paths per Frame" << true;
        QTest::newRow("SVG, X-spline outline") << "SVG Paths per Frame" << false;
    }

    // A shape drawn with the layer tools at known points: the vertices (and Bezier control
    // points) are where the reader, counting from the top-left pixel's outer corner, puts
    // them; tangents, being offsets, are as drawn.
    void shapeExportsCountFromTheTopLeftEdge()
    {
        QFETCH(QString, format);
        QFETCH(bool, bezier);
        CW_Instance project = pProject();
        QVERIFY(project);
        // No edge at 45 degrees, so a shifted vertex cannot land on the outline by chance.
        const std::vector<QPointF> clicks = {{30.25, 20.75}, {150.5, 35.25}, {170.75, 140.5}, {40.5, 120.25}};
        vSetContourModelDefaults(project, 0.0, 0.2);
        vSelectTool(project, bezier ? CW_TOOL_ADD_BEZIER_LAYER : CW_TOOL_ADD_XSPLINE_LAYER, INT_MAX);
        for (const QPointF& p : clicks) {
            trackclip::vPress(project, p);
            trackclip::vRelease(project, p);
        }
        trackclip::vPress(project, clicks.front());
        trackclip::vRelease(project, clicks.front());
        const int layer = iGetCurrentSelectionID(project);
        const auto drawn = standin::testing::stctGetLayerGeometry(project, layer).mapShapeKeys.at(0);
        QCOMPARE(drawn.size(), clicks.size());

        CW_ShapeDataFormat shapes = CW_ShapeDataFormat::byName(format);
        QDir().mkpath(qstrPath(QStringLiteral("out")));
        const QString file = qstrPath(QStringLiteral("out/shape")) + shapes.qstrExtension;
        const auto map = velmor::exportShapeInfo(project, shapes, file, CW_SHAPE_EXPORT_SELECTED);
        QVERIFY(map);
        QVERIFY(velmor::writeFileMap(map, [](const QString&) { return true; }));

        // The points as written: vertices, then for a Bezier mask path the tangents, for a
        // Bezier SVG path each segment's two control points.
        std::vector<QPointF> points;
        std::vector<QPointF> extra;
        auto number = [](const QString& s) {
            bool ok = false;
            const double v = s.toDouble(&ok);
            return ok ? v : std::nan("");
        };
        if (shapes.iKind == CW_ShapeDataFormat::MASK_PATH_TEXT().iKind) {
            const QString text = qstrCvRead(file);
            const QString row = text.split(QLatin1Char('\n')).filter(QStringLiteral("\t1001\t")).value(0);
            for (const QString& vertex : row.section(QLatin1Char('\t'), 2).split(QStringLiteral("; "))) {
                const QStringList v = vertex.split(QLatin1Char(' '));
                QCOMPARE(v.size(), 6);
                points.emplace_back(number(v[0]), number(v[1]));
                extra.emplace_back(number(v[2]), number(v[3]));
                extra.emplace_back(number(v[4]), number(v[5]));
            }
        } else {
            const QString text = qstrCvRead(qstrPath(QStringLiteral("out/shape_1001.svg")));
            QVERIFY2(text.contains(QStringLiteral("viewBox=\"0 0 %1 %2\"").arg(kiCvWidth).arg(kiCvHeight)),
                qPrintable(text.left(300)));
            static const QRegularExpression kD(QStringLiteral(" d=\"([^\"]*)\""));
            const QStringList tokens = kD.match(text).captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (int i = 0; i < tokens.size(); ++i) {
                if (tokens[i] == QLatin1String("M") || tokens[i] == QLatin1String("L")) {
                    points.emplace_back(number(tokens.value(i + 1)), number(tokens.value(i + 2)));
                } else if (tokens[i] == QLatin1String("C")) {
                    extra.emplace_back(number(tokens.value(i + 1)), number(tokens.value(i + 2)));
                    extra.emplace_back(number(tokens.value(i + 3)), number(tokens.value(i + 4)));
                    points.emplace_back(number(tokens.value(i + 5)), number(tokens.value(i + 6)));
                }
            }
        }

        auto reader = [](const QPointF& p) { return ptCvReader(p, kTopEdgeDown); };
        auto nearest = [](const std::vector<QPointF>& among, const QPointF& p) {
            double best = 1e9;
            for (const QPointF& q : among)
                best = std::min(best, std::hypot(q.x() - p.x(), q.y() - p.y()));
            return best;
        };
        for (std::size_t i = 0; i < clicks.size(); ++i) {
            const double off = nearest(points, reader(clicks[i]));
            QVERIFY2(off < kdCvTolerance, qPrintable(QStringLiteral("vertex %1 off by %2").arg(i).arg(off)));
        }
        if (!bezier)
            return;
        const std::size_t n = drawn.size();
        std::vector<QPointF> expected;
        for (std::size_t i = 0; i < n; ++i) {
            const standin::ShapePoint& a = drawn[i];
            const standin::ShapePoint& b = drawn[(i + 1) % n];
            if (shapes.iKind == CW_ShapeDataFormat::MASK_PATH_TEXT().iKind) {
                expected.emplace_back(a.dInX, a.dInY);
                expected.emplace_back(a.dOutX, a.dOutY);
            } else {
                expected.push_back(reader(QPointF(a.dX + a.dOutX, a.dY + a.dOutY)));
                expected.push_back(reader(QPointF(b.dX + b.dInX, b.dY + b.dInY)));
            }
        }
        QCOMPARE(extra.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const double off = std::hypot(extra[i].x() - expected[i].x(), extra[i].y() - expected[i].y());
            QVERIFY2(off < kdCvTolerance, qPrintable(QStringLiteral("control %1 off by %2").arg(i).arg(off)));
        }
    }
};

PLINTRA_TEST_MAIN(TstExportConventions)
#include "tst_exportconventions.moc"
