// The tracking-data import: the product's XML tracking data (as the export writes it) read
// into a new layer whose surface, and a shape on the same corners, are keyed at every frame
// the file gives. The file is read and checked whole before the project changes, so a file
// that cannot be taken in changes nothing; what is wrong with it goes to the caller's XML
// error handler.
#include "files/DataExport.h"
#include "model/LayerGeometry.h"
#include "files/TestHooks.h"
#include "imaging/Parallel.h"
#include "velmor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QXmlErrorHandler>
#include <QXmlParseException>
#include <exception>

namespace {

struct TiClip {
    unsigned int uiCount = 0;
    int iFrameOffset = 0;
    unsigned int uiWidth = 0;
    unsigned int uiHeight = 0;
};

TiClip stctTiClip(CW_Instance project)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    standin::stctOpenProject(project, "vImportTrackingData");
    const auto it = project->mapClips.find(1);
    if (it == project->mapClips.end())
        throw CW_Exception("The project has no clip to import tracking data for.", "vImportTrackingData: no clip");
    return {it->second.uiCount, it->second.iFrameOffset, it->second.uiWidth, it->second.uiHeight};
}

// The file's tracking data checked against the clip; empty with the problem otherwise.
std::optional<standin::TrackingXml> optTiRead(const QString& path, const TiClip& clip, standin::XmlProblem& problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem.qstrWhat = QStringLiteral("the file cannot be opened (%1)").arg(file.errorString());
        return std::nullopt;
    }
    // Told before anything is read; a file that grows meanwhile is cut at the bound.
    if (file.size() > standin::kiMaximumTrackingXmlFileSize) {
        problem.qstrWhat = QStringLiteral("the file is larger than any tracking data");
        return std::nullopt;
    }
    QByteArray bytes = file.read(standin::kiMaximumTrackingXmlFileSize + 1);
    if (bytes.size() > standin::kiMaximumTrackingXmlFileSize) {
        problem.qstrWhat = QStringLiteral("the file is larger than any tracking data");
        return std::nullopt;
    }
    if (bytes.trimmed().isEmpty()) {
        problem.qstrWhat = QStringLiteral("the file is empty");
        return std::nullopt;
    }
    // The bytes go before the text is read: a file at the bound takes the memory once.
    QString text = QString::fromUtf8(bytes);
    bytes = QByteArray();
    auto data = standin::optReadTrackingXml(text, &problem);
    if (!data)
        return std::nullopt;
    problem = {};
    if (data->bInverted)
        problem.qstrWhat = QStringLiteral("it holds the motion inverted against a reference frame, not a track");
    else if (data->mapCorners.empty())
        problem.qstrWhat = QStringLiteral("it holds no frames");
    else if (data->uiWidth != clip.uiWidth || data->uiHeight != clip.uiHeight)
        problem.qstrWhat = QStringLiteral("it was made for images of %1 x %2 pixels, and the clip's are %3 x %4")
                               .arg(data->uiWidth)
                               .arg(data->uiHeight)
                               .arg(clip.uiWidth)
                               .arg(clip.uiHeight);
    if (!problem.qstrWhat.isEmpty())
        return std::nullopt;
    const long long first = clip.iFrameOffset;
    const long long last = first + (long long)clip.uiCount - 1;
    for (const auto& entry : data->mapCorners) {
        if (entry.first < first || entry.first > last) {
            problem.qstrWhat = QStringLiteral("its frame %1 lies outside the clip, which runs from frame %2 to %3")
                                   .arg(entry.first)
                                   .arg(first)
                                   .arg(last);
            return std::nullopt;
        }
    }
    return data;
}

// The file read on a thread of its own. Called on the user-interface thread, that thread
// handles its events meanwhile (not the user's input, which waits), so the window keeps
// drawing through a large file; no lock is held while it reads.
std::optional<standin::TrackingXml> optTiReadAside(
    const QString& path, const TiClip& clip, standin::XmlProblem& problem)
{
    std::optional<standin::TrackingXml> data;
    std::exception_ptr failure;
    auto read = [&] {
        try {
            standin::bEnterFrameOperation("vImportTrackingData", 0);
            data = optTiRead(path, clip, problem);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) {
        read();
    } else {
        std::unique_ptr<QThread> reader(QThread::create(read));
        QEventLoop loop;
        QObject::connect(reader.get(), &QThread::finished, &loop, &QEventLoop::quit);
        bool started = false;
        try {
            standin::imaging::vCheckThreadStart();
            reader->start();
            started = reader->isRunning() || reader->isFinished();
        } catch (const std::system_error&) {
        }
        if (started) {
            // The finish is queued to this thread: one that came before the loop still ends it.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            reader->wait();
        } else {
            // No thread to give: read here, the window waiting.
            read();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return data;
}

} // namespace

void vImportTrackingData(CW_Instance project, const char* fileNameUtf8, QXmlErrorHandler* handler)
{
    const QString path = QString::fromUtf8(fileNameUtf8 ? fileNameUtf8 : "");
    const TiClip clip = stctTiClip(project);
    standin::XmlProblem problem;
    const auto data = optTiReadAside(path, clip, problem);
    if (!data) {
        // Told outside the lock: the handler waits for the user.
        const QString message = QStringLiteral("The tracking data in \"%1\" cannot be imported: %2.")
                                    .arg(QFileInfo(path).fileName(), problem.qstrWhat);
        if (!handler)
            throw CW_Exception(message.toStdString(), "vImportTrackingData: " + problem.qstrWhat.toStdString());
        QXmlParseException exception(message, int(problem.iColumn), int(problem.iLine), QString(), path);
        handler->fatalError(exception);
        return;
    }

    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord& r = standin::stctOpenProject(project, "vImportTrackingData", "project closed");
    auto layer = std::make_shared<standin::LayerRecord>();
    layer->iID = r.iNextLayerID++;
    layer->qstrName = data->qstrLayer.trimmed().isEmpty() ? QStringLiteral("Tracking Data") : data->qstrLayer.trimmed();
    layer->pParameters = std::make_unique<CW_LayerParameterSet>(layer->qstrName);
    auto* tracked = layer->pParameters->pAddNumeric<bool>(QStringLiteral("Tracked"), false, false, true);
    layer->pTracking = std::make_unique<CW_TrackingParameterSet>(layer->qstrName);
    layer->geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
    for (const auto& [number, corners] : data->mapCorners) {
        const unsigned int frame = unsigned((long long)number - clip.iFrameOffset);
        std::vector<standin::ShapePoint> shape;
        for (const QPointF& corner : corners) {
            standin::ShapePoint point;
            point.dX = corner.x();
            point.dY = corner.y();
            shape.push_back(point);
        }
        standin::vSetGeometryKey(*layer, frame, shape, corners);
        tracked->setValueAt(true, float(frame));
    }
    layer->uiReferenceFrame = layer->geometry.mapSurfaceKeys.begin()->first;
    standin::vAddLayerAsUndoStep(r, layer, "ImportTrackingData");
    r.viewer.bSelectionsChanged = true;
}
