// Fixed zeroed memory on the host: calloc of exactly the size asked for, so that the
// address sanitizer sees any access past a block, plus injectable failures and a count
// of live blocks for the tests.
#include <cstdlib>
#include <mutex>

#include "platform/host/host_state.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace plat {
namespace {

struct MemoryState {
    std::mutex mutex;
    int succeedBeforeFailing = 0;
    int failuresLeft = 0;
    long liveBlocks = 0;
};

MemoryState& TheMemory() {
    static MemoryState state;
    return state;
}

}  // namespace

void* AllocFixedZeroed(std::size_t bytes) {
    MemoryState& m = TheMemory();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.failuresLeft > 0) {
        if (m.succeedBeforeFailing > 0) {
            --m.succeedBeforeFailing;
        } else {
            --m.failuresLeft;
            return nullptr;
        }
    }
    void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (block != nullptr) ++m.liveBlocks;
    return block;
}

void FreeFixed(void* block) {
    if (block == nullptr) return;
    std::free(block);
    MemoryState& m = TheMemory();
    std::lock_guard<std::mutex> lock(m.mutex);
    --m.liveBlocks;
}

namespace host {

void FailAllocations(int skip, int count) {
    MemoryState& m = TheMemory();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.succeedBeforeFailing = skip > 0 ? skip : 0;
    m.failuresLeft = count > 0 ? count : 0;
}

void ResetAllocationFailures() { FailAllocations(0, 0); }

long LiveAllocationCount() {
    MemoryState& m = TheMemory();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.liveBlocks;
}

namespace detail {
void ResetMemory() { ResetAllocationFailures(); }
}  // namespace detail

}  // namespace host
}  // namespace plat
