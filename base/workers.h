// A fixed number of worker threads taking jobs 0..count-1 in turn: std::thread where the toolchain has it,
// Win32 threads on Windows (the mingw-w64 build's win32 thread model has no std::thread). Platform-neutral API.
#pragma once

#include <cstddef>

// Calls job(index, context) once for every index below jobCount, on up to workerCount threads, and returns
// when all are done. Jobs must not share anything mutable but what they guard themselves. Called from within a
// job, it runs every job on the calling thread.
void runOnWorkers(int workerCount, int jobCount, void (*job)(int index, void* context), void* context);

// How many jobs to cut count independent items into, each about itemWork units of work (a keyframe's vertices):
// one where the whole is too small to be worth a thread, else up to eight, taken in turn so a busy processor
// takes fewer; none for no items. Job j of n covers items count * j / n up to count * (j + 1) / n.
int workerJobs(size_t count, size_t itemWork);

#include <atomic>

// One worker at a time through what it guards (a file source, say): a flag the others wait on, yielding their
// processor, since the win32 thread model has no std::mutex either. For short holds only.
struct WorkerLock {
    std::atomic_flag held = ATOMIC_FLAG_INIT;
};
void lockWorkers(WorkerLock& lock);
void unlockWorkers(WorkerLock& lock);
