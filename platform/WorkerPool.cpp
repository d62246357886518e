#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sched.h>
#include <system_error>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace platform {

struct WorkerPool::Job {
    Job(int count, const std::function<void(int)>& fn)
        : tasks(count), work(&fn), left(count), finished(new std::atomic<bool>[static_cast<std::size_t>(count)]),
          errors(static_cast<std::size_t>(count))
    {
        for (int t = 0; t < count; ++t)
            finished[t].store(false, std::memory_order_relaxed);
    }
    const int tasks;
    const std::function<void(int)>* work;
    std::atomic<int> next{0};
    std::atomic<int> left; // tasks not finished yet
    std::atomic<bool> stopped{false}; // no task is started any more
    std::unique_ptr<std::atomic<bool>[]> finished; // per task, for the caller that takes them in order
    std::vector<std::exception_ptr> errors;
};

WorkerPool::WorkerPool(int threads) : m_threads(std::max(threads, 1)) {}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

namespace {

// The processors this process may run on (a container or taskset may allow
// fewer than the machine has).
int UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

// Waits until flag is set. A task under way on a worker ends within tens of
// microseconds as a rule, and waking a thread that went to sleep costs as
// much (more on a virtual machine): the flag is watched for a while first.
void WaitFor(const std::atomic<bool>& flag)
{
    constexpr auto kWatch = std::chrono::microseconds(100);
    const auto until = std::chrono::steady_clock::now() + kWatch;
    for (int spin = 1;; ++spin) {
        if (flag.load(std::memory_order_acquire))
            return;
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
        if (spin % 64 == 0 && std::chrono::steady_clock::now() >= until)
            break;
    }
    flag.wait(false, std::memory_order_acquire);
}

} // namespace

WorkerPool& WorkerPool::Shared()
{
    static WorkerPool pool(std::clamp(UsableProcessors(), 1, 8));
    return pool;
}

void WorkerPool::RunTask(Job& job, int task)
{
    if (!job.stopped.load(std::memory_order_relaxed)) {
        try {
            (*job.work)(task);
        } catch (...) {
            job.errors[static_cast<std::size_t>(task)] = std::current_exception();
        }
    }
    job.finished[task].store(true, std::memory_order_release);
    job.finished[task].notify_one();
    if (job.left.fetch_sub(1) == 1) {
        // The caller checks the count under the lock: no wake-up is lost.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done.notify_all();
    }
}

void WorkerPool::RunTasks(Job& job)
{
    for (int task = job.next.fetch_add(1); task < job.tasks; task = job.next.fetch_add(1))
        RunTask(job, task);
}

void WorkerPool::Serve(unsigned seen)
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            job = m_job; // null when the run ended before this thread woke
        }
        if (job)
            RunTasks(*job);
    }
}

bool WorkerPool::Start(const std::shared_ptr<Job>& job, int workers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A thread the system refuses only leaves more tasks to the others.
    try {
        while (static_cast<int>(m_workers.size()) < workers)
            m_workers.emplace_back([this, seen = m_generation] { Serve(seen); });
    } catch (const std::system_error&) {
    }
    if (m_workers.empty())
        return false;
    m_job = job;
    ++m_generation;
    return true;
}

void WorkerPool::Finish(Job& job)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return job.left.load() == 0; });
    m_job.reset();
}

void WorkerPool::Run(int tasks, const std::function<void(int task)>& work)
{
    if (tasks <= 0)
        return;
    // A worker that wakes late may still hold the job when this run has
    // returned: it finds no task left in it, but the job must outlive it.
    const auto job = std::make_shared<Job>(tasks, work);
    std::unique_lock<std::mutex> running(m_running, std::try_to_lock);
    if (m_threads > 1 && tasks > 1 && running.owns_lock() && Start(job, m_threads - 1)) {
        m_wake.notify_all();
        RunTasks(*job);
        Finish(*job);
    } else {
        RunTasks(*job);
    }
    for (const std::exception_ptr& error : job->errors)
        if (error)
            std::rethrow_exception(error);
}

bool WorkerPool::RunInOrder(int tasks, const std::function<void(int task)>& work,
                            const std::function<bool(int task)>& done)
{
    if (tasks <= 0)
        return true;
    const auto job = std::make_shared<Job>(tasks, work);
    std::unique_lock<std::mutex> running(m_running, std::try_to_lock);
    bool carriedOn = true;
    std::exception_ptr doneError;
    const bool shared = m_threads > 1 && tasks > 1 && running.owns_lock() && Start(job, m_threads - 1);
    if (shared)
        m_wake.notify_all();
    for (int task = 0; task < tasks; ++task) {
        // While the task is not done, the caller takes tasks of its own: it
        // is awake already, the workers have yet to wake (and alone, it takes
        // them all in order).
        while (!job->finished[task].load(std::memory_order_acquire)) {
            const int own = job->next.fetch_add(1);
            if (own >= tasks) {
                WaitFor(job->finished[task]);
                break;
            }
            RunTask(*job, own);
        }
        if (job->errors[static_cast<std::size_t>(task)])
            break;
        try {
            carriedOn = done(task);
        } catch (...) {
            doneError = std::current_exception();
        }
        if (!carriedOn || doneError)
            break;
    }
    // The tasks not taken yet are skipped; those at work end first, since
    // they use what the caller holds.
    job->stopped.store(true);
    RunTasks(*job);
    if (shared)
        Finish(*job);
    for (const std::exception_ptr& error : job->errors)
        if (error)
            std::rethrow_exception(error);
    if (doneError)
        std::rethrow_exception(doneError);
    return carriedOn;
}

} // namespace platform
