// A run's next frame worked on while this one is written: the work is started with what it
// needs copied out of the project, under a key that says what it was made from, and taken by
// the next step when that step asks for the same key. The work reads files only, never the
// project, so it may outlive a project's close; a file it reads that changed since it was
// started (size or time) has the step do the work again.
#pragma once

#include <QFileInfo>
#include <QString>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace standin {

// Whether work is done ahead at all (tests compare runs with and without it).
bool bWorkAheadAllowed();
// Work ahead must be over before the image plug-ins go with the application: every owner's
// drop runs when the application object goes (once work was started under it).
void vAddWorkAheadOwner(const void* owner, std::function<void()> drop);
void vRemoveWorkAheadOwner(const void* owner);
void vNoteWorkAheadStarted();

// A running digest of what a frame is made from (FNV-1a over the values' bytes), for keys of
// work done ahead and of previews. Values go in one by one: a structure's padding would not
// be the same from one copy to the next.
class WorkDigest {
public:
    template <typename T> void add(const T& value)
    {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "add values one by one");
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            m_uiHash ^= bytes[i];
            m_uiHash *= 1099511628211ull;
        }
    }
    void add(const QString& text)
    {
        add(text.size());
        for (QChar c : text)
            add(c.unicode());
    }
    quint64 value() const { return m_uiHash; }

private:
    quint64 m_uiHash = 1469598103934665603ull;
};

template <class T> class WorkAhead {
public:
    WorkAhead()
    {
        vAddWorkAheadOwner(this, [this] { vDrop(); });
    }
    ~WorkAhead()
    {
        vRemoveWorkAheadOwner(this);
        vDrop();
    }
    WorkAhead(const WorkAhead&) = delete;
    WorkAhead& operator=(const WorkAhead&) = delete;

    // The result of the work started under the key, when none of its files changed since;
    // otherwise none. Work under another key is waited for and dropped.
    std::optional<T> optTake(const QString& key)
    {
        std::future<T> ahead;
        bool same = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_ahead.valid())
                return std::nullopt;
            same = m_qstrKey == key && m_vecStamps == vecStampsOf(m_vecFiles);
            ahead = std::move(m_ahead);
        }
        // Work that failed is done again by the step, which then tells why.
        try {
            T result = ahead.get();
            if (same)
                return std::optional<T>(std::move(result));
        } catch (...) {
        }
        return std::nullopt;
    }

    // Starts the work under the key; files are those it reads. Work still in hand is waited
    // for first: there is one at a time.
    void vStart(const QString& key, std::vector<QString> files, std::function<T()> work)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ahead.valid())
            m_ahead.wait();
        m_ahead = std::future<T>();
        if (!bWorkAheadAllowed())
            return;
        m_qstrKey = key;
        m_vecStamps = vecStampsOf(files);
        m_vecFiles = std::move(files);
        vNoteWorkAheadStarted();
        m_ahead = std::async(std::launch::async, std::move(work));
    }

    // Waits for the work in hand and forgets it.
    void vDrop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ahead.valid()) {
            m_ahead.wait();
            m_ahead = std::future<T>();
        }
    }

private:
    using Stamp = std::pair<qint64, qint64>;
    static std::vector<Stamp> vecStampsOf(const std::vector<QString>& files)
    {
        std::vector<Stamp> stamps;
        stamps.reserve(files.size());
        for (const QString& path : files) {
            const QFileInfo file(path);
            stamps.emplace_back(
                file.exists() ? file.size() : -1, file.exists() ? file.lastModified().toMSecsSinceEpoch() : -1);
        }
        return stamps;
    }

    std::mutex m_mutex;
    QString m_qstrKey;
    std::vector<QString> m_vecFiles;
    std::vector<Stamp> m_vecStamps;
    std::future<T> m_ahead;
};

} // namespace standin
