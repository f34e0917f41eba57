// Memory for frame-sized buffers (image pixels, encoded files, whole file reads). On the
// virtual machines the renders run on, a page touched for the first time costs 12 to 14 us
// (the host backs it then), and a 1080p float frame is 8,000 such pages; the heap keeps freed
// blocks only below 32 MB, and even below that a run's frames in flight keep finding fresh
// pages for a while. Blocks from kFrameMemoryBytes up are mapped apart, 2 MB aligned, and
// asked for in 2 MB pages (one fault, and one backing by the host, for 512 small pages).
#pragma once

#include <cstddef>
#include <memory>

namespace standin::imaging {

// Blocks from this size up are mapped in large pages; smaller ones come from the heap.
inline constexpr std::size_t kFrameMemoryBytes = std::size_t(4) << 20;

// At least `bytes` of memory, zero-filled when `zeroed`, freed when the last owner lets go;
// null when there is none. Large pages where the system gives them, else the heap's memory.
// A large block let go is kept a while (at most 8 blocks and 256 MB, each for a second) for
// the next block of the same length, while the frame memory's ledger has room for it.
// Thread-safe.
std::shared_ptr<void> spTakeFrameMemory(std::size_t bytes, bool zeroed);

// The ledger of the frame memory setting: what each store of frames holds now, counted
// together with the freed blocks kept for reuse, which are kept only within what the stores
// leave of the setting. The stores report their own bytes; any thread.
// Steps: the frames a render step reads and makes for itself while it makes them.
enum class FrameStore { Decoded, Textures, Ahead, Steps, Count };
void vSetFrameMemoryBudget(std::size_t bytes);
std::size_t uiFrameMemoryBudget();
void vSetFrameStoreBytes(FrameStore store, std::size_t bytes);
// The stores and the kept blocks together.
std::size_t uiFrameMemoryCounted();
// The heap keeps what its blocks freed (for speed, see vKeepFreedFrameMemory) like the kept
// blocks: while that and the ledger come to more than the setting, it goes back to the
// system. Called between a run's steps; true when it trimmed.
bool bTrimHeapToFrameMemory();

} // namespace standin::imaging

namespace standin::testing {
// What the kept large blocks hold now.
std::size_t uiGetKeptFrameMemoryBytes();
std::size_t uiGetKeptFrameMemoryBlocks();
// What one store reports now.
std::size_t uiGetFrameStoreBytes(imaging::FrameStore store);
// The most the stores and the kept blocks held together since the last reset.
std::size_t uiGetMostFrameMemoryBytes();
void vResetMostFrameMemoryBytes();
} // namespace standin::testing
