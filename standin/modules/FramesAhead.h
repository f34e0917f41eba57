// Work for the frames a render run makes next, started while it makes and writes the current
// one, so that reading, making and encoding frames spread over the cores. Each piece is known
// by a key that holds everything that goes into it, and remembers the files it reads as they
// were when it started; a step takes the piece of its own key when none of those files has
// changed since, and otherwise makes its frame itself. The work reads files alone, never a
// project, so it may outlive a project's close.
#pragma once

#include <QString>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

template <typename T> class FramesAhead {
public:
    FramesAhead() = default;
    FramesAhead(const FramesAhead&) = delete;
    FramesAhead& operator=(const FramesAhead&) = delete;

    // The piece of the key made ahead (waited for while under way) when its files are as
    // they were; else made now.
    T tTake(const std::string& key, const std::function<T()>& make)
    {
        std::future<T> found;
        std::string files;
        std::vector<QString> paths;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it
                = std::find_if(m_pieces.begin(), m_pieces.end(), [&](const Piece& p) { return p.key == key; });
            if (it != m_pieces.end()) {
                found = std::move(it->result);
                files = it->files;
                paths = it->paths;
                m_pieces.erase(it);
            }
        }
        if (found.valid()) {
            T made = found.get();
            if (files == strStamps(paths))
                return made;
        }
        return make();
    }

    // Starts the pieces not under way yet, in order, after dropping those no longer wanted
    // (a run turned or its inputs changed) but the one of the key kept, which the caller takes
    // next. paths: the files each piece reads.
    void vStart(const std::string& kept, const std::vector<std::string>& keys,
        const std::vector<std::vector<QString>>& paths, const std::vector<std::function<T()>>& makes)
    {
        std::vector<std::future<T>> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_pieces.begin(); it != m_pieces.end();) {
                if (it->key != kept && std::find(keys.begin(), keys.end(), it->key) == keys.end()) {
                    dropped.push_back(std::move(it->result));
                    it = m_pieces.erase(it);
                } else {
                    ++it;
                }
            }
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (std::any_of(m_pieces.begin(), m_pieces.end(), [&](const Piece& p) { return p.key == keys[i]; }))
                    continue;
                Piece piece;
                piece.key = keys[i];
                piece.paths = paths[i];
                piece.files = strStamps(paths[i]);
                piece.result = std::async(std::launch::async, makes[i]);
                m_pieces.push_back(std::move(piece));
            }
        }
        // Dropped work finishes outside the lock (a future of std::async waits for it).
        dropped.clear();
    }

    // Whether every piece started is made.
    bool bIdle()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::all_of(m_pieces.begin(), m_pieces.end(),
            [](const Piece& p) { return p.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }

    // Drops every piece, waiting for those under way.
    void vDrop()
    {
        std::vector<Piece> pieces;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pieces.swap(m_pieces);
        }
    }

    ~FramesAhead() { vDrop(); }

private:
    struct Piece {
        std::string key;
        std::vector<QString> paths;
        // The files' identity, size and time when the piece started.
        std::string files;
        std::future<T> result;
    };

    static std::string strStamps(const std::vector<QString>& paths)
    {
        std::string stamps;
        for (const QString& path : paths) {
            struct stat st { };
            const QByteArray name = path.toLocal8Bit();
            if (::stat(name.constData(), &st) != 0) {
                stamps += "-;";
                continue;
            }
            // A file written anew is a new file (written whole and renamed into place).
            stamps += std::to_string(st.st_ino) + ',' + std::to_string(st.st_size) + ','
                + std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ';';
        }
        return stamps;
    }

    std::mutex m_mutex;
    std::vector<Piece> m_pieces;
};

} // namespace standin
