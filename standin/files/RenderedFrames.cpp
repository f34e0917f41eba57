#include "files/RenderedFrames.h"

#include "files/ClipFrames.h"
#include "files/ViewerFrames.h"
#include "files/TestHooks.h"
#include "files/WorkAhead.h"
#include "media/FrameFile.h"
#include "imaging/FrameMemory.h"
#include "media/ImageFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace {

std::atomic<bool> g_bRfWorkAhead {true};

struct RfWorkAheadOwners {
    std::mutex mutex;
    std::map<const void*, std::function<void()>> mapDrops;
    // The application object the drops were last registered with.
    const QCoreApplication* pApplication = nullptr;
};

RfWorkAheadOwners& stctRfOwners()
{
    static RfWorkAheadOwners owners;
    return owners;
}

// What the work ahead holds of the frame memory: every piece's count, and the most it came to;
// the pieces under way by the order they started in, and a wake-up for those that wait for
// room.
struct RfAheadLedger {
    std::mutex mutex;
    size_t uiHeld = 0;
    size_t uiMost = 0;
    std::uint64_t uiNextOrder = 0;
    std::set<std::uint64_t> setUnderWay;
    std::condition_variable changed;
};

RfAheadLedger& stctRfLedger()
{
    static RfAheadLedger ledger;
    return ledger;
}

std::atomic<size_t> g_uiRfAheadHeld {0};
// What the steps' own frames hold while they are made (changed under the ledger's lock).
std::atomic<size_t> g_uiRfStepsHeld {0};
// The piece or step this thread is making.
thread_local std::shared_ptr<standin::AheadHold> t_pRfCounting;

void vRfDropAllWorkAhead()
{
    {
        RfWorkAheadOwners& owners = stctRfOwners();
        std::lock_guard<std::mutex> lock(owners.mutex);
        owners.pApplication = nullptr;
    }
    standin::vDropAllWorkAhead();
}

// A clip name as a file name: no folder separators.
QString qstrRfFileStem(QString name)
{
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            c = QLatin1Char('_');
    return name;
}

bool bRfSameFiles(const CW_ClipInfo& a, const CW_ClipInfo& b)
{
    return QDir::cleanPath(a.qstrFolder) == QDir::cleanPath(b.qstrFolder) && a.qstrFileName == b.qstrFileName
        && a.qstrThirdPart == b.qstrThirdPart;
}

// Whether any numbered file of the clip is in its folder.
bool bRfAnyFrameOnDisk(const CW_ClipInfo& files)
{
    const QDir folder(files.qstrFolder);
    if (files.qstrFolder.isEmpty() || !folder.exists())
        return false;
    for (const QString& name : folder.entryList(QDir::Files))
        if (name.startsWith(files.qstrFileName) && name.endsWith(files.qstrThirdPart))
            return true;
    return false;
}

} // namespace

QString standin::qstrResultSuffix(const CW_ProjectRecord& record)
{
    QString extension = QString::fromStdString(record.strDefaultExtension).trimmed().toLower();
    if (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    if (extension.isEmpty())
        extension = QStringLiteral("png");
    return QLatin1Char('.') + extension;
}

std::string standin::strUnwritableFormat(const QString& suffix)
{
    const QString type = suffix.startsWith(QLatin1Char('.')) ? suffix.mid(1) : suffix;
    const QByteArray lower = type.toLower().toLatin1();
    const bool listed = !type.isEmpty() && QImageWriter::supportedImageFormats().contains(lower);
    // Film files are written through a module and a plug-in installed beside the program:
    // the one missing is named.
    if (lower == "dpx" || lower == "exr") {
        std::string missing = imaging::strFilmModuleFault();
        if (missing.empty() && !listed)
            missing = "the image plug-in for film files (imageformats/libplintra_filmimages.so) is missing";
        if (!missing.empty())
            return "Result clips cannot be written as \"" + type.toUpper().toStdString() + "\" files: " + missing
                + ". Install the program again, or choose another result file format in the preferences.";
    }
    if (listed)
        return std::string();
    return "Result clips cannot be written as \"" + type.toUpper().toStdString()
        + "\" files by this version. Choose another result file format in the preferences.";
}

bool standin::bReadyResultFormat(CW_ProjectRecord& record, CW_CLIP_ID clip, std::string& error)
{
    CW_ClipInfo& files = record.mapClipFiles[clip];
    if (!strUnwritableFormat(files.qstrThirdPart).empty() && !bRfAnyFrameOnDisk(files)) {
        const QString suffix = qstrResultSuffix(record);
        if (strUnwritableFormat(suffix).empty() && files.qstrThirdPart != suffix) {
            files.qstrThirdPart = suffix;
            record.bChanged = true;
        }
    }
    error = strUnwritableFormat(files.qstrThirdPart);
    return error.empty();
}

bool standin::bPrepareRenderedFiles(CW_ProjectRecord& record, CW_CLIP_ID clip, std::string& error)
{
    auto base = record.mapClips.find(clip);
    if (base == record.mapClips.end()) {
        error = "The output clip is not part of the project.";
        return false;
    }
    const auto bWritableFolder = [&error](const QString& folder) {
        error = strReadyOutputFolder(folder, "The output folder", true);
        return error.empty();
    };
    CW_ClipInfo& files = record.mapClipFiles[clip];
    const QString stem = qstrRfFileStem(record.mapClipNames[clip]) + QLatin1Char('.');
    // Files given at registration name a folder that may not be there yet.
    if (!files.bSourceClip && !files.qstrFolder.isEmpty() && files.qstrFileName == stem && files.iThirdNumber > 0)
        return bReadyResultFormat(record, clip, error) && bWritableFolder(QDir::cleanPath(files.qstrFolder));

    const QString folder = qstrClipOutputFolder(record);
    CW_ClipInfo rendered = files;
    rendered.qstrFolder = folder;
    rendered.qstrFileName = stem;
    rendered.qstrThirdPart = qstrResultSuffix(record);
    rendered.iFirstFileNumber = base->second.iFirstIndex;
    rendered.iLastFileNumber = base->second.iFirstIndex + int(std::max(1u, base->second.uiCount)) - 1;
    rendered.iThirdNumber = std::max(4, int(QString::number(rendered.iLastFileNumber).size()));
    rendered.bMovie = false;
    rendered.bSparse = false;
    rendered.bAllFrames = false;
    rendered.vecDiscreteFrames.clear();
    rendered.bSourceClip = false;
    error = strUnwritableFormat(rendered.qstrThirdPart);
    if (!error.empty() || !bWritableFolder(folder))
        return false;
    for (const auto& [other, otherFiles] : record.mapClipFiles) {
        if (other != clip && bRfSameFiles(otherFiles, rendered)) {
            error = "The files of the output clip would be those of the clip \""
                + record.mapClipNames[other].toStdString() + "\".";
            return false;
        }
    }
    files = rendered;
    return true;
}

long long standin::llShownFrameNumber(const CW_ProjectRecord& record, unsigned int frame)
{
    const auto main = record.mapClips.find(1);
    return (long long)frame + (main == record.mapClips.end() ? 0 : main->second.iFrameOffset);
}

bool standin::bWriteFrameFile(const QString& path, unsigned int frame, long long shownFrame,
    const imaging::FramePixels& pixels, std::string& error)
{
    if (path.isEmpty() || pixels.empty())
        return bWriteEncodedFrame(path, frame, shownFrame, imaging::Failure {"there is no file for it"}, error);
    return bWriteEncodedFrame(path, frame, shownFrame, imaging::strEncodeFrame(path.toStdString(), pixels), error);
}

bool standin::bWriteEncodedFrame(const QString& path, unsigned int frame, long long shownFrame,
    const imaging::Result<std::string>& encoded, std::string& error, const std::function<bool()>& mayReplace)
{
    const QFileInfo file(path);
    std::string reason = "there is no file for it";
    if (!path.isEmpty() && encoded.ok()) {
        const imaging::Status written
            = imaging::stWriteFileWhole(path.toStdString(), encoded->data(), encoded->size(), [frame, &mayReplace] {
                  return (!mayReplace || mayReplace()) && !bEnterFrameOperation("bCommitFrameFile", frame);
              });
        if (written.ok()) {
            error.clear();
            return true;
        }
        reason = written.error();
    } else if (!path.isEmpty()) {
        reason = encoded.error();
    }
    error = "Frame " + std::to_string(shownFrame) + " could not be written to \"" + file.fileName().toStdString()
        + "\" in the folder \"" + QDir::toNativeSeparators(file.absolutePath()).toStdString() + "\": " + reason + ".";
    return false;
}

bool standin::bWriteRenderedFrame(
    const CW_ClipInfo& files, unsigned int frame, long long shownFrame, const QImage& image, std::string& error)
{
    if (!bWriteFrameFile(standin::qstrFrameFilePath(files, frame), frame, shownFrame, image, error))
        return false;
    standin::vForgetDecodedFrames();
    return true;
}

struct standin::AheadHold {
    // Held when the piece started.
    size_t uiRoom = 0;
    // Frames read at their depth so far, and what the piece made.
    size_t uiRead = 0;
    size_t uiResult = 0;
    bool bDone = false;
    bool bReleased = false;
    // In the ledger (a step's own piece is only measured).
    bool bCounted = true;
    // When it started among the pieces in the ledger.
    std::uint64_t uiOrder = 0;
    ~AheadHold();
};

namespace {

// A piece holds its room (or more, when it read more) while under way, what it made once
// done, nothing once taken or dropped.
size_t uiRfCounted(const standin::AheadHold& hold)
{
    if (!hold.bCounted || hold.bReleased)
        return 0;
    return hold.bDone ? hold.uiResult : std::max(hold.uiRoom, hold.uiRead);
}

// A step's own frame counts among the steps' while it is made: what it read, then that and
// what it made, until its hold goes.
size_t uiRfStepCounted(const standin::AheadHold& hold)
{
    if (hold.bCounted || hold.bReleased)
        return 0;
    return hold.bDone ? hold.uiRead + hold.uiResult : hold.uiRead;
}

void vRfPublishSteps(size_t bytes)
{
    g_uiRfStepsHeld = bytes;
    standin::imaging::vSetFrameStoreBytes(standin::imaging::FrameStore::Steps, bytes);
}

// Changes a hold under the ledger's lock; the decoded frames give up room when it grew.
template <typename Change> void vRfChange(standin::AheadHold& hold, Change&& change)
{
    RfAheadLedger& ledger = stctRfLedger();
    bool grew = false;
    {
        std::lock_guard<std::mutex> lock(ledger.mutex);
        const size_t before = uiRfCounted(hold);
        const size_t stepBefore = uiRfStepCounted(hold);
        change(hold);
        const size_t after = uiRfCounted(hold);
        const size_t stepAfter = uiRfStepCounted(hold);
        if (stepAfter != stepBefore)
            vRfPublishSteps(g_uiRfStepsHeld - stepBefore + stepAfter);
        ledger.uiHeld = ledger.uiHeld - before + after;
        ledger.uiMost = std::max(ledger.uiMost, ledger.uiHeld);
        g_uiRfAheadHeld = ledger.uiHeld;
        standin::imaging::vSetFrameStoreBytes(standin::imaging::FrameStore::Ahead, ledger.uiHeld);
        grew = after > before || stepAfter > stepBefore;
        if (hold.bCounted && (hold.bDone || hold.bReleased))
            ledger.setUnderWay.erase(hold.uiOrder);
    }
    ledger.changed.notify_all();
    if (grew)
        standin::vTrimDecodedFrames();
}

// A piece that has read past the room it started with, while the pieces hold more than the
// share, reads on only as the oldest piece under way: the others wait until the share has
// room again or their turn comes. The share is then exceeded by the oldest piece's growth and
// at most one read of each other piece, not by every piece growing at once; the oldest is
// never held back, so the run's next step always gets its frame.
void vRfWaitForRoom(const standin::AheadHold& hold)
{
    if (!hold.bCounted)
        return;
    RfAheadLedger& ledger = stctRfLedger();
    for (;;) {
        // The share is read outside the ledger's lock (the decoded frames' store has its own).
        const size_t share = standin::uiDecodedFrameShare();
        std::unique_lock<std::mutex> lock(ledger.mutex);
        const auto free = [&] {
            return hold.bDone || hold.bReleased || hold.uiRead <= hold.uiRoom || ledger.uiHeld <= share
                || ledger.setUnderWay.empty() || *ledger.setUnderWay.begin() == hold.uiOrder;
        };
        if (free())
            return;
        // Woken by every change of the ledger; the time bounds a change of the share itself.
        ledger.changed.wait_for(lock, std::chrono::milliseconds(50));
        if (free())
            return;
    }
}

} // namespace

void standin::vCountAheadRead(std::size_t bytes)
{
    if (!t_pRfCounting)
        return;
    vRfChange(*t_pRfCounting, [bytes](AheadHold& hold) { hold.uiRead += bytes; });
    vRfWaitForRoom(*t_pRfCounting);
}

standin::AheadHold::~AheadHold()
{
    const size_t counted = uiRfStepCounted(*this);
    if (counted == 0)
        return;
    RfAheadLedger& ledger = stctRfLedger();
    std::lock_guard<std::mutex> lock(ledger.mutex);
    vRfPublishSteps(g_uiRfStepsHeld - counted);
}

std::shared_ptr<standin::AheadHold> standin::pHoldAhead(std::size_t bytes)
{
    const size_t share = uiDecodedFrameShare();
    auto hold = std::make_shared<AheadHold>();
    hold->uiRoom = bytes;
    {
        RfAheadLedger& ledger = stctRfLedger();
        std::lock_guard<std::mutex> lock(ledger.mutex);
        // Room is left for the step's own frame too, as large as a piece: the step makes or
        // writes one while the pieces are made.
        if (ledger.uiHeld + 2 * bytes > share)
            return nullptr;
        hold->uiOrder = ledger.uiNextOrder++;
        ledger.setUnderWay.insert(hold->uiOrder);
        ledger.uiHeld += bytes;
        ledger.uiMost = std::max(ledger.uiMost, ledger.uiHeld);
        g_uiRfAheadHeld = ledger.uiHeld;
        standin::imaging::vSetFrameStoreBytes(standin::imaging::FrameStore::Ahead, ledger.uiHeld);
    }
    vTrimDecodedFrames();
    return hold;
}

std::shared_ptr<standin::AheadHold> standin::pMeasureOnly()
{
    auto hold = std::make_shared<AheadHold>();
    hold->bCounted = false;
    return hold;
}

std::size_t standin::uiAheadDone(AheadHold& hold, std::size_t resultBytes)
{
    size_t most = 0;
    vRfChange(hold, [&](AheadHold& h) {
        h.bDone = true;
        h.uiResult = resultBytes;
        // The frames read are still there while the result is made.
        most = h.uiRead + resultBytes;
    });
    return most;
}

void standin::vReleaseAhead(AheadHold& hold)
{
    vRfChange(hold, [](AheadHold& h) { h.bReleased = true; });
}

std::size_t standin::uiAheadHeld()
{
    return g_uiRfAheadHeld + g_uiRfStepsHeld;
}

standin::AheadCounting::AheadCounting(std::shared_ptr<AheadHold> hold)
    : m_pPrevious(std::move(t_pRfCounting))
{
    t_pRfCounting = std::move(hold);
}

standin::AheadCounting::~AheadCounting()
{
    t_pRfCounting = std::move(m_pPrevious);
}

size_t standin::testing::uiGetRenderAheadBytes()
{
    return g_uiRfAheadHeld;
}

size_t standin::testing::uiGetMostRenderAheadBytes()
{
    RfAheadLedger& ledger = stctRfLedger();
    std::lock_guard<std::mutex> lock(ledger.mutex);
    return ledger.uiMost;
}

void standin::testing::vResetMostRenderAheadBytes()
{
    RfAheadLedger& ledger = stctRfLedger();
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.uiMost = ledger.uiHeld;
}

namespace {
std::atomic<int> g_iRfRefusedThreads {0};
}

void standin::testing::vRefuseAheadThreads(int count)
{
    g_iRfRefusedThreads = count;
}

void standin::vCheckAheadThreadStart()
{
    int refused = g_iRfRefusedThreads.load();
    while (refused > 0 && !g_iRfRefusedThreads.compare_exchange_weak(refused, refused - 1)) { }
    if (refused > 0)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

bool standin::bWorkAheadAllowed()
{
    return g_bRfWorkAhead;
}

void standin::vAddWorkAheadOwner(const void* owner, std::function<void()> drop)
{
    RfWorkAheadOwners& owners = stctRfOwners();
    std::lock_guard<std::mutex> lock(owners.mutex);
    owners.mapDrops[owner] = std::move(drop);
}

void standin::vRemoveWorkAheadOwner(const void* owner)
{
    RfWorkAheadOwners& owners = stctRfOwners();
    std::lock_guard<std::mutex> lock(owners.mutex);
    owners.mapDrops.erase(owner);
}

void standin::vDropAllWorkAhead()
{
    std::vector<std::function<void()>> drops;
    {
        RfWorkAheadOwners& owners = stctRfOwners();
        std::lock_guard<std::mutex> lock(owners.mutex);
        for (const auto& entry : owners.mapDrops)
            drops.push_back(entry.second);
    }
    for (const auto& drop : drops)
        drop();
}

void standin::vNoteWorkAheadStarted()
{
    const QCoreApplication* application = QCoreApplication::instance();
    RfWorkAheadOwners& owners = stctRfOwners();
    std::lock_guard<std::mutex> lock(owners.mutex);
    if (!application || owners.pApplication == application)
        return;
    owners.pApplication = application;
    qAddPostRoutine(&vRfDropAllWorkAhead);
}

std::string standin::strWorkAheadStamps(const std::vector<QString>& files)
{
    std::string stamps;
    for (const QString& path : files) {
        struct stat st { };
        const QByteArray name = QFile::encodeName(path);
        if (::stat(name.constData(), &st) != 0) {
            stamps += "-;";
            continue;
        }
        stamps += std::to_string(st.st_dev) + ',' + std::to_string(st.st_ino) + ',' + std::to_string(st.st_size) + ','
            + std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ';';
    }
    return stamps;
}

void standin::testing::vSetWorkAhead(bool ahead)
{
    g_bRfWorkAhead = ahead;
}
