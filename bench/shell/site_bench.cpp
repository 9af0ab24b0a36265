// Every file of the built site served through the shell's table (resolve, lookup, decode,
// content type, subtitle fix-up), against decoding the same Brotli bytes into a buffer of the
// same size. Prints both, then the ratio (goal <= 1.3).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "site_server.h"
#include "site_table.h"

const orvex::shell::SiteTableData& orvexEmbeddedSite();

namespace {

using namespace orvex::shell;

const SiteTable& site() {
    static const SiteTable table(orvexEmbeddedSite());
    return table;
}

// Request paths as the web view asks for them: route folders end in "/" and carry no
// "index.html", so they take the resolution's longer way.
std::vector<std::string> requestPaths() {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < site().size(); ++i) {
        std::string path(site().at(i).path());
        const std::string index = "/index.html";
        if (path.size() > index.size() && path.ends_with(index)) {
            path.resize(path.size() - index.size() + 1);
        }
        paths.push_back(path);
    }
    return paths;
}

void BM_ServeThroughTable(benchmark::State& state) {
    const auto paths = requestPaths();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& path : paths) {
            auto answer = serveSitePath(site(), path);
            if (!answer) {
                state.SkipWithError("a packed file was not served");
                return;
            }
            bytes += answer->body.size();
            benchmark::DoNotOptimize(answer->contentType.data());
            benchmark::DoNotOptimize(answer->body.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_DecodeOnly(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < site().size(); ++i) {
            const SiteFile file = site().at(i);
            std::string out(file.size(), '\0');
            if (!brotliDecodeInto(file.compressed(), out.data(), out.size())) {
                state.SkipWithError("damaged entry");
                return;
            }
            bytes += out.size();
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Repetitions, and the best of each, keep a busy machine's noise out of the ratio.
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5);
BENCHMARK(BM_ServeThroughTable)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}  // plain text: the figures go into logs
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration) {
                continue;
            }
            const std::string family = run.run_name.function_name;
            const double t = run.GetAdjustedRealTime();
            auto [it, fresh] = best_.emplace(family, t);
            if (!fresh && t < it->second) it->second = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> best_;  // best time per iteration of each benchmark
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("site: %zu files\n", site().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto served = reporter.best_.find("BM_ServeThroughTable");
    const auto decoded = reporter.best_.find("BM_DecodeOnly");
    if (served == reporter.best_.end() || decoded == reporter.best_.end() || decoded->second <= 0) {
        std::fprintf(stderr, "shell_site: a run failed\n");
        return 1;
    }
    const double ratio = served->second / decoded->second;
    std::printf("best per pass: serve %.3f ms, decode alone %.3f ms\n", served->second,
                decoded->second);
    std::printf("ratio serve/decode: %.3f (goal <= 1.3)\n", ratio);
    return 0;
}
