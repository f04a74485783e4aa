// The worker threads: every job runs once, and a job that asks for workers of its own runs them itself.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/workers.h"

TEST(Workers, EveryJobRunsOnceAndAJobsOwnJobsStayOnItsThread)
{
    struct Outer {
        std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(6);
        std::vector<std::thread::id> outerThread = std::vector<std::thread::id>(6);
        std::vector<std::thread::id> innerThread = std::vector<std::thread::id>(6 * 5);
    } outer;
    runOnWorkers(
        2, 6,
        [](int index, void* context) {
            Outer& o = *static_cast<Outer*>(context);
            ++o.runs[size_t(index)];
            o.outerThread[size_t(index)] = std::this_thread::get_id();
            struct Inner {
                Outer& outer;
                int index;
            } inner{o, index};
            runOnWorkers(
                2, 5,
                [](int k, void* innerContext) {
                    const Inner& i = *static_cast<const Inner*>(innerContext);
                    i.outer.innerThread[size_t(i.index * 5 + k)] = std::this_thread::get_id();
                },
                &inner);
        },
        &outer);
    for (int index = 0; index < 6; ++index) {
        EXPECT_EQ(outer.runs[size_t(index)], 1) << index;
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(outer.innerThread[size_t(index * 5 + k)], outer.outerThread[size_t(index)]) << index << k;
        }
    }
    // Outside any job, workers are threads again: two jobs that wait for each other finish only on two.
    std::atomic<int> arrived{0};
    runOnWorkers(
        2, 2,
        [](int, void* context) {
            auto& count = *static_cast<std::atomic<int>*>(context);
            ++count;
            while (count.load() < 2) {
                std::this_thread::yield();
            }
        },
        &arrived);
    EXPECT_EQ(arrived.load(), 2);
}
