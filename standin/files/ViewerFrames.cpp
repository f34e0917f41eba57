// Decoded frames for the viewer: a cache bounded in bytes, and workers that decode the
// frames a step is likely to want next while the current one is on screen.
#include "files/ViewerFrames.h"

#include "media/ColourConversions.h"

#include "files/TestHooks.h"
#include "media/MovieReader.h"
#include "files/WorkAhead.h"
#include "media/FrameFile.h"
#include "imaging/FrameMemory.h"
#include "imaging/Parallel.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

// The machine's cores, as this process may use them.
int iVfCores()
{
    return std::max(1, QThread::idealThreadCount());
}

// Frames decoded ahead of the one shown, at most: enough to keep every core busy twice over.
int iVfAheadFrames()
{
    return std::max(8, 2 * iVfCores());
}

struct VfEntry {
    QString qstrPath;
    QImage image;
    // The file as it was when decoding began: a file changed since is decoded anew.
    std::string strStamp;
    // The frame's histogram counts, when histograms were wanted as it was decoded or drawn.
    std::shared_ptr<const standin::FrameTally> tally;
};

struct VfDecoded {
    QImage image;
    std::string strStamp;
    std::shared_ptr<const standin::FrameTally> tally;
};

QImage imgVfDecodeFile(const QString& path);

// A decoded frame, its levels counted for the histograms on the thread that decoded it.
VfDecoded stctVfDecode(const QString& path)
{
    VfDecoded decoded;
    decoded.strStamp = standin::strWorkAheadStamps({path});
    decoded.image = imgVfDecodeFile(path);
    decoded.tally = standin::pTallyDecodedFrame(decoded.image);
    return decoded;
}

QImage imgVfDecodeFile(const QString& path)
{
    return standin::imaging::imgReadFrame(path, standin::imaging::FrameImage::Shown);
}

class VfFrameStore {
public:
    ~VfFrameStore() { vStop(); }

    QImage imgGet(const QString& path, std::shared_ptr<const standin::FrameTally>* tally)
    {
        QElapsedTimer timer;
        timer.start();
        const std::string stamp = standin::strWorkAheadStamps({path});
        std::unique_lock<std::mutex> lock(m_mutex);
        bool waited = false;
        for (;;) {
            auto it = m_index.find(path);
            // Changed on the disk since it was decoded (by another program, say).
            if (it != m_index.end() && it->second->strStamp != stamp) {
                vEraseLocked(it);
                it = m_index.end();
            }
            if (it != m_index.end()) {
                m_cache.splice(m_cache.begin(), m_cache, it->second);
                if (waited)
                    standin::vRecordFrameRead(timer.nsecsElapsed(), false);
                if (tally)
                    *tally = it->second->tally;
                return it->second->image;
            }
            if (!m_decoding.count(path))
                break;
            // A worker is on it: waiting is quicker than decoding it a second time.
            waited = true;
            m_cvDone.wait(lock);
        }
        m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), path), m_queue.end());
        m_decoding.insert(path);
        const size_t reserved = uiReserveLocked();
        const quint64 generation = m_uiGeneration;
        lock.unlock();
        VfDecoded decoded = stctVfDecode(path);
        lock.lock();
        m_uiReserved -= reserved;
        vPublishLocked();
        m_decoding.erase(path);
        m_cvDone.notify_all();
        const bool stale = m_staleDecodes.erase(path) > 0;
        if (!decoded.image.isNull() && !stale && generation == m_uiGeneration)
            vInsertLocked(path, decoded);
        lock.unlock();
        standin::vRecordFrameRead(timer.nsecsElapsed(), !decoded.image.isNull());
        if (tally)
            *tally = decoded.tally;
        return decoded.image;
    }

    // Keeps counts made while drawing with the frame they were made from, if it is still here.
    void vKeepTally(const QString& path, qint64 imageKey, std::shared_ptr<const standin::FrameTally> tally)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_index.find(path);
        if (it != m_index.end() && it->second->image.cacheKey() == imageKey && !it->second->tally)
            it->second->tally = std::move(tally);
    }

    // paths in the order they will be needed; workers may hold a frame each while decoding,
    // so no more of them decode at once than frames fit in the cache besides these.
    void vAhead(const QString& shown, std::vector<QString> paths, size_t frameBytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_uiFrameBytes = frameBytes;
        const size_t room = uiRoomLocked() / std::max<size_t>(1, frameBytes);
        m_iDecodersAllowed = int(std::clamp<size_t>(room > 1 ? room - 1 : 1, 1, size_t(iVfCores())));
        // The frames ahead that are here already, and the shown one, are the last to go:
        // repaints of the shown frame must not make room by dropping the next ones.
        for (auto path = paths.rbegin(); path != paths.rend(); ++path)
            vTouchLocked(*path);
        vTouchLocked(shown);
        m_queue.clear();
        for (QString& path : paths) {
            if (!m_index.count(path) && !m_decoding.count(path))
                m_queue.push_back(std::move(path));
        }
        if (m_queue.empty())
            return;
        if (m_workers.empty()) {
            const int count = iVfCores();
            // Frames are decoded ahead by the workers the system gives, if any; the viewer
            // reads a frame itself when none has.
            for (int k = 0; k < count; ++k)
                if (!standin::imaging::bStartThread(m_workers, [this]() { vWork(); }))
                    break;
            if (m_workers.empty()) {
                m_queue.clear();
                return;
            }
            // Decoding must be over before the image plug-ins go with the application.
            if (!m_bPostRoutineAdded && QCoreApplication::instance()) {
                m_bPostRoutineAdded = true;
                qAddPostRoutine(&standin::vStopDecodeAhead);
            }
        }
        m_cvWork.notify_all();
    }

    void vStop()
    {
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.clear();
            m_bStopping = true;
            workers.swap(m_workers);
        }
        m_cvWork.notify_all();
        for (std::thread& worker : workers)
            worker.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = false;
    }

    void vForget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A decode in progress belongs to the old files; it is not kept.
        ++m_uiGeneration;
        m_queue.clear();
        m_cache.clear();
        m_index.clear();
        m_uiBytes = 0;
        vPublishLocked();
    }

    void vForgetOne(const QString& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A decode of the old file in progress is not kept either; those of other files are.
        if (m_decoding.count(path))
            m_staleDecodes.insert(path);
        auto it = m_index.find(path);
        if (it != m_index.end())
            vEraseLocked(it);
    }

    // A budget a test fixed stays until the frame memory is set up anew.
    void vSetBudget(size_t bytes, bool fixed, bool newSetting)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bFixed && !fixed && !newSetting)
            return;
        m_bFixed = fixed;
        m_uiBudget = bytes;
        vTrimLocked(false);
    }

    void vTrim()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        vTrimLocked(true);
    }

    // What the frames take now: those kept and the room held by those being decoded.
    size_t uiBytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_uiBytes + m_uiReserved;
    }

    size_t uiBudget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_uiBudget;
    }

    bool bHolds(const QString& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_index.count(path) != 0;
    }

    size_t uiCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cache.size();
    }

    bool bIdle()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queue.empty() && m_decoding.empty();
    }

    size_t uiInHand()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_decoding.size();
    }

    bool bRunning()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_workers.empty();
    }

    void vSetDelay(int milliseconds)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_iDelayMs = std::max(0, milliseconds);
    }

    int iMostBusy()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_iMostBusy;
    }

    std::vector<QString> vecStarts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecStarts;
    }

    void vResetLog()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_iMostBusy = 0;
        m_vecStarts.clear();
    }

private:
    void vWork()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_cvWork.wait(
                lock, [this]() { return m_bStopping || (!m_queue.empty() && m_iDecodersBusy < m_iDecodersAllowed); });
            if (m_bStopping)
                return;
            // The frame needed soonest first.
            const QString path = m_queue.front();
            m_queue.pop_front();
            if (m_index.count(path) || m_decoding.count(path))
                continue;
            m_decoding.insert(path);
            ++m_iDecodersBusy;
            m_iMostBusy = std::max(m_iMostBusy, m_iDecodersBusy);
            if (m_vecStarts.size() < 1024)
                m_vecStarts.push_back(path);
            const size_t reserved = uiReserveLocked();
            const quint64 generation = m_uiGeneration;
            const int delay = m_iDelayMs;
            lock.unlock();
            VfDecoded decoded = stctVfDecode(path);
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            lock.lock();
            m_uiReserved -= reserved;
        vPublishLocked();
            --m_iDecodersBusy;
            m_cvWork.notify_one();
            m_decoding.erase(path);
            const bool stale = m_staleDecodes.erase(path) > 0;
            if (!decoded.image.isNull() && !stale && generation == m_uiGeneration) {
                vInsertLocked(path, decoded);
                standin::vRecordFrameRead(0, false, true);
            }
            m_cvDone.notify_all();
        }
    }

    void vEraseLocked(std::unordered_map<QString, std::list<VfEntry>::iterator>::iterator it)
    {
        m_uiBytes -= size_t(it->second->image.sizeInBytes());
        m_cache.erase(it->second);
        m_index.erase(it);
        vPublishLocked();
    }

    // The frame memory's ledger learns what the frames take now.
    void vPublishLocked() const
    {
        standin::imaging::vSetFrameStoreBytes(standin::imaging::FrameStore::Decoded, m_uiBytes + m_uiReserved);
    }

    void vTouchLocked(const QString& path)
    {
        auto it = m_index.find(path);
        if (it != m_index.end())
            m_cache.splice(m_cache.begin(), m_cache, it->second);
    }

    // Holds room for a frame about to be decoded, as large as the last one, so that frames
    // in hand count against the budget as much as the kept ones. Returns the bytes held.
    size_t uiReserveLocked()
    {
        m_uiReserved += m_uiFrameBytes;
        vTrimLocked(false);
        return m_uiFrameBytes;
    }

    void vInsertLocked(const QString& path, const VfDecoded& decoded)
    {
        if (m_index.count(path))
            return;
        m_uiFrameBytes = size_t(decoded.image.sizeInBytes());
        m_cache.push_front({path, decoded.image, decoded.strStamp, decoded.tally});
        m_index[path] = m_cache.begin();
        m_uiBytes += m_uiFrameBytes;
        // The frame just decoded is about to be shown: it stays even when alone it takes
        // more than the budget, rather than being decoded again at every repaint.
        vTrimLocked(true);
    }

    // The share less what the renders' work ahead holds of it.
    size_t uiRoomLocked() const
    {
        const size_t ahead = standin::uiAheadHeld();
        return m_uiBudget > ahead ? m_uiBudget - ahead : 0;
    }

    void vTrimLocked(bool keepNewest)
    {
        const size_t room = uiRoomLocked();
        while (m_uiBytes + m_uiReserved > room && m_cache.size() > (keepNewest ? 1u : 0u)) {
            m_uiBytes -= size_t(m_cache.back().image.sizeInBytes());
            m_index.erase(m_cache.back().qstrPath);
            m_cache.pop_back();
        }
        vPublishLocked();
    }

    std::mutex m_mutex;
    std::condition_variable m_cvWork;
    std::condition_variable m_cvDone;
    std::list<VfEntry> m_cache; // most recently used first
    std::unordered_map<QString, std::list<VfEntry>::iterator> m_index;
    size_t m_uiBytes = 0;
    // Room held by the frames being decoded, and the size of the last frame decoded.
    size_t m_uiReserved = 0;
    size_t m_uiFrameBytes = 0;
    size_t m_uiBudget = standin::kuiDefaultFrameMemory;
    bool m_bFixed = false;
    std::deque<QString> m_queue;
    std::unordered_set<QString> m_decoding;
    // Files being decoded that were written anew meanwhile: their decodes are not kept.
    std::unordered_set<QString> m_staleDecodes;
    std::vector<std::thread> m_workers;
    // Workers decoding now, and how many may (bounded by the cores and the cache).
    int m_iDecodersBusy = 0;
    int m_iDecodersAllowed = 1;
    // For the tests: a delay per decode, the most decodes at once, the order they started in.
    int m_iDelayMs = 0;
    int m_iMostBusy = 0;
    std::vector<QString> m_vecStarts;
    bool m_bStopping = false;
    bool m_bPostRoutineAdded = false;
    quint64 m_uiGeneration = 0;
};

VfFrameStore& stctVfStore()
{
    static VfFrameStore store;
    return store;
}

// The last frame asked for, to tell the direction of the steps: a step of one sets it, a
// jump keeps it, a new start goes forward.
std::mutex g_vfStepMutex;
QString g_vfLastSequence;
int g_vfLastFrame = -1;
int g_vfDirection = 1;

} // namespace

namespace standin {

QImage imgGetDecodedFrame(const QString& path, std::shared_ptr<const FrameTally>* tally)
{
    // Frames decoded before a conversion changed show the old values: they go.
    static std::atomic<quint64> s_uiConversions {0};
    const quint64 conversions = uiFileConversionGeneration();
    if (s_uiConversions.exchange(conversions) != conversions)
        vForgetDecodedFrames();
    return stctVfStore().imgGet(path, tally);
}

void vMakeDecodedFrameStore()
{
    stctVfStore();
}

void vKeepFrameTally(const QString& path, const QImage& image, std::shared_ptr<const FrameTally> tally)
{
    if (!image.isNull() && tally)
        stctVfStore().vKeepTally(path, image.cacheKey(), std::move(tally));
}

void vSetDecodedFrameShare(size_t bytes, bool newSetting)
{
    stctVfStore().vSetBudget(bytes, false, newSetting);
}

size_t uiDecodedFrameShare()
{
    return stctVfStore().uiBudget();
}

void vTrimDecodedFrames()
{
    stctVfStore().vTrim();
}

void vForgetDecodedFrames()
{
    stctVfStore().vForget();
    std::lock_guard<std::mutex> lock(g_vfStepMutex);
    g_vfLastSequence.clear();
    g_vfLastFrame = -1;
}

void vForgetDecodedFrame(const QString& path)
{
    stctVfStore().vForgetOne(path);
}

void vDecodeAhead(const CW_ClipInfo& files, int frameCount, unsigned int frame, const QImage& shown)
{
    if (files.iThirdNumber < 0 || files.bSparse || frameCount <= 1 || shown.isNull())
        return;
    const QString sequence
        = files.qstrFolder + QLatin1Char('/') + files.qstrFileName + QLatin1Char('#') + files.qstrThirdPart;
    int direction = 1;
    {
        std::lock_guard<std::mutex> lock(g_vfStepMutex);
        if (sequence == g_vfLastSequence) {
            // A repaint of the same frame leaves the work asked for before as it is.
            if (int(frame) == g_vfLastFrame)
                return;
            if (int(frame) == g_vfLastFrame - 1)
                g_vfDirection = -1;
            else if (int(frame) == g_vfLastFrame + 1)
                g_vfDirection = 1;
        } else {
            g_vfDirection = 1;
        }
        g_vfLastSequence = sequence;
        g_vfLastFrame = int(frame);
        direction = g_vfDirection;
    }
    // Ahead only as far as the cache holds, keeping the shown frame.
    const size_t frameBytes = std::max<size_t>(1, size_t(shown.sizeInBytes()));
    const int fits = int(std::min<size_t>(size_t(iVfAheadFrames()) + 1, stctVfStore().uiBudget() / frameBytes)) - 1;
    std::vector<QString> paths;
    for (int k = 1; k <= fits; ++k) {
        const int next = int(frame) + direction * k;
        if (next < 0 || next >= frameCount)
            break;
        paths.push_back(qstrFrameFilePath(files, unsigned(next)));
    }
    stctVfStore().vAhead(qstrFrameFilePath(files, frame), std::move(paths), frameBytes);
}

unsigned int uiCacheFrames(const std::vector<QString>& paths)
{
    unsigned int kept = 0;
    size_t frameBytes = 0;
    for (const QString& path : paths) {
        if (frameBytes > 0 && size_t(kept + 1) * frameBytes > stctVfStore().uiBudget())
            break;
        const QImage image = imgGetDecodedFrame(path);
        if (image.isNull())
            break;
        frameBytes = std::max(frameBytes, size_t(image.sizeInBytes()));
        ++kept;
    }
    return kept;
}

void vStopDecodeAhead()
{
    stctVfStore().vStop();
    std::lock_guard<std::mutex> lock(g_vfStepMutex);
    g_vfLastSequence.clear();
    g_vfLastFrame = -1;
}

} // namespace standin

namespace standin {

bool bSeparatedFields(int fieldMode)
{
    return fieldMode == CW_UPPER_FIELD_FIRST || fieldMode == CW_LOWER_FIELD_FIRST;
}

FramePlace stctFramePlace(int fieldMode, unsigned int position)
{
    if (!bSeparatedFields(fieldMode))
        return {position, -1};
    // Field 0 is the upper one when the upper field comes first.
    const int second = int(position % 2);
    return {position / 2, fieldMode == CW_UPPER_FIELD_FIRST ? second : 1 - second};
}

QRect rectPictureWindow(const CW_BaseClipInfo& base, int firstRow)
{
    const long width = long(base.uiWidth);
    const long left = long(base.uiBorderLeft);
    const long right = width - long(base.uiBorderRight);
    long top = long(base.uiBorderTop);
    long bottom = long(base.uiHeight) - long(base.uiBorderBottom);
    if (firstRow >= 0) {
        // Field row j is the frame's line 2j + firstRow.
        const long lines = bSeparatedFields(base.iFieldMode) ? 2L * long(base.uiHeight) : long(base.uiHeight);
        top = std::max(0L, (long(base.uiBorderTop) - firstRow + 1) / 2);
        bottom = std::max(0L, (lines - long(base.uiBorderBottom) - firstRow + 1) / 2);
    }
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

void vBlankOutsidePicture(const CW_BaseClipInfo& base, int firstRow, QImage& image, imaging::Image8& pixels)
{
    if (base.uiBorderLeft == 0 && base.uiBorderRight == 0 && base.uiBorderTop == 0 && base.uiBorderBottom == 0)
        return;
    if (image.isNull() || image.depth() != 32)
        return;
    const QRect keep = rectPictureWindow(base, firstRow).intersected(image.rect());
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        const bool inside = y >= keep.top() && y <= keep.bottom();
        for (int x = 0; x < image.width(); ++x)
            if (!inside || x < keep.left() || x > keep.right())
                row[x] = 0;
    }
    pixels = imaging::Image8::wrap(
        const_cast<std::uint8_t*>(image.constBits()), image.width(), image.height(), 4, image.bytesPerLine());
}

QImage imgFieldRows(const QImage& frame, int firstRow)
{
    const int rows = (frame.height() - firstRow + 1) / 2;
    if (frame.isNull() || rows <= 0)
        return QImage();
    QImage field(frame.width(), rows, frame.format());
    const qsizetype bytes = std::min(field.bytesPerLine(), frame.bytesPerLine());
    for (int j = 0; j < rows; ++j)
        std::memcpy(field.scanLine(j), frame.constScanLine(2 * j + firstRow), size_t(bytes));
    return field;
}

void vWeaveFieldRows(QImage& frame, const QImage& field, int firstRow)
{
    const QImage rows = field.format() == frame.format() ? field : field.convertToFormat(frame.format());
    const qsizetype bytes = std::min(rows.bytesPerLine(), frame.bytesPerLine());
    for (int j = 0; j < rows.height() && 2 * j + firstRow < frame.height(); ++j)
        std::memcpy(frame.scanLine(2 * j + firstRow), rows.constScanLine(j), size_t(bytes));
}

bool bPositionPixels(int fieldMode, const CW_ClipInfo& files, unsigned int position, QImage& image,
    imaging::Image8& pixels, std::string& error, int* frameHeight, const CW_BaseClipInfo* picture)
{
    const FramePlace place = stctFramePlace(fieldMode, position);
    if (!bFramePixels(files, place.uiFrame, image, pixels, error))
        return false;
    if (frameHeight)
        *frameHeight = image.height();
    if (place.iFirstRow < 0) {
        if (picture)
            vBlankOutsidePicture(*picture, -1, image, pixels);
        return true;
    }
    image = imgFieldRows(image, place.iFirstRow);
    if (image.isNull()) {
        error = "Field " + std::to_string(position) + " of the input clip cannot be read.";
        return false;
    }
    pixels = imaging::Image8::wrap(
        const_cast<std::uint8_t*>(image.constBits()), image.width(), image.height(), 4, image.bytesPerLine());
    if (picture)
        vBlankOutsidePicture(*picture, place.iFirstRow, image, pixels);
    return true;
}

bool bFramePixels(
    const CW_ClipInfo& files, unsigned int frame, QImage& image, imaging::Image8& pixels, std::string& error)
{
    const QString path = qstrFrameFilePath(files, frame);
    image = path.isEmpty() ? QImage() : imgGetDecodedFrame(path);
    if (image.isNull()) {
        error = "Frame " + std::to_string(frame) + " of the input clip cannot be read.";
        return false;
    }
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    pixels = imaging::Image8::wrap(
        const_cast<std::uint8_t*>(image.constBits()), image.width(), image.height(), 4, image.bytesPerLine());
    return true;
}

bool bReadDeepFrameFile(const QString& path, imaging::Frame& frame)
{
    if (path.isEmpty())
        return false;
    imaging::FrameReadOptions options;
    options.bDeepOnly = true;
    options.bConverted = true;
    imaging::Result<imaging::Frame> read = imaging::frReadFrame(path.toStdString(), options);
    if (!read)
        return false;
    frame = std::move(read).value();
    // Read at its depth, not kept in the decoded frames: the work ahead counts it.
    vCountAheadRead(frame.bytes());
    return true;
}

bool bDeepPositionFrame(int fieldMode, const CW_ClipInfo& files, unsigned int position, imaging::Frame& frame,
    const CW_BaseClipInfo* picture)
{
    const FramePlace place = stctFramePlace(fieldMode, position);
    if (place.iFirstRow >= 0 || files.bMovie || !bReadDeepFrameFile(qstrFrameFilePath(files, place.uiFrame), frame))
        return false;
    if (picture
        && (picture->uiBorderLeft != 0 || picture->uiBorderRight != 0 || picture->uiBorderTop != 0
            || picture->uiBorderBottom != 0)) {
        const QRect keep = rectPictureWindow(*picture, -1).intersected(QRect(0, 0, frame.width(), frame.height()));
        const imaging::ImageF& pixels = frame.imageF();
        const int ch = pixels.channels();
        for (int y = 0; y < pixels.height(); ++y) {
            float* row = pixels.row(y);
            const bool inside = y >= keep.top() && y <= keep.bottom();
            for (int x = 0; x < pixels.width(); ++x)
                if (!inside || x < keep.left() || x > keep.right())
                    std::fill(row + x * ch, row + (x + 1) * ch, 0.0f);
        }
    }
    return true;
}

} // namespace standin

namespace standin::testing {

void vSetDecodedFrameBudget(size_t bytes)
{
    stctVfStore().vSetBudget(bytes, true, false);
}

size_t uiGetDecodedFrameCount()
{
    return stctVfStore().uiCount();
}

size_t uiGetDecodedFrameBytes()
{
    return stctVfStore().uiBytes();
}

bool bHoldsDecodedFrame(const QString& path)
{
    return stctVfStore().bHolds(path);
}

bool bDecodeAheadIdle()
{
    return stctVfStore().bIdle();
}

size_t uiGetFramesBeingDecoded()
{
    return stctVfStore().uiInHand();
}

bool bDecodeAheadRunning()
{
    return stctVfStore().bRunning();
}

void vSetDecodeAheadDelay(int milliseconds)
{
    stctVfStore().vSetDelay(milliseconds);
}

int iGetMostDecodesAtOnce()
{
    return stctVfStore().iMostBusy();
}

std::vector<QString> vecGetDecodeAheadStarts()
{
    return stctVfStore().vecStarts();
}

void vResetDecodeAheadLog()
{
    stctVfStore().vResetLog();
}

} // namespace standin::testing
