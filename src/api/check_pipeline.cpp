/*
 * Checks many documents on several threads and delivers their reports in the order of their
 * indices. The calling thread prepares documents and queues them as jobs; workers, each with a
 * DocumentChecker of its own, check them and put each report in a ring of slots, from which the
 * calling thread takes them in turn. One mutex guards queue and slots, and a window limits how far
 * preparation runs ahead of delivery. With one job or fewer, everything runs on the calling
 * thread.
 */
#include "api/check_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace calyra {

namespace {

// Merges the findings of the caller's text check into the report. Whether the report was checkable
// is asked before the loop, since adding an error finding could change the answer; an unchecked
// report takes no further error findings. The stable sort keeps the checker's findings ahead of
// added ones at the same place.
void add_text_findings(Report& report, std::vector<Finding> findings) {
    const bool checkable = report.checked();
    for (auto& finding : findings) {
        if (finding.kind == FindingKind::error && !checkable) continue;
        finding.file = report.file;
        report.findings.push_back(std::move(finding));
    }
    std::stable_sort(report.findings.begin(), report.findings.end(), precedes);
}

}  // namespace

// A check never lets a failure escape its thread.
Report check_prepared(DocumentChecker& checker, PreparedDocument document, const TextCheck& text_check) {
    // Copied first, because the document is moved away before a failure could need its name.
    std::string file = document.check.file;
    try {
        const std::optional<DccSourceContent> source = text_check ? document.source : std::nullopt;  // shares the text
        Report report = checker.check(std::move(document));
        if (source) add_text_findings(report, text_check(source->content()));
        return report;
    } catch (...) {
        return unchecked_document(file, "The file could not be checked.");
    }
}

namespace {

// The files between preparation and delivery: jobs waiting for a worker,
// and reports waiting for their turn, each in the slot of its index.
class InFlight {
public:
    InFlight(std::size_t window, const TextCheck& text_check) : reports_(window), text_check_(text_check) {}

    void push(std::size_t index, PreparedDocument job) {
        {
            std::lock_guard lock(mutex_);
            // Grows no longer than the window, as run_checks pushes no further ahead.
            jobs_.emplace_back(index, std::move(job));
        }
        job_ready_.notify_one();
    }

    // Works until close(): takes jobs in order and files their reports.
    void work(std::size_t worker) {
        DocumentChecker checker(worker);
        while (auto item = take()) {
            Report report = check_prepared(checker, std::move(item->second), text_check_);
            {
                std::lock_guard lock(mutex_);
                // With a window of 8, report 9 goes to slot 1. That slot is free, because job 9 is
                // pushed only after report 1 was taken.
                reports_[item->first % reports_.size()] = std::move(report);
            }
            report_ready_.notify_all();
        }
    }

    Report wait_for(std::size_t index) {
        std::unique_lock lock(mutex_);
        auto& slot = reports_[index % reports_.size()];
        report_ready_.wait(lock, [&] { return slot.has_value(); });
        Report report = std::move(*slot);
        // Emptied so that the next index sharing this slot does not find the old report.
        slot.reset();
        return report;
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        job_ready_.notify_all();
    }

private:
    std::optional<std::pair<std::size_t, PreparedDocument>> take() {
        std::unique_lock lock(mutex_);
        job_ready_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
        // Jobs still queued at close() are worked off first; only an empty queue ends a worker.
        if (jobs_.empty()) return std::nullopt;
        auto item = std::move(jobs_.front());
        jobs_.pop_front();
        return item;
    }

    std::mutex mutex_;
    std::condition_variable job_ready_;
    std::condition_variable report_ready_;
    std::deque<std::pair<std::size_t, PreparedDocument>> jobs_;
    std::vector<std::optional<Report>> reports_;
    const TextCheck& text_check_;
    bool closed_ = false;
};

// Joins the workers however the run ends (a failing delivery included).
class Workers {
public:
    Workers(std::size_t count, InFlight& in_flight) : in_flight_(in_flight) {
        for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([&in_flight, i] { in_flight.work(i); });
    }
    ~Workers() {
        // Closing must come before joining, or idle workers would wait for jobs forever.
        in_flight_.close();
        for (auto& thread : threads_) thread.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

private:
    InFlight& in_flight_;
    std::vector<std::thread> threads_;
};

}  // namespace

void run_checks(std::size_t count, std::size_t jobs, const std::function<PreparedDocument(std::size_t)>& prepare,
                const std::function<void(Report&&)>& deliver, const TextCheck& text_check) {
    if (jobs <= 1) {
        DocumentChecker checker(0);
        for (std::size_t i = 0; i < count; ++i) deliver(check_prepared(checker, prepare(i), text_check));
        return;
    }
    // Enough files ahead that no worker waits while the next report is late.
    const std::size_t window = 4 * jobs;
    // Declared before the workers so that it is destroyed after they are joined.
    InFlight in_flight(window, text_check);
    Workers workers(jobs, in_flight);
    std::size_t prepared = 0;
    for (std::size_t next = 0; next < count; ++next) {
        // With a window of 8, the first round prepares documents 0 to 7 and each later round one
        // more, until count is reached.
        for (; prepared < count && prepared < next + window; ++prepared) in_flight.push(prepared, prepare(prepared));
        deliver(in_flight.wait_for(next));
    }
}

}  // namespace calyra
