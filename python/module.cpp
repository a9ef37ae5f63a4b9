// The Python module calyra._calyra: the public C++ API as Python sees it.
// Every call converts its arguments while holding the GIL, then lets go of
// it while C++ works, so that Python threads check in parallel.

#include <pybind11/functional.h>
#include <pybind11/operators.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "calyra/calyra.h"

namespace py = pybind11;

namespace {

// A certificate as Python gives it: a path or its bytes.
using Source = std::variant<std::filesystem::path, std::string>;

// The result holds only C++ data, so callers can use it after letting go of the GIL; this function
// itself needs the GIL.
Source source_of(const py::handle& source) {
    if (py::isinstance<py::bytes>(source) || py::isinstance<py::bytearray>(source) ||
        py::isinstance<py::memoryview>(source))
        return std::string(py::bytes(py::reinterpret_borrow<py::object>(source)));
    // A str is taken as the name of a file, never as the certificate's text. Path objects go
    // through os.fspath, so any class with __fspath__ works.
    if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__"))
        return std::filesystem::path(py::str(py::module_::import("os").attr("fspath")(source)).cast<std::string>());
    throw py::type_error("a certificate is a path (str or os.PathLike) or bytes");
}

// Touches no Python object, so the bindings call it with the GIL released. Bytes that cannot be
// read throw here; check_source turns that into a finding instead.
calyra::Document document_of(const Source& source) {
    if (const auto* path = std::get_if<std::filesystem::path>(&source)) return calyra::Document::open(*path);
    return calyra::Document::from_bytes(std::get<std::string>(source));
}

// Turns an unknown word into a ValueError that quotes it. Joined words add up: "schema+content"
// switches both checks on, while "schema+" is refused because the empty word after the plus names
// no check.
calyra::CheckMode mode_of(const std::string& word) {
    const auto mode = calyra::check_mode_named(word);
    if (!mode)
        throw calyra::ValueError("mode must be schema, content, full, practice, all, or checks joined by '+', not '" +
                                 word + "'");
    return *mode;
}

// Trust stores by path, loaded once: loading reads every file of a folder.
const calyra::TrustStore* trust_of(const std::optional<std::string>& path) {
    if (!path) return nullptr;
    // One lock covers both the search and the loading, so two threads asking for the same new path
    // load it once. Callers come here without the GIL, so a thread waiting for the lock does not
    // stop other Python threads.
    static std::mutex mutex;
    static std::map<std::string, calyra::TrustStore> loaded;
    std::lock_guard lock(mutex);
    auto found = loaded.find(*path);
    // When loading throws, nothing is inserted and the next call with that path tries again. A
    // store once loaded stays for the life of the process, so later changes to the file or folder
    // are not seen.
    if (found == loaded.end()) found = loaded.emplace(*path, calyra::TrustStore::load(*path)).first;
    // The pointer outlives the lock: a std::map never moves its elements on insertion, and nothing
    // is ever erased from this one. A container that relocates its elements would leave earlier
    // callers with dangling pointers.
    return &found->second;
}

// Gathers the keyword arguments that check and check_many share. It can throw for a bad mode or an
// unreadable trust path, and the mode is judged first. An absent release becomes the empty string.
calyra::CheckOptions options_of(const std::string& mode, const std::optional<std::string>& release,
                                const std::optional<std::string>& trust, bool allow_weak) {
    calyra::CheckOptions options;
    options.mode = mode_of(mode);
    options.release = release.value_or("");
    options.trust = trust_of(trust);
    // Giving trust anchors asks for the signature check even when the mode does not name it: mode
    // "schema" with a trust path checks schema and signatures. Without a path the mode alone
    // decides, and "all" does not include signatures.
    options.mode.signature = options.mode.signature || options.trust;
    options.allow_weak = allow_weak;
    options.release_setting = "release=";
    return options;
}

// A path is handed to the checker as it is; bytes are decoded here first. Either way the caller
// gets a Report.
calyra::Report check_source(calyra::Checker& checker, const Source& source, const calyra::CheckOptions& options) {
    if (const auto* path = std::get_if<std::filesystem::path>(&source)) return checker.check(*path, options);
    std::optional<calyra::Document> document;
    try {
        document = calyra::Document::from_bytes(std::get<std::string>(source));
    } catch (const calyra::ValueError& failure) {  // not text in an encoding it names
        // Bytes that cannot be decoded give a report with a single error finding rather than a
        // Python exception, so a caller reads the failure where it reads the other findings. No
        // file is named, since bytes have none.
        calyra::Report report;
        report.findings.push_back(calyra::error_finding(failure.what()));
        return report;
    }
    return checker.check(*document, options);
}

// The reports of Checker.check_many, handed from the run's thread to the
// Python iterator through a short queue: a slow reader holds the run back
// instead of letting reports pile up, and an abandoned iterator ends it.
class ReportStream {
public:
    // The thread starts in the body, once every member it uses has been constructed. It keeps a
    // reference to the checker, which must therefore outlive the stream; the binding of check_many
    // sees to that with keep_alive.
    ReportStream(calyra::Checker& checker, std::vector<calyra::FileToCheck> files, calyra::CheckOptions options,
                 std::size_t window)
        : window_(window), files_(std::move(files)), options_(options) {
        run_ = std::thread([this, &checker] { run(checker); });
    }
    ~ReportStream() {
        {
            // The flag is set under the mutex so that the run cannot test it, miss the
            // notification and then sleep for good.
            std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        changed_.notify_all();
        // The thread uses this object's members, so they may not go away before it has ended. A
        // thread still joinable when destroyed would also terminate the process.
        run_.join();
    }

    // The next report; absent at the end. Waits without the GIL.
    std::optional<calyra::Report> next() {
        std::unique_lock lock(mutex_);
        // Wakes for a report or for the end of the run, whichever comes first.
        changed_.wait(lock, [&] { return !ready_.empty() || done_; });
        // Reports still queued are handed out before the end or a failure is told, so nothing
        // finished before a failure is lost.
        if (ready_.empty()) {
            // The exchange clears the failure, so it is raised once; a further call finds the
            // queue empty and reports a plain end.
            if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
            return std::nullopt;
        }
        calyra::Report report = std::move(ready_.front());
        ready_.pop_front();
        // The removed report made room in the queue, which the run may be waiting for.
        changed_.notify_all();
        return report;
    }

private:
    // Thrown out of the delivery callback to break off check_many when the reader has gone. It has
    // its own type so that run can tell it from a real failure and drop it.
    struct Abandoned {};

    // The body of the run's thread. No exception may leave it, as that would terminate the
    // process, so a failure is stored for next() to rethrow on the reader's thread.
    void run(calyra::Checker& checker) {
        try {
            checker.check_many(files_, options_, [this](calyra::Report&& report) {
                std::unique_lock lock(mutex_);
                // Holds the run back while the queue is full. With a window of 8, the ninth unread
                // report waits here until next() takes one or the stream is abandoned.
                changed_.wait(lock, [&] { return ready_.size() < window_ || abandoned_; });
                if (abandoned_) throw Abandoned{};
                ready_.push_back(std::move(report));
                changed_.notify_all();
            });
        } catch (const Abandoned&) {
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
        // Reached after success, failure and abandonment alike. The failure is stored before done_
        // is set, so a reader that sees the end also sees its cause. The handler's own lock is
        // already released here.
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }

    std::size_t window_;
    std::vector<calyra::FileToCheck> files_;
    calyra::CheckOptions options_;
    std::mutex mutex_;
    // Serves both directions, room in the queue and a report or the end, which is why every change
    // notifies all waiters.
    std::condition_variable changed_;
    std::deque<calyra::Report> ready_;
    // Set by the run when it fails, emptied by next(); like the queue and the two flags, guarded
    // by mutex_.
    std::exception_ptr failure_;
    bool done_ = false;
    bool abandoned_ = false;
    std::thread run_;
};

// Gives, for example, "<Finding schema error 12:5 reason>"; a finding without a place shows 0:0.
std::string repr_of(const calyra::Finding& finding) {
    return "<Finding " + std::string(calyra::kind_name(finding.kind)) + " " +
           std::string(calyra::severity_name(finding.severity)) + " " + std::to_string(finding.line) + ":" +
           std::to_string(finding.column) + " " + finding.reason + ">";
}

// Raises the calyra exception of the failure's kind, which is also the
// built-in one of that kind.
void translate(std::exception_ptr failure) {
    // Looked up when a failure is translated, not when this module loads, so calyra._errors need
    // not be imported before it.
    const py::module_ errors = py::module_::import("calyra._errors");
    const auto raise = [&](const char* name, const std::exception& e) { PyErr_SetString(errors.attr(name).ptr(), e.what()); };
    try {
        // The first handler that matches wins, so more specific types must stand before their
        // bases, with Error last. An exception that matches none leaves this function, and
        // pybind11 passes it on to its other translators.
        std::rethrow_exception(failure);
    } catch (const calyra::DccSchemaError& e) {
        raise("DccSchemaError", e);
    } catch (const calyra::ValueError& e) {
        raise("ValueError", e);
    } catch (const calyra::NotFoundError& e) {
        raise("NotFoundError", e);
    } catch (const calyra::RuntimeError& e) {
        raise("RuntimeError", e);
    } catch (const calyra::TypeError& e) {
        raise("TypeError", e);
    } catch (const calyra::NotImplementedError& e) {
        raise("NotImplementedError", e);
    } catch (const calyra::Error& e) {
        raise("Error", e);
    }
}

}  // namespace

PYBIND11_MODULE(_calyra, m) {
    m.doc() = "The C++ side of the calyra module; use the calyra package.";
    m.attr("__version__") = std::string(calyra::library_version());
    py::register_exception_translator(translate);

    // Kind and severity reach Python as words, so no enum types are bound. There is no
    // constructor: findings come only from checks, and their fields are read-only.
    py::class_<calyra::Finding>(m, "Finding", "One finding of a check.")
        .def_property_readonly("kind", [](const calyra::Finding& f) { return std::string(calyra::kind_name(f.kind)); },
                               "schema, content, practice, signature or error (the file could not be checked)")
        .def_property_readonly("severity",
                               [](const calyra::Finding& f) { return std::string(calyra::severity_name(f.severity)); },
                               "error, warning or note")
        .def_readonly("rule", &calyra::Finding::rule, "the kind, or a good-practice rule's id (DCC-DATES)")
        .def_readonly("line", &calyra::Finding::line, "1-based line of the element's start tag; 0 for none")
        .def_readonly("column", &calyra::Finding::column, "1-based column; 0 for none")
        .def_readonly("path", &calyra::Finding::path, "element path /dcc:a/dcc:b[2]; empty for none")
        .def_readonly("reason", &calyra::Finding::reason, "what is wrong")
        .def_readonly("file", &calyra::Finding::file, "the file, as named")
        .def_readonly("value", &calyra::Finding::value, "the offending value of a schema finding, or None")
        .def("__repr__", &repr_of);

    // Reading findings converts the vector into a new Python list each time, so changing that list
    // leaves the report as it was.
    py::class_<calyra::Report>(m, "Report", "Everything the checks found in one certificate.")
        .def_readonly("file", &calyra::Report::file)
        .def_readonly("release", &calyra::Report::release, "the release it was checked against, or None")
        .def_readonly("findings", &calyra::Report::findings, "in document order")
        .def_property_readonly("valid", &calyra::Report::valid, "no finding of severity error")
        .def_property_readonly("checked", &calyra::Report::checked, "every check could run")
        .def("__repr__", [](const calyra::Report& r) {
            return "<Report " + r.file + " release=" + r.release.value_or("None") + " findings=" +
                   std::to_string(r.findings.size()) + ">";
        });

    py::class_<calyra::Checker>(m, "Checker",
                                "Checks certificates with the compiled schemas it keeps; safe to share between "
                                "threads, `workers` checks at a time.")
        .def(py::init([](std::size_t workers, bool ignore_cache, bool allow_network) {
                 // The settings are filled by position. Two of them are bool, so a changed order
                 // in Settings would compile and silently swap their meaning.
                 return std::make_unique<calyra::Checker>(calyra::Checker::Settings{workers, ignore_cache, allow_network});
             }),
             py::arg("workers") = 1, py::arg("ignore_cache") = false, py::arg("allow_network") = true)
        .def(
            "check",
            [](calyra::Checker& checker, const py::object& source, const std::string& mode,
               const std::optional<std::string>& release, const std::optional<std::string>& trust, bool allow_weak) {
                const Source input = source_of(source);
                // Lasts to the end of the call and takes the GIL back on an exception too. The
                // options are built after it, so reading a trust folder does not hold up other
                // Python threads.
                py::gil_scoped_release unlocked;
                return check_source(checker, input, options_of(mode, release, trust, allow_weak));
            },
            py::arg("source"), py::arg("mode") = "all", py::arg("release") = py::none(), py::arg("trust") = py::none(),
            py::arg("allow_weak") = false, "Checks one certificate (a path or bytes): a Report.")
        .def(
            "check_many",
            [](calyra::Checker& checker, const py::iterable& paths, const std::string& mode,
               const std::optional<std::string>& release, const std::optional<std::string>& trust, bool allow_weak) {
                std::vector<calyra::FileToCheck> files;
                // The iterable is read to its end before any check starts, so a generator is used
                // up here, and one bad entry raises before the run begins.
                for (const auto& path : paths)
                    files.push_back({py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>(), {}});
                // Declared outside the block so that it outlives the released GIL. A wrong mode or
                // trust path raises here, at the call, not at the first iteration.
                calyra::CheckOptions options;
                {
                    py::gil_scoped_release unlocked;
                    options = options_of(mode, release, trust, allow_weak);
                }
                // Up to two finished reports per worker may wait unread: with 4 workers, 8. The
                // keep_alive below ties the checker's life to the returned stream, whose thread
                // uses it.
                return std::make_unique<ReportStream>(checker, std::move(files), options,
                                                      2 * checker.settings().workers);
            },
            py::keep_alive<0, 1>(), py::arg("paths"), py::arg("mode") = "all", py::arg("release") = py::none(),
            py::arg("trust") = py::none(), py::arg("allow_weak") = false,
            "Checks the files `workers` at a time: an iterator of Reports in the paths' order.");

    // The stream is its own iterator, so it can be gone through once; a second loop goes on where
    // the first stopped.
    py::class_<ReportStream>(m, "ReportStream")
        .def("__iter__", [](ReportStream& stream) -> ReportStream& { return stream; })
        .def("__next__", [](ReportStream& stream) {
            std::optional<calyra::Report> report;
            {
                py::gil_scoped_release unlocked;
                report = stream.next();
            }
            // Thrown only after the GIL is held again, because it ends up as a Python exception.
            if (!report) throw py::stop_iteration();
            return std::move(*report);
        });

    // Constructing a unit does not fail on bad text; valid and warnings tell what was wrong.
    // Products, quotients and powers of a unit that is not D-SI raise RuntimeError.
    py::class_<calyra::Unit>(m, "DsiUnit", "A D-SI unit such as \\kilo\\metre\\per\\second.")
        .def(py::init<std::string_view>(), py::arg("text"))
        .def_property_readonly("valid", &calyra::Unit::valid, "parsed without warnings")
        .def_property_readonly("warnings", &calyra::Unit::warnings)
        .def_property_readonly("is_non_dsi", &calyra::Unit::is_non_dsi)
        .def("__str__", &calyra::Unit::str)
        .def("__repr__", [](const calyra::Unit& u) { return "DsiUnit(" + py::repr(py::str(u.str())).cast<std::string>() + ")"; })
        .def("to_utf8", &calyra::Unit::utf8, "as people write it: km/s")
        .def("to_latex", &calyra::Unit::latex)
        .def("to_sirp", &calyra::Unit::sirp, "as the SI reference point writes it: km.s-1")
        .def(py::self * py::self)
        .def(py::self / py::self)
        .def("__pow__", [](const calyra::Unit& u, double exponent) { return u.pow(exponent); })
        .def(py::self == py::self)
        .def("__hash__", [](const calyra::Unit& u) { return py::hash(py::str(u.str())); })
        .def("is_scalable", &calyra::Unit::is_scalable, py::arg("other"))
        .def("factor_to", &calyra::Unit::factor_to, py::arg("other"),
             "the factor a value in this unit is multiplied by to be in `other`, or None");

    // A read-only view of the main fields; signing_time is None when the result has none.
    py::class_<calyra::SignatureResult>(m, "SignatureResult", "What verifying one ds:Signature found.")
        .def_readonly("index", &calyra::SignatureResult::index)
        .def_readonly("id", &calyra::SignatureResult::id)
        .def_readonly("path", &calyra::SignatureResult::path)
        .def_readonly("line", &calyra::SignatureResult::line)
        .def_readonly("status", &calyra::SignatureResult::status)
        .def_readonly("reason", &calyra::SignatureResult::reason)
        .def_readonly("notes", &calyra::SignatureResult::notes)
        .def_readonly("signer", &calyra::SignatureResult::signer)
        .def_readonly("signing_time", &calyra::SignatureResult::signing_time)
        .def_readonly("signature_algorithm", &calyra::SignatureResult::signature_algorithm)
        .def_property_readonly("valid", &calyra::SignatureResult::valid)
        .def("__repr__", [](const calyra::SignatureResult& r) { return "<SignatureResult " + r.status + ">"; });

    // Unlike Checker.check, the functions below raise when the bytes cannot be decoded, as they
    // have no report to put the failure in.
    m.def("to_json", [](const py::object& source) {
        const Source input = source_of(source);
        py::gil_scoped_release unlocked;
        return calyra::to_json(document_of(input));
    });
    m.def("to_xml", [](const std::string& json) {
        py::gil_scoped_release unlocked;
        return calyra::to_xml(json);
    });
    m.def("verify", [](const py::object& source, const std::optional<std::string>& trust, bool allow_weak) {
        const Source input = source_of(source);
        py::gil_scoped_release unlocked;
        // Filled by position: anchors, weak algorithms, time. The absent time means signatures are
        // judged as of now.
        return calyra::verify(document_of(input), {trust_of(trust), allow_weak, std::nullopt});
    });
    m.def("render", [](const py::object& source, const std::string& lang, const std::string& mode,
                       const std::optional<std::string>& trust) {
        const Source input = source_of(source);
        py::gil_scoped_release unlocked;
        calyra::RenderOptions options;
        options.language = lang;
        options.trust = trust_of(trust);
        // Lives outside the if because options keeps only a pointer to it, which must stay valid
        // until the page is rendered. Each call that asks for checks makes its own Checker with
        // default settings.
        std::optional<calyra::Checker> checker;
        // The word "none" is caught here, so options.checks stays absent and the page shows no
        // findings.
        if (mode != "none") {
            options.checks = mode_of(mode);
            options.checker = &checker.emplace();
        }
        return calyra::render_page(document_of(input), options).html;
    });
    m.def("releases", [] {
        // Each release becomes a plain tuple of version, cached and bundled, in that order.
        std::vector<std::tuple<std::string, bool, bool>> list;
        for (const auto& release : calyra::releases_at_hand()) list.emplace_back(release.version, release.cached, release.bundled);
        return list;
    });
}
