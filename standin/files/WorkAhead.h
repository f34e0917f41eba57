// A run's next frames worked on while this one is written, on the other cores, as deep as
// the caller asks. Each piece of work is started with what it needs copied out of the project,
// under a key over everything it is made from, and remembers the files it reads as they were
// (identity, size, time); a step takes the piece of its own key when none of those files
// changed since, and otherwise does the work itself. The work reads files only, never the
// project, so it may outlive a project's close.
#pragma once

#include <QString>
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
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
// The files' identity, size and time now; a missing file has its own mark. A file written
// anew is a new file (written whole and renamed into place).
std::string strWorkAheadStamps(const std::vector<QString>& files);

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
    void add(const std::string& text)
    {
        add(text.size());
        for (char c : text)
            add(c);
    }
    quint64 value() const { return m_uiHash; }

private:
    quint64 m_uiHash = 1469598103934665603ull;
};

template <class T> class WorkAhead {
public:
    // One piece to start: its key, the files it reads and the work.
    struct Piece {
        std::string key;
        std::vector<QString> files;
        std::function<T()> work;
    };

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

    // The result of the piece started under the key (waited for while under way), when none
    // of its files changed since it started; otherwise none.
    std::optional<T> optTake(const std::string& key)
    {
        std::future<T> ahead;
        std::vector<QString> files;
        std::string stamps;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it
                = std::find_if(m_pieces.begin(), m_pieces.end(), [&](const Running& r) { return r.key == key; });
            if (it == m_pieces.end())
                return std::nullopt;
            ahead = std::move(it->result);
            files = std::move(it->files);
            stamps = std::move(it->stamps);
            m_pieces.erase(it);
        }
        // Work that failed is done again by the step, which then tells why.
        try {
            T result = ahead.get();
            if (stamps == strWorkAheadStamps(files))
                return std::optional<T>(std::move(result));
        } catch (...) {
        }
        return std::nullopt;
    }

    // The piece of the key when made ahead and still good, else made now by make().
    T tTake(const std::string& key, const std::function<T()>& make)
    {
        std::optional<T> ahead = optTake(key);
        return ahead ? std::move(*ahead) : make();
    }

    // Starts the pieces not under way yet, in order, after dropping those no longer wanted
    // (a run turned or its inputs changed) but the one of the kept key, which the caller
    // takes next.
    void vStart(const std::string& kept, std::vector<Piece> pieces)
    {
        std::vector<std::future<T>> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_pieces.begin(); it != m_pieces.end();) {
                const bool wanted = it->key == kept
                    || std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.key == it->key; });
                if (wanted) {
                    ++it;
                } else {
                    dropped.push_back(std::move(it->result));
                    it = m_pieces.erase(it);
                }
            }
            if (bWorkAheadAllowed()) {
                for (Piece& piece : pieces) {
                    if (std::any_of(
                            m_pieces.begin(), m_pieces.end(), [&](const Running& r) { return r.key == piece.key; }))
                        continue;
                    Running running;
                    running.key = std::move(piece.key);
                    running.stamps = strWorkAheadStamps(piece.files);
                    running.files = std::move(piece.files);
                    vNoteWorkAheadStarted();
                    running.result = std::async(std::launch::async, std::move(piece.work));
                    m_pieces.push_back(std::move(running));
                }
            }
        }
        // Dropped work finishes outside the lock (a future of std::async waits for it).
        dropped.clear();
    }

    // Whether every piece started is done.
    bool bIdle()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::all_of(m_pieces.begin(), m_pieces.end(),
            [](const Running& r) { return r.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }

    // Waits for the pieces under way and forgets every piece.
    void vDrop()
    {
        std::vector<Running> pieces;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pieces.swap(m_pieces);
        }
    }

private:
    struct Running {
        std::string key;
        std::vector<QString> files;
        std::string stamps;
        std::future<T> result;
    };

    std::mutex m_mutex;
    std::vector<Running> m_pieces;
};

} // namespace standin
