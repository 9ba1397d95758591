// Fixed zeroed memory on the host: calloc of exactly the size asked for, so that the
// address sanitizer sees any access past a block, plus injectable failures and a count
// of live blocks for the tests.
#include <cstdlib>
#include <mutex>

#include "platform/host/host_internal.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace plat {
namespace {

std::mutex g_memoryMutex;
int g_succeedBeforeFailing = 0;
int g_failuresLeft = 0;
long g_liveBlocks = 0;

}  // namespace

void* AllocFixedZeroed(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    if (g_failuresLeft > 0) {
        if (g_succeedBeforeFailing > 0) {
            --g_succeedBeforeFailing;
        } else {
            --g_failuresLeft;
            return nullptr;
        }
    }
    void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (block != nullptr) ++g_liveBlocks;
    return block;
}

void FreeFixed(void* block) {
    if (block == nullptr) return;
    std::free(block);
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    --g_liveBlocks;
}

namespace host {

void FailAllocations(int skip, int count) {
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    g_succeedBeforeFailing = skip > 0 ? skip : 0;
    g_failuresLeft = count > 0 ? count : 0;
}

void ResetAllocationFailures() { FailAllocations(0, 0); }

long LiveAllocationCount() {
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    return g_liveBlocks;
}

namespace detail {
void ResetMemory() { ResetAllocationFailures(); }
}  // namespace detail

}  // namespace host
}  // namespace plat
