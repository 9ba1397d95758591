// What the host keeps until the process ends: modules and fixed blocks that must not
// be released under a camera library that may still use them. Kept in lists, so that
// they stay reachable (the leak checker does not report them) and tests can see them.
#include <mutex>
#include <vector>

#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace plat {
namespace {

struct Kept {
    std::mutex mutex;
    std::vector<void*> blocks;
    std::vector<ModuleHandle> modules;
};

Kept& TheKept() {
    // Never destroyed: a kept block must outlive everything, static destructors included.
    static Kept* kept = new Kept;
    return *kept;
}

}  // namespace

void KeepModuleUntilExit(ModuleHandle module) {
    if (module == nullptr) return;
    Kept& k = TheKept();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.modules.push_back(module);
}

void KeepBlockUntilExit(void* block) {
    if (block == nullptr) return;
    Kept& k = TheKept();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.blocks.push_back(block);
}

namespace host {

std::vector<void*> TakeKeptBlocks() {
    Kept& k = TheKept();
    std::lock_guard<std::mutex> lock(k.mutex);
    std::vector<void*> taken;
    taken.swap(k.blocks);
    return taken;
}

std::vector<ModuleHandle> TakeKeptModules() {
    Kept& k = TheKept();
    std::lock_guard<std::mutex> lock(k.mutex);
    std::vector<ModuleHandle> taken;
    taken.swap(k.modules);
    return taken;
}

}  // namespace host
}  // namespace plat
