/*
 * Runs jobs on a fixed number of worker threads and caps how many each company may hold. submit
 * counts a job and queues it; a worker takes it from the front, runs it without the lock and only
 * then lowers the count, so a running job still uses its company's slot. One mutex guards the
 * queue, the counts, the thread list and the stop flag.
 */
#include "app/work_pool.hpp"

#include <algorithm>
#include <iostream>

namespace orvex {

// With 0 workers given, 8 cores make 4 threads; an unknown core count, reported as 0, makes 2.
WorkPool::WorkPool(unsigned workers, unsigned per_company)
    : workers_(workers ? workers : std::max(2u, std::thread::hardware_concurrency() / 2)),
      per_company_(std::max(1u, per_company)) {}

WorkPool::~WorkPool() { stop(); }

bool WorkPool::submit(const std::string& company, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        // A new company starts at 0 and the limit is at least 1, so its first job always fits.
        auto& n = jobs_[company];
        if (n >= per_company_) return false;
        ++n;
        queue_.push_back(Job{company, std::move(job)});
        // Threads start with the first job: a server that never exports keeps none.
        if (threads_.empty())
            for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
    return true;
}

std::size_t WorkPool::jobs_of(const std::string& company) const {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(company);
    return it == jobs_.end() ? 0 : it->second;
}

void WorkPool::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // An exception leaving a thread would end the process; a std::exception is logged instead
        // and the count below is still lowered.
        try {
            job.run();
        } catch (const std::exception& e) {
            std::cerr << "orvex-api: slow job failed: " << e.what() << "\n";
        }
        std::lock_guard lock(mutex_);
        if (auto it = jobs_.find(job.company); it != jobs_.end() && --it->second == 0)
            jobs_.erase(it);
    }
}

void WorkPool::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Dropping a waiting job drops its responder, which answers 500 to a server going down.
        queue_.clear();
        // Joining happens outside the lock because a finishing worker needs it to lower its count.
        // A second stop finds the list empty and joins nothing.
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

}  // namespace orvex
