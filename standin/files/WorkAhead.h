// A run's next frames worked on while this one is written, on the other cores, as deep as
// the caller asks and the frame memory allows. Each piece of work is started with what it needs copied out of the project,
// under a key over everything it is made from, and remembers the files it reads as they were
// (identity, size, time); a step takes the piece of its own key when none of those files
// changed since, and otherwise does the work itself. The work reads files only, never the
// project, so it may outlive a project's close.
#pragma once

#include "imaging/FrameMemory.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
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
// A run's end: the pieces of every kind made and never taken are forgotten and their room
// goes back (those under way are waited for); the next run starts its own.
void vDropAllWorkAhead();
// The files' identity, size and time now; a missing file has its own mark. A file written
// anew is a new file (written whole and renamed into place).
std::string strWorkAheadStamps(const std::vector<QString>& files);
// Throws std::system_error where a thread for work ahead cannot start (tests make it so).
void vCheckAheadThreadStart();

// The frame memory a piece of work ahead holds, counted against the renders' share of the
// frame memory (the decoded frames' share, which yields what the pieces hold): the frames it
// reads at their depth, at their size in memory, from the read until the piece is done, then
// what it made until the step takes it. A piece is started only with room held for as much
// as the largest piece or step of its run counted so far (RenderedFrames.cpp): the last one
// alone undercounts where frames differ (a run's last frame has no neighbour after it, and
// a run that turns there reads three again); one that reads more counts what it reads, and
// once past its room reads on, while the pieces hold more than the share, only as the oldest
// piece under way (the others wait for room or their turn).
struct AheadHold;
// Counts a frame read at its depth to the piece (or step) this thread is making; nothing on
// other threads. A piece past its room may wait here before it reads more (see above).
void vCountAheadRead(std::size_t bytes);
// Holds room for a piece of that size; none when the share has no room for it and for a
// step's own frame of that size besides.
std::shared_ptr<AheadHold> pHoldAhead(std::size_t bytes);
// A hold to measure a step's own frame, which needs no room (the step makes it whatever the
// pieces hold); what it counts is among the steps' while it lives.
std::shared_ptr<AheadHold> pMeasureOnly();
// The piece is made and keeps resultBytes; what it counted at most (its reads and result).
std::size_t uiAheadDone(AheadHold& hold, std::size_t resultBytes);
// The piece was taken or dropped: its room goes back.
void vReleaseAhead(AheadHold& hold);
// What the pieces under way or made and not taken hold now, counted as above, and the frames
// the steps read and make for themselves while they make them.
std::size_t uiAheadHeld();
// Counts this thread's reads to the hold while it lives.
class AheadCounting {
public:
    explicit AheadCounting(std::shared_ptr<AheadHold> hold);
    ~AheadCounting();
    AheadCounting(const AheadCounting&) = delete;
    AheadCounting& operator=(const AheadCounting&) = delete;

private:
    std::shared_ptr<AheadHold> m_pPrevious;
};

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

    // held: the frame memory a made piece keeps (its images and frames at their size).
    explicit WorkAhead(std::function<std::size_t(const T&)> held)
        : m_held(std::move(held))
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
        // Declared first, so that the room goes back once the result is out of the future.
        Ticket taken;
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
            taken = std::move(it->ticket);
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
        return ahead ? std::move(*ahead) : tMake(make);
    }

    // A run step's own piece of the key: taken when made ahead and still good (taken says so),
    // else made now by make(). The next pieces start before a piece made now when a size is
    // counted (from the step at the current frame that began the run), and again after it,
    // sized by it.
    T tTakeStartingNext(const std::string& key, std::vector<Piece> next, const std::function<T()>& make, bool& taken)
    {
        std::optional<T> made = optTake(key);
        taken = made.has_value();
        if (!made) {
            vStart(std::string(), next, true);
            made.emplace(tMake(make));
        }
        vStart(std::string(), std::move(next), true);
        return std::move(*made);
    }

    // A step's own piece, made now on this thread; what it holds sizes the pieces after it.
    T tMake(const std::function<T()>& make)
    {
        std::shared_ptr<AheadHold> hold = pMeasureOnly();
        std::optional<T> made;
        {
            AheadCounting counting(hold);
            made.emplace(make());
        }
        const std::size_t counted = uiAheadDone(*hold, m_held(*made));
        vNoteSize(counted);
        m_uiOwn = counted;
        return std::move(*made);
    }

    // Starts the pieces not under way yet, in order, after dropping those no longer wanted
    // (a run turned or its inputs changed) but the one of the kept key, which the caller
    // takes next. ownFirst: the step made its own frame (if any) before this start, so what
    // that frame counted (tMake) sizes the pieces even when the run is new, and a start of
    // none after it (a step at the current frame, where a run begins) leaves that size to the
    // next start, whatever it asks for; otherwise a frame made since the last start belongs to
    // the step before.
    void vStart(const std::string& kept, std::vector<Piece> pieces, bool ownFirst = false)
    {
        // What the steps before freed on the heap counts against the frame memory too.
        imaging::bTrimHeapToFrameMemory();
        std::vector<Running> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A run goes on when this step or its pieces were among the pieces the step before
            // asked for; otherwise a new one starts (turned, or its inputs changed), and what
            // the pieces of the one before counted says nothing of its own.
            const auto asked = [&](const std::string& key) {
                return !key.empty() && std::find(m_vecAsked.begin(), m_vecAsked.end(), key) != m_vecAsked.end();
            };
            if (!m_bBegun && !asked(kept)
                && std::none_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return asked(p.key); }))
                m_uiLargest = ownFirst ? m_uiOwn.load() : 0;
            m_bBegun = ownFirst && pieces.empty() && m_uiOwn > 0;
            m_uiOwn = 0;
            m_vecAsked.clear();
            if (!kept.empty())
                m_vecAsked.push_back(kept);
            for (const Piece& piece : pieces)
                m_vecAsked.push_back(piece.key);
            for (auto it = m_pieces.begin(); it != m_pieces.end();) {
                const bool wanted = it->key == kept
                    || std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.key == it->key; });
                if (wanted) {
                    ++it;
                } else {
                    dropped.push_back(std::move(*it));
                    it = m_pieces.erase(it);
                }
            }
            // Pieces start in order while the frame memory has room for one more as large as
            // the largest one of the run counted; none before a first one was counted.
            const std::size_t size = m_uiLargest.load();
            if (bWorkAheadAllowed() && size > 0) {
                for (Piece& piece : pieces) {
                    if (std::any_of(
                            m_pieces.begin(), m_pieces.end(), [&](const Running& r) { return r.key == piece.key; }))
                        continue;
                    std::shared_ptr<AheadHold> hold = pHoldAhead(size);
                    if (!hold)
                        break;
                    Running running;
                    running.ticket.hold = hold;
                    running.key = std::move(piece.key);
                    running.stamps = strWorkAheadStamps(piece.files);
                    running.files = std::move(piece.files);
                    vNoteWorkAheadStarted();
                    // Without a thread for it the piece is not made ahead (its room goes back
                    // with its ticket), nor those after it: each step makes its own frame.
                    try {
                        vCheckAheadThreadStart();
                        running.result = std::async(std::launch::async, [this, hold, work = std::move(piece.work)] {
                            std::size_t result = 0;
                            struct Done {
                                WorkAhead* owner;
                                AheadHold& hold;
                                std::size_t& result;
                                ~Done() { owner->vNoteSize(uiAheadDone(hold, result)); }
                            } done {this, *hold, result};
                            AheadCounting counting(hold);
                            T made = work();
                            result = m_held(made);
                            return made;
                        });
                    } catch (const std::system_error&) {
                        break;
                    }
                    m_pieces.push_back(std::move(running));
                }
            }
        }
        // Dropped work finishes outside the lock (a future of std::async waits for it), and
        // gives its room back.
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
    // A piece's room, given back when the ticket goes.
    struct Ticket {
        std::shared_ptr<AheadHold> hold;
        Ticket() = default;
        Ticket(Ticket&& other) noexcept
            : hold(std::move(other.hold))
        {
        }
        Ticket& operator=(Ticket&& other) noexcept
        {
            vGive();
            hold = std::move(other.hold);
            return *this;
        }
        ~Ticket() { vGive(); }
        void vGive()
        {
            if (hold)
                vReleaseAhead(*hold);
            hold.reset();
        }
    };
    struct Running {
        // First, so that it goes after the future has waited for the work.
        Ticket ticket;
        std::string key;
        std::vector<QString> files;
        std::string stamps;
        std::future<T> result;
    };

    void vNoteSize(std::size_t bytes)
    {
        std::size_t largest = m_uiLargest.load();
        while (bytes > largest && !m_uiLargest.compare_exchange_weak(largest, bytes)) {
        }
    }

    std::function<std::size_t(const T&)> m_held;
    std::atomic<std::size_t> m_uiLargest {0};
    // What the step's own frame made since the last start counted (tMake), else 0.
    std::atomic<std::size_t> m_uiOwn {0};
    // The last start was a run's first step (ownFirst, its own frame counted, nothing ahead).
    bool m_bBegun = false;
    std::mutex m_mutex;
    // The keys the last step asked for: its own and its pieces'.
    std::vector<std::string> m_vecAsked;
    std::vector<Running> m_pieces;
};

} // namespace standin
