#pragma once
// Threads kept for the life of the program that share short pieces of work
// with the thread that asks for it. Starting threads for each piece costs
// more than the pieces the readers hand out (a catalogue extraction takes
// about a millisecond), so the threads wait between runs instead.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class WorkerPool {
public:
    // threads: the threads a run uses at most, the caller's included (1: the
    // caller alone, no thread is started).
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The program's pool: as many threads as the processors the program may
    // run on, at most 8.
    static WorkerPool& Shared();

    int Threads() const { return m_threads; }

    // Calls work(task) once for every task from 0 to tasks - 1, spread over
    // the calling thread and the pool's threads, and returns when every call
    // has returned. Tasks are taken in order but run at once, so work must
    // only touch what is its task's own. When tasks threw, the exception of
    // the lowest-numbered one is thrown here (the other tasks still ran). A
    // run asked for while another is going on (from a task, or from another
    // thread) runs its tasks on the calling thread alone.
    void Run(int tasks, const std::function<void(int task)>& work);

    // Calls work(task) for every task from 0 to tasks - 1 on the pool's
    // threads and, on the calling thread, done(task) for each task in order
    // as soon as its work has returned: the caller takes each task's results
    // while later tasks are still at work (it works on tasks too while it
    // waits, so work must never wait for a done). When done returns false no task
    // is started any more and no done is called; the run returns false once
    // the tasks at work have ended. When a task's work threw, its done and
    // those after it are not called, and the exception is thrown here (the
    // lowest-numbered task's, then one thrown by done). Run alone on the
    // calling thread, task after task, where Run would be.
    bool RunInOrder(int tasks, const std::function<void(int task)>& work, const std::function<bool(int task)>& done);

private:
    struct Job;
    void Serve(unsigned seen);
    void RunTask(Job& job, int task);
    void RunTasks(Job& job);
    // Hands job to workers, started up to that number; false when no
    // worker can be had.
    bool Start(const std::shared_ptr<Job>& job, int workers);
    // Waits for every task of job to end.
    void Finish(Job& job);

    int m_threads;
    std::vector<std::thread> m_workers; // started by the first run that needs them
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::shared_ptr<Job> m_job;   // the run going on, null between runs
    unsigned m_generation = 0;    // counts the runs handed to the workers
    bool m_stop = false;
    std::mutex m_running;         // held by the thread whose run the workers share
};

} // namespace platform
