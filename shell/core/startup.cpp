/*
 * Builds the checked application context, runs a given job on a thread with a chosen stack size,
 * and derives the private runtime folder. buildAppContext reports a fault by throwing;
 * runOnContextThread catches what its job throws, carries it back to the caller and turns it into
 * a message with an exit code.
 */
#include "startup.h"

#include <pthread.h>

#include <exception>
#include <stdexcept>

namespace orvex::shell {

AppContext buildAppContext(AppConfig config, const SiteTableData& site) {
    if (config.windows.empty()) throw std::runtime_error("the configuration has no window entry");
    if (config.permissions.identifier.empty() || config.permissions.windows.empty()) {
        throw std::runtime_error("the permission set names no windows");
    }
    SiteTable table(site);
    // Checks the keys and ranges of the entries; the compressed bytes are not decoded here.
    table.verify();
    return AppContext{std::move(config), table};
}

namespace {

// Lives on the caller's stack and is used by both threads, so the caller must join before it
// returns.
struct ThreadJob {
    const std::function<void()>* build;
    std::exception_ptr error;
};

void* runJob(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    // An exception leaving a pthread start routine would end the process, so it is stored for the
    // caller instead.
    try {
        (*job->build)();
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
}

}  // namespace

std::optional<StartupFailure> runOnContextThread(const std::function<void()>& build,
                                                 std::size_t stackBytes) {
    const StartupFailure noThread{"unable to create thread with 8MiB stack",
                                  kContextFailedExitCode};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return noThread;
    ThreadJob job{&build, nullptr};
    pthread_t thread;
    // If the stack size is refused, no thread is started and there is nothing to join.
    const bool created = pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
                         pthread_create(&thread, &attr, &runJob, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!created) return noThread;
    // job.error may be read only after the join, when the thread has finished writing it.
    pthread_join(thread, nullptr);
    if (!job.error) return std::nullopt;
    std::string why;
    try {
        std::rethrow_exception(job.error);
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unknown error";
    }
    return StartupFailure{"error: the generated application context failed during creation: " + why,
                          kContextFailedExitCode};
}

std::optional<std::string> privateRuntimeFolderValue(
    const std::optional<std::string>& configuredFolder,
    const std::optional<std::filesystem::path>& executablePath) {
    if (!configuredFolder || !executablePath) return std::nullopt;
    const auto parent = executablePath->parent_path();
    // A bare file name has no parent, and joining would give a path relative to the current
    // directory.
    if (parent.empty()) return std::nullopt;
    // "/opt/app/shell" with "runtime" gives "/opt/app/runtime"; an absolute configured folder
    // replaces the parent altogether.
    return (parent / *configuredFolder).string();
}

}  // namespace orvex::shell
