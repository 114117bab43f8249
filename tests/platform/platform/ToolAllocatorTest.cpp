// The command-line tools' allocator bound, as this test program is linked like a tool: a worker thread
// allocates from the one arena the main thread uses instead of getting one of its own.
#include <malloc.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// How many arenas malloc_info reports.
int arenaCount()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) return -1;
    malloc_info(0, out);
    std::fclose(out);
    const int count = QByteArray(text, static_cast<qsizetype>(size)).count("<heap nr=");
    std::free(text);
    return count;
}

} // namespace

TEST(ToolAllocator, WorkerThreadsShareTheMainArena)
{
    int seenByWorker = 0;
    std::thread worker([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 1000; ++i) blocks.push_back(std::malloc(64));
        seenByWorker = arenaCount();
        for (void* block : blocks) std::free(block);
    });
    worker.join();
    EXPECT_EQ(seenByWorker, 1);
}
