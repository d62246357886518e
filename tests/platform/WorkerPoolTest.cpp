#include "platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

using platform::WorkerPool;

// Every task runs once, whatever the pool's size, also over many short runs
// one after the other (a worker that wakes late must find its run's job
// still there and no task left in it).
TEST(WorkerPool, EveryTaskRunsOnceInEveryRun)
{
    for (int threads : {1, 2, 4}) {
        WorkerPool pool(threads);
        for (int run = 0; run < 2000; ++run) {
            const int tasks = 1 + run % 9;
            std::vector<std::atomic<int>> calls(static_cast<std::size_t>(tasks));
            pool.Run(tasks, [&](int task) { calls[static_cast<std::size_t>(task)].fetch_add(1); });
            for (int t = 0; t < tasks; ++t)
                ASSERT_EQ(calls[static_cast<std::size_t>(t)].load(), 1) << threads << " threads, run " << run;
        }
    }
}

// The work is shared: with several threads, tasks that wait for each other
// finish (a single thread would wait for ever), and they run on threads other
// than the caller's.
TEST(WorkerPool, TasksRunAtOnceOnSeveralThreads)
{
    WorkerPool pool(3);
    std::atomic<int> arrived{0};
    std::set<std::thread::id> ids;
    std::mutex idsMutex;
    pool.Run(3, [&](int) {
        arrived.fetch_add(1);
        while (arrived.load() < 3)
            std::this_thread::yield();
        std::lock_guard<std::mutex> lock(idsMutex);
        ids.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(ids.size(), 3u);
}

// The exception of the lowest-numbered task that threw reaches the caller,
// after every task ran; a run inside a task runs on its own thread and ends.
TEST(WorkerPool, ExceptionsAndRunsInsideTasks)
{
    WorkerPool pool(4);
    std::atomic<int> ran{0};
    try {
        pool.Run(40, [&](int task) {
            ran.fetch_add(1);
            if (task == 7 || task == 23)
                throw std::runtime_error("task " + std::to_string(task));
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 7");
    }
    EXPECT_EQ(ran.load(), 40);

    std::atomic<int> inner{0};
    pool.Run(4, [&](int) { pool.Run(5, [&](int) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 20);
    // The pool serves the next run as before.
    std::atomic<int> after{0};
    pool.Run(10, [&](int) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 10);
}

// RunInOrder hands each task's results to the caller in task order, on the
// caller's thread, whatever order the tasks end in.
TEST(WorkerPool, RunInOrderTakesTheTasksInOrder)
{
    for (int threads : {1, 4}) {
        WorkerPool pool(threads);
        for (int run = 0; run < 300; ++run) {
            const int tasks = 1 + run % 17;
            std::vector<int> results(static_cast<std::size_t>(tasks), -1), taken;
            const auto caller = std::this_thread::get_id();
            const bool carriedOn = pool.RunInOrder(
                tasks,
                [&](int task) {
                    // Later tasks end first now and then.
                    if ((task + run) % 5 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    results[static_cast<std::size_t>(task)] = task * task;
                },
                [&](int task) {
                    EXPECT_EQ(std::this_thread::get_id(), caller);
                    EXPECT_EQ(results[static_cast<std::size_t>(task)], task * task);
                    taken.push_back(task);
                    return true;
                });
            EXPECT_TRUE(carriedOn);
            ASSERT_EQ(taken.size(), static_cast<std::size_t>(tasks)) << threads << " threads, run " << run;
            for (int t = 0; t < tasks; ++t)
                ASSERT_EQ(taken[static_cast<std::size_t>(t)], t);
        }
    }
}

// A stop from the caller ends the run without the later tasks' results; a
// task that throws ends it at that task; an exception of the caller's own
// reaches it after the tasks at work ended.
TEST(WorkerPool, RunInOrderStopsAndThrows)
{
    for (int threads : {1, 4}) {
        WorkerPool pool(threads);
        std::vector<int> taken;
        std::atomic<int> worked{0};
        EXPECT_FALSE(pool.RunInOrder(
            200,
            [&](int task) {
                // The later tasks take long enough (a tenth of a second for
                // all of them) for the stop to come before they could all run.
                if (task > 2)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                worked.fetch_add(1);
            },
            [&](int task) {
                taken.push_back(task);
                return task < 2;
            }));
        EXPECT_EQ(taken, (std::vector<int>{0, 1, 2}));
        EXPECT_LT(worked.load(), 200);

        taken.clear();
        try {
            pool.RunInOrder(
                50,
                [&](int task) {
                    if (task == 5 || task == 9)
                        throw std::runtime_error("task " + std::to_string(task));
                },
                [&](int task) {
                    taken.push_back(task);
                    return true;
                });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "task 5");
        }
        EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4}));

        EXPECT_THROW(pool.RunInOrder(
                         30, [&](int) {},
                         [&](int task) -> bool {
                             if (task == 3)
                                 throw std::logic_error("done");
                             return true;
                         }),
                     std::logic_error);
    }
}
