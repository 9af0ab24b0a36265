#pragma once
// The workers of slow jobs (PDFs, exports, reports, imports), apart from the io threads so that
// light requests keep their latency while such jobs run. Each company may have a few jobs
// running or waiting at once; beyond that its new jobs are refused, not queued.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvex {

class WorkPool {
public:
    WorkPool(unsigned workers, unsigned per_company);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Queues the job; false (and nothing queued) when the company is at its limit.
    bool submit(const std::string& company, std::function<void()> job);
    std::size_t jobs_of(const std::string& company) const;
    void stop();  // finishes the running jobs, drops the waiting ones

private:
    struct Job {
        std::string company;
        std::function<void()> run;
    };
    void work();

    unsigned workers_;
    unsigned per_company_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::map<std::string, std::size_t> jobs_;  // running + waiting, per company
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace orvex
