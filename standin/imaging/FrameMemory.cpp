#include "FrameMemory.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

// Under AddressSanitizer every block comes from the heap, where the sanitizer sees it freed.
#if defined(__SANITIZE_ADDRESS__)
#define PLINTRA_FRAME_MEMORY_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLINTRA_FRAME_MEMORY_HEAP_ONLY 1
#endif
#endif

namespace standin::imaging {

namespace {

// The ledger: atomics, since stores report under their own locks and blocks are freed
// wherever their last owner lets go.
std::atomic<std::size_t> g_uiFmBudget {std::size_t(256) << 20};
std::atomic<std::size_t> g_auiFmStores[std::size_t(FrameStore::Count)] {};
std::atomic<std::size_t> g_uiFmKept {0};
std::atomic<std::size_t> g_uiFmMost {0};

std::size_t uiFmStores()
{
    std::size_t total = 0;
    for (const auto& store : g_auiFmStores)
        total += store.load();
    return total;
}

void vFmNoteMost()
{
    const std::size_t now = uiFmStores() + g_uiFmKept.load();
    std::size_t most = g_uiFmMost.load();
    while (now > most && !g_uiFmMost.compare_exchange_weak(most, now)) { }
}

constexpr std::size_t kLargePage = std::size_t(2) << 20;

std::shared_ptr<void> spFromHeap(std::size_t bytes, bool zeroed)
{
    void* block = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (!block)
        return {};
    return std::shared_ptr<void>(block, [](void* p) { std::free(p); });
}

#if defined(__linux__) && !defined(PLINTRA_FRAME_MEMORY_HEAP_ONLY)
// A mapping of whole large pages at a large page's boundary, which the kernel then fills with
// large pages on first touch; null when it cannot be had. Fresh mappings are zero.
void* pMapLargePages(std::size_t length)
{
    const std::size_t span = length + kLargePage;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    const std::uintptr_t end = start + span;
    if (end > aligned + length)
        ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    void* block = reinterpret_cast<void*>(aligned);
    // Without large pages a mapping of its own faults page by page as the heap's would, and
    // is handed back to the system every time: the heap does better then.
    if (::madvise(block, length, MADV_HUGEPAGE) != 0) {
        ::munmap(block, length);
        return nullptr;
    }
    return block;
}

// Freed blocks kept for the next block of the same length: a render frees a frame's buffers
// as it takes the next one's, and a mapping handed back and taken anew is paid again in the
// kernel's clearing of its pages. Bounded by count and bytes; blocks not taken again within a
// second go back to the system, by a thread that sleeps while none is kept.
class KeptBlocks {
public:
    void* pTake(std::size_t length)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
            if (it->length == length) {
                void* block = it->pBlock;
                m_blocks.erase(it);
                m_bytes -= length;
                g_uiFmKept = m_bytes;
                return block;
            }
        }
        return nullptr;
    }

    void vGive(void* block, std::size_t length)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (length > kMaxBytes) {
            lock.unlock();
            ::munmap(block, length);
            return;
        }
        // The oldest go first to make room.
        std::vector<Kept> out;
        while (!m_blocks.empty() && (m_blocks.size() >= kMaxCount || m_bytes + length > kMaxBytes)) {
            out.push_back(m_blocks.front());
            m_bytes -= m_blocks.front().length;
            m_blocks.erase(m_blocks.begin());
        }
        // Kept only within what the stores leave of the frame memory: a kept block is memory
        // the process holds as much as a frame in a store.
        const std::size_t stores = uiFmStores();
        const std::size_t budget = g_uiFmBudget.load();
        while (!m_blocks.empty() && stores + m_bytes + length > budget) {
            out.push_back(m_blocks.front());
            m_bytes -= m_blocks.front().length;
            m_blocks.erase(m_blocks.begin());
        }
        if (stores + m_bytes + length > budget) {
            g_uiFmKept = m_bytes;
            lock.unlock();
            ::munmap(block, length);
            for (const Kept& k : out)
                ::munmap(k.pBlock, k.length);
            return;
        }
        m_blocks.push_back({block, length, Clock::now()});
        m_bytes += length;
        g_uiFmKept = m_bytes;
        vFmNoteMost();
        if (!m_bJanitor) {
            m_bJanitor = true;
            std::thread([this] { vJanitor(); }).detach();
        }
        m_wake.notify_one();
        lock.unlock();
        for (const Kept& k : out)
            ::munmap(k.pBlock, k.length);
    }

    // Before a block is mapped afresh: kept blocks go while the stores, the kept blocks and
    // the new block would hold more than the frame memory.
    void vMakeRoom(std::size_t length)
    {
        std::vector<Kept> out;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const std::size_t stores = uiFmStores();
            const std::size_t budget = g_uiFmBudget.load();
            while (!m_blocks.empty() && stores + m_bytes + length > budget) {
                out.push_back(m_blocks.front());
                m_bytes -= m_blocks.front().length;
                m_blocks.erase(m_blocks.begin());
            }
            g_uiFmKept = m_bytes;
        }
        for (const Kept& k : out)
            ::munmap(k.pBlock, k.length);
    }

    std::size_t uiKeptBytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

    std::size_t uiKeptCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_blocks.size();
    }

    static constexpr std::size_t kMaxCount = 8;
    static constexpr std::size_t kMaxBytes = std::size_t(256) << 20;
    static constexpr std::chrono::milliseconds kIdle {1000};

private:
    using Clock = std::chrono::steady_clock;
    struct Kept {
        void* pBlock;
        std::size_t length;
        Clock::time_point given;
    };

    void vJanitor()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_blocks.empty()) {
                m_wake.wait(lock);
                continue;
            }
            m_wake.wait_until(lock, m_blocks.front().given + kIdle);
            const Clock::time_point now = Clock::now();
            std::vector<Kept> out;
            while (!m_blocks.empty() && now - m_blocks.front().given >= kIdle) {
                out.push_back(m_blocks.front());
                m_bytes -= m_blocks.front().length;
                m_blocks.erase(m_blocks.begin());
            }
            g_uiFmKept = m_bytes;
            lock.unlock();
            for (const Kept& k : out)
                ::munmap(k.pBlock, k.length);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Oldest first.
    std::vector<Kept> m_blocks;
    std::size_t m_bytes = 0;
    bool m_bJanitor = false;
};

// Never destroyed: blocks may be freed, and the thread may run, while the process exits.
KeptBlocks& keptBlocks()
{
    static KeptBlocks* const kept = new KeptBlocks;
    return *kept;
}
#endif

} // namespace

std::shared_ptr<void> spTakeFrameMemory(std::size_t bytes, bool zeroed)
{
#if defined(__linux__) && !defined(PLINTRA_FRAME_MEMORY_HEAP_ONLY)
    if (bytes >= kFrameMemoryBytes) {
        const std::size_t length = (bytes + kLargePage - 1) & ~(kLargePage - 1);
        void* block = keptBlocks().pTake(length);
        if (block && zeroed)
            std::memset(block, 0, bytes);
        if (!block) {
            keptBlocks().vMakeRoom(length);
            block = pMapLargePages(length);
        }
        if (block)
            return std::shared_ptr<void>(block, [length](void* p) { keptBlocks().vGive(p, length); });
    }
#endif
    return spFromHeap(bytes, zeroed);
}

void vSetFrameMemoryBudget(std::size_t bytes)
{
    g_uiFmBudget = bytes;
}

std::size_t uiFrameMemoryBudget()
{
    return g_uiFmBudget.load();
}

void vSetFrameStoreBytes(FrameStore store, std::size_t bytes)
{
    g_auiFmStores[std::size_t(store)] = bytes;
#if defined(__linux__) && !defined(PLINTRA_FRAME_MEMORY_HEAP_ONLY)
    // Kept blocks yield to a store that grew, whatever its frames were taken from.
    if (g_uiFmKept.load() > 0 && uiFmStores() + g_uiFmKept.load() > g_uiFmBudget.load())
        keptBlocks().vMakeRoom(0);
#endif
    vFmNoteMost();
}

std::size_t uiFrameMemoryCounted()
{
    return uiFmStores() + g_uiFmKept.load();
}

bool bTrimHeapToFrameMemory()
{
#ifdef __GLIBC__
    const struct mallinfo2 heap = mallinfo2();
    if (uiFrameMemoryCounted() + heap.fordblks <= g_uiFmBudget.load())
        return false;
    return malloc_trim(0) == 1;
#else
    return false;
#endif
}

} // namespace standin::imaging

namespace standin::testing {

std::size_t uiGetKeptFrameMemoryBytes()
{
#if defined(__linux__) && !defined(PLINTRA_FRAME_MEMORY_HEAP_ONLY)
    return imaging::keptBlocks().uiKeptBytes();
#else
    return 0;
#endif
}

std::size_t uiGetKeptFrameMemoryBlocks()
{
#if defined(__linux__) && !defined(PLINTRA_FRAME_MEMORY_HEAP_ONLY)
    return imaging::keptBlocks().uiKeptCount();
#else
    return 0;
#endif
}

std::size_t uiGetFrameStoreBytes(imaging::FrameStore store)
{
    return imaging::g_auiFmStores[std::size_t(store)].load();
}

std::size_t uiGetMostFrameMemoryBytes()
{
    return imaging::g_uiFmMost.load();
}

void vResetMostFrameMemoryBytes()
{
    imaging::g_uiFmMost = imaging::uiFrameMemoryCounted();
}

} // namespace standin::testing
