/*
 * Checks single documents or whole lists of files with one set of schema copies, numbered by
 * worker. A check has two stages: preparing, one at a time under the process-wide registry mutex,
 * and checking, under a worker number that no other check holds. Single checks take one number
 * through WorkerSlot, and check_many takes them all through AllWorkers. The busy flags, their
 * mutex and the condition variable in State are what the two share. A thread gives up the registry
 * mutex before it waits for a number, since check_many locks that mutex while it holds them all.
 */
#include "calyra/checker.h"

#include <condition_variable>
#include <mutex>

#include "api/check_pipeline.h"
#include "api/registry_lock.h"
#include "api/signature_check.h"
#include "calyra/document_check.h"
#include "calyra/errors.h"
#include "calyra/schema_variants.h"

namespace calyra {

namespace {

// Also settles what checks share process-wide (see prepare_shared_state).
CheckSettings settings_of(const CheckOptions& options) {
    CheckSettings settings;
    settings.check_schema = options.mode.schema;
    settings.check_content = options.mode.content;
    settings.check_practice = options.mode.practice;
    settings.version = options.release;
    settings.release_setting = options.release_setting;
    prepare_shared_state(settings);
    return settings;
}

TextCheck text_check_of(const CheckOptions& options) {
    // A null function means no signature check; asking for one without trust anchors fails here,
    // before a document is prepared.
    if (!options.mode.signature) return nullptr;
    if (!options.trust) throw ValueError("checking signatures needs trust anchors");
    return signature_check(*options.trust, options.allow_weak);
}

}  // namespace

// Members are built in the order they are declared, so settings must stay first: the initialisers
// of schemas and busy read it.
struct Checker::State {
    explicit State(Settings settings_)
        : settings(settings_),
          schemas(settings.ignore_cache, settings.workers, settings.allow_network),
          busy(settings.workers, false) {}

    Settings settings;
    SchemaVariants schemas;  // under schema_registry_mutex()

    // Which workers' schema copies are in use.
    std::mutex workers_mutex;
    std::condition_variable worker_free;
    std::vector<bool> busy;

    // Runs `how` with the schemas under the registry mutex and releases it on return, so the
    // checking that follows holds up no other preparation.
    PreparedDocument prepare(const std::function<PreparedDocument(SchemaVariants&)>& how) {
        std::lock_guard lock(schema_registry_mutex());
        return how(schemas);
    }
};

namespace {

// A worker number held for one check: its schema copies serve no one else
// until it is given back.
class WorkerSlot {
public:
    WorkerSlot(std::mutex& mutex, std::condition_variable& free, std::vector<bool>& busy)
        : mutex_(mutex), free_(free), busy_(busy) {
        std::unique_lock lock(mutex_);
        // The wait returns with the mutex held, so the free entry it saw is still free when the
        // next lines find and mark it. With busy = {true, false, true} the index is 1.
        free_.wait(lock, [&] { return std::find(busy_.begin(), busy_.end(), false) != busy_.end(); });
        index_ = static_cast<std::size_t>(std::find(busy_.begin(), busy_.end(), false) - busy_.begin());
        busy_[index_] = true;
    }
    ~WorkerSlot() {
        {
            std::lock_guard lock(mutex_);
            busy_[index_] = false;
        }
        // Wakes all waiters because they wait for different things: a single wake could go to an
        // AllWorkers that still sees a busy worker, and a WorkerSlot that could go on would sleep
        // on.
        free_.notify_all();
    }
    // A copy would give the same number back twice, the second time perhaps while another check
    // holds it.
    WorkerSlot(const WorkerSlot&) = delete;
    WorkerSlot& operator=(const WorkerSlot&) = delete;

    std::size_t index() const { return index_; }

private:
    std::mutex& mutex_;
    std::condition_variable& free_;
    std::vector<bool>& busy_;
    std::size_t index_ = 0;
};

// Every worker at once, for a run that spreads over all of them.
class AllWorkers {
public:
    AllWorkers(std::mutex& mutex, std::condition_variable& free, std::vector<bool>& busy)
        : mutex_(mutex), free_(free), busy_(busy) {
        std::unique_lock lock(mutex_);
        // Goes on only once no single check is running; from then on each new WorkerSlot waits
        // until the destructor clears the flags.
        free_.wait(lock, [&] { return std::find(busy_.begin(), busy_.end(), true) == busy_.end(); });
        busy_.assign(busy_.size(), true);
    }
    ~AllWorkers() {
        {
            std::lock_guard lock(mutex_);
            busy_.assign(busy_.size(), false);
        }
        free_.notify_all();
    }
    AllWorkers(const AllWorkers&) = delete;
    AllWorkers& operator=(const AllWorkers&) = delete;

private:
    std::mutex& mutex_;
    std::condition_variable& free_;
    std::vector<bool>& busy_;
};

}  // namespace

Checker::Checker() : Checker(Settings{}) {}

Checker::Checker(Settings settings) {
    // With no workers busy would be empty, and a WorkerSlot would wait forever for a free entry.
    if (settings.workers == 0) throw ValueError("a checker needs at least one worker");
    state_ = std::make_unique<State>(settings);
}

Checker::~Checker() = default;

const Checker::Settings& Checker::settings() const { return state_->settings; }

Report Checker::check(const std::filesystem::path& path, const CheckOptions& options) {
    const TextCheck text_check = text_check_of(options);
    PreparedDocument prepared = state_->prepare([&](SchemaVariants& schemas) {
        return prepare_document(path.string(), settings_of(options), schemas);
    });
    WorkerSlot slot(state_->workers_mutex, state_->worker_free, state_->busy);
    // Declared after the slot and so destroyed before it: the number is given back only when its
    // checker is gone.
    DocumentChecker checker(slot.index());
    return check_prepared(checker, std::move(prepared), text_check);
}

Report Checker::check(const Document& document, const CheckOptions& options) {
    const TextCheck text_check = text_check_of(options);
    PreparedDocument prepared = state_->prepare([&](SchemaVariants& schemas) {
        return prepare_document(document.source(), document.name(), settings_of(options), schemas);
    });
    WorkerSlot slot(state_->workers_mutex, state_->worker_free, state_->busy);
    DocumentChecker checker(slot.index());
    return check_prepared(checker, std::move(prepared), text_check);
}

void Checker::check_many(const std::vector<FileToCheck>& files, const CheckOptions& options,
                         const std::function<void(Report&&)>& deliver) {
    const TextCheck text_check = text_check_of(options);
    const CheckSettings settings = settings_of(options);
    // Held until run_checks returns, so `deliver` must not call check or check_many on this same
    // Checker: it would wait for workers its own caller holds.
    AllWorkers all(state_->workers_mutex, state_->worker_free, state_->busy);
    // No more threads than files, but at least one: 4 workers give 2 jobs for 2 files, 4 for 10
    // and 1 for an empty list.
    const std::size_t jobs = std::min(state_->settings.workers, std::max<std::size_t>(files.size(), 1));
    run_checks(
        files.size(), jobs,
        [&](std::size_t i) {
            // A file that already failed skips preparation but still yields a document, so its
            // report keeps its place in the order.
            if (files[i].failure) {
                PreparedDocument unreadable;
                unreadable.check = unchecked_document(files[i].path, *files[i].failure);
                return unreadable;
            }
            return state_->prepare(
                [&](SchemaVariants& schemas) { return prepare_document(files[i].path, settings, schemas); });
        },
        deliver, text_check);
}

std::vector<std::string> Checker::releases_built() const {
    std::lock_guard lock(schema_registry_mutex());
    // The names are copied into the result while the lock is still held; the reference must not be
    // used after it.
    const std::set<std::string>& built = state_->schemas.built();
    return {built.begin(), built.end()};
}

}  // namespace calyra
