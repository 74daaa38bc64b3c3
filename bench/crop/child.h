// Runs one measurement of the crop benchmark in a child process of its own, so that its peak
// memory is its own: on POSIX a fork that calls run_job; on Windows this program started again
// as "<program> --job <job...>", whose main hands the job to job_main.
#pragma once

#include <string>
#include <vector>

namespace trimlet::bench {

struct ChildResult {
    std::vector<double> values;  // what the job reported (seconds)
    double peak_mb = 0;          // the child's peak resident memory (working set on Windows)
    bool ok = false;
};

// Defined by the benchmark program: does the job and gives its figures; throws on failure.
std::vector<double> run_job(const std::vector<std::string>& job);

ChildResult in_child(const std::vector<std::string>& job);

// The child's side on Windows: runs the job and reports its figures and peak memory on
// standard output; the exit status. Unused on POSIX.
int job_main(const std::vector<std::string>& job);

}  // namespace trimlet::bench
