// Worker threads over an atomic job counter; see workers.h.
#include "base/workers.h"

#include <atomic>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>

#include <thread>
#endif

namespace {

struct JobQueue {
    std::atomic<int> next{0};
    int count = 0;
    void (*job)(int, void*) = nullptr;
    void* context = nullptr;
};

// Set while a thread takes jobs: a job that asks for workers of its own (a model's keyframes, inside a batch of
// models already on every processor) runs its jobs itself rather than start more threads than processors.
thread_local bool takingJobs = false;

void drain(JobQueue& queue)
{
    const bool outer = takingJobs;
    takingJobs = true;
    for (int index = queue.next++; index < queue.count; index = queue.next++) {
        queue.job(index, queue.context);
    }
    takingJobs = outer;
}

#ifdef _WIN32
DWORD WINAPI workerMain(LPVOID parameter)
{
    drain(*static_cast<JobQueue*>(parameter));
    return 0;
}
#endif

}  // namespace

void runOnWorkers(int workerCount, int jobCount, void (*job)(int index, void* context), void* context)
{
    if (takingJobs) {
        for (int index = 0; index < jobCount; ++index) {
            job(index, context);
        }
        return;
    }
    JobQueue queue;
    queue.count = jobCount;
    queue.job = job;
    queue.context = context;
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A page without shared memory has its one thread: the caller takes every job.
    const int extra = 0;
#else
    const int extra = (workerCount < jobCount ? workerCount : jobCount) - 1;
#endif
    // The calling thread is one of the workers; the others start here and are waited for.
#ifdef _WIN32
    std::vector<HANDLE> threads;
    for (int i = 0; i < extra; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, workerMain, &queue, 0, nullptr);
        if (thread != nullptr) {
            threads.push_back(thread);
        }
    }
    drain(queue);
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
#else
    std::vector<std::thread> threads;
    for (int i = 0; i < extra; ++i) {
        threads.emplace_back([&queue] { drain(queue); });
    }
    drain(queue);
    for (std::thread& thread : threads) {
        thread.join();
    }
#endif
}

int workerJobs(size_t count, size_t itemWork)
{
    if (count == 0) {
        return 0;
    }
    return count * itemWork < 20000 ? 1 : int(count < 8 ? count : 8);
}

void lockWorkers(WorkerLock& lock)
{
    while (lock.held.test_and_set(std::memory_order_acquire)) {
#ifdef _WIN32
        SwitchToThread();
#else
        sched_yield();
#endif
    }
}

void unlockWorkers(WorkerLock& lock)
{
    lock.held.clear(std::memory_order_release);
}
