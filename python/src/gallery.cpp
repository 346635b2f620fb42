// The gallery part of the extension: an open gallery of libtavrin_gallery as a Python object.
// Enrolment, identification and verification release the interpreter lock; any number of
// threads may identify on one gallery at once, and closing waits for them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <vector>

#include "Binding.h"
#include "tavrin_gallery.h"

namespace py = pybind11;

namespace tavrin::python {
namespace {

// Builds the one exception type this class throws. The text is the caller's description, a colon
// and the library's message for the code, so "not enrolled (quality 23)" comes out as "not
// enrolled (quality 23): " plus that message. Name and message depend on the code alone, so no
// gallery handle or lock is needed here.
[[noreturn]] void FailGallery(std::int32_t code, const std::string &what) {
    throw LibraryError{"gallery", code, TavrinGallery_ResultName(code),
                       what + ": " + TavrinGallery_ResultMessage(code)};
}

void CheckGallery(std::int32_t code, const std::string &what) {
    if (code != TAVRIN_GALLERY_OK) FailGallery(code, what);
}

// A probe or an impression to enrol: an image (a 2-D uint8 array) or template bytes.
class Sample {
public:
    // Reads a Python array, so the interpreter lock must be held. The pixel pointer comes from
    // image_, which is kept in the Sample beside the struct that points to it. One byte per pixel:
    // 300 by 400 gives a Size of 120000. The fields used for templates stay zero.
    static Sample OfImage(const py::object &array) {
        Sample s;
        s.image_ = ImageOf(array);
        s.sample_.Kind = TAVRIN_GALLERY_SAMPLE_IMAGE;
        s.sample_.Data = s.image_.pixels;
        s.sample_.Width = s.image_.width;
        s.sample_.Height = s.image_.height;
        s.sample_.Size = s.image_.width * s.image_.height;
        return s;
    }
    // Data and Size are left unset here because the string may still move with the Sample; get()
    // fills them in.
    static Sample OfTemplate(std::uint32_t type, std::string bytes, std::int32_t quality) {
        Sample s;
        s.bytes_ = std::move(bytes);
        s.sample_.Kind = TAVRIN_GALLERY_SAMPLE_TEMPLATE;
        s.sample_.TemplateType = type;
        s.sample_.Quality = quality;
        return s;
    }
    // Valid while this object lives and is not moved.
    const TavrinGallerySample &get() {
        // A short std::string keeps its characters inside the object, so moving the Sample can
        // change their address. Taking the pointer at the time of use avoids one that refers to
        // the old object.
        if (sample_.Kind == TAVRIN_GALLERY_SAMPLE_TEMPLATE) {
            sample_.Data = reinterpret_cast<const std::uint8_t *>(bytes_.data());
            sample_.Size = static_cast<std::uint32_t>(bytes_.size());
        }
        return sample_;
    }

private:
    TavrinGallerySample sample_{};
    Image image_;
    std::string bytes_;
};

// ("image", array) or ("template", type, bytes, quality).
Sample SampleOf(const py::tuple &sampleArgs) {
    // The casts touch Python objects, so callers build the Sample before they release the
    // interpreter lock. Any kind other than "image" is read as a template, and an item of the
    // wrong type makes its cast throw before the library is called.
    const std::string kind = sampleArgs[0].cast<std::string>();
    if (kind == "image") return Sample::OfImage(sampleArgs[1]);
    return Sample::OfTemplate(sampleArgs[1].cast<std::uint32_t>(), sampleArgs[2].cast<std::string>(), sampleArgs[3].cast<std::int32_t>());
}

using CandidateRow = std::tuple<std::string, int, int, int, int, int>;
using ImpressionRow = std::tuple<std::string, int, int, int, int, std::int64_t, std::int64_t, std::string>;

// Owns one library handle. Each method that works on the gallery releases the interpreter lock
// first and takes mutex_ second; scopes unwind in reverse, so mutex_ is let go before the
// interpreter lock is waited for. With the order swapped, a thread could hold mutex_ while waiting
// for an interpreter lock whose owner waits for mutex_. Inside those blocks only C++ values may be
// touched, no Python objects.
class OpenGallery {
public:
    OpenGallery(const std::string &path, std::uint32_t flags) {
        std::int32_t r;
        {
            py::gil_scoped_release release;
            r = TavrinGallery_Open(path.c_str(), flags, &gallery_);
        }
        CheckGallery(r, "cannot open the gallery " + path);
    }
    // Takes no lock, since a call in progress keeps the Python object referenced and so the
    // destructor cannot overlap it.
    ~OpenGallery() { TavrinGallery_Close(gallery_); }
    // A copy would hold the same handle and close it a second time.
    OpenGallery(const OpenGallery &) = delete;
    OpenGallery &operator=(const OpenGallery &) = delete;

    void Close() {
        py::gil_scoped_release release;
        // Waits until every running call has dropped its shared lock. The interpreter lock is
        // already released, so other Python threads go on while this one waits.
        std::unique_lock lock(mutex_);
        TavrinGallery_Close(gallery_);
        // The null handle is the closed state: closed() tests it, and Use() throws on it in later
        // calls.
        gallery_ = nullptr;
    }
    bool closed() {
        // Taken with the interpreter lock held. This cannot deadlock, because holders of mutex_
        // never wait for the interpreter lock before letting go.
        std::shared_lock lock(mutex_);
        return gallery_ == nullptr;
    }

    std::tuple<std::int64_t, std::int64_t, std::int64_t> Count() {
        TavrinGalleryCounts counts{};
        std::int32_t r;
        {
            py::gil_scoped_release release;
            std::shared_lock lock(mutex_);
            // Use() runs as an argument, under the lock, so on a closed gallery it throws before
            // the library is entered. The exception carries only C++ data and reaches Python after
            // both locks are unwound.
            r = TavrinGallery_Count(Use(), &counts);
        }
        CheckGallery(r, "cannot count the gallery");
        return {counts.Subjects, counts.Fingers, counts.Impressions};
    }

    std::tuple<int, int, int> Settings() {
        TavrinGallerySettings s{};
        std::int32_t r;
        {
            py::gil_scoped_release release;
            std::shared_lock lock(mutex_);
            r = TavrinGallery_GetSettings(Use(), &s);
        }
        CheckGallery(r, "cannot read the gallery's settings");
        return {s.MaxImpressions, s.QualityThreshold, s.CheckLevel};
    }

    void SetSettings(int maxImpressions, int qualityThreshold, int checkLevel) {
        // Filled by position, so the parameters must keep the order of the struct's fields.
        const TavrinGallerySettings s{maxImpressions, qualityThreshold, checkLevel};
        std::int32_t r;
        {
            py::gil_scoped_release release;
            // Shared although it writes: mutex_ only guards the handle against closing, and does
            // not keep changes and reads apart from each other.
            std::shared_lock lock(mutex_);
            r = TavrinGallery_SetSettings(Use(), &s);
        }
        CheckGallery(r, "cannot change the gallery's settings");
    }

    // (impression, quality, replaced, check score, minutiae); a refusal raises, with the
    // result's values in the error's message where the library fills them.
    std::tuple<int, int, int, int, int> Enroll(const std::string &subject, int finger, std::uint32_t flags,
                                               const std::optional<std::string> &source, const py::tuple &sampleArgs) {
        // Converted while the interpreter lock is still held; the sample then outlives the library
        // call that reads it.
        Sample sample = SampleOf(sampleArgs);
        TavrinGalleryEnrollResult result{};
        std::int32_t r;
        {
            py::gil_scoped_release release;
            std::shared_lock lock(mutex_);
            // Holds bare pointers into subject and source, which live until the method returns. An
            // absent source is passed as null, unlike an empty string.
            const TavrinGalleryEnrollParams params{subject.c_str(), finger, flags, source ? source->c_str() : nullptr};
            r = TavrinGallery_Enroll(Use(), &params, &sample.get(), &result);
        }
        // These two refusals are tested before the general check because result holds a value
        // worth reporting, such as "quality 23"; the check below would throw without it.
        if (r == TAVRIN_GALLERY_ERR_LOW_QUALITY)
            FailGallery(r, "not enrolled (quality " + std::to_string(result.Quality) + ")");
        if (r == TAVRIN_GALLERY_ERR_OTHER_FINGER)
            FailGallery(r, "not enrolled (best score " + std::to_string(result.CheckScore) + ")");
        CheckGallery(r, "not enrolled");
        return {result.Impression, result.Quality, result.Replaced, result.CheckScore, result.MinutiaCount};
    }

    // The candidates, best first, and the number of comparisons made.
    std::pair<std::vector<CandidateRow>, std::int64_t> Identify(const py::tuple &sampleArgs, int finger, int top, int threads,
                                                                int level, int prefilter) {
        Sample sample = SampleOf(sampleArgs);
        std::vector<CandidateRow> rows;
        std::int64_t compared = 0;
        std::int32_t r;
        {
            py::gil_scoped_release release;
            std::shared_lock lock(mutex_);
            const TavrinGalleryIdentifyParams params{finger, top, threads, level, prefilter};
            TavrinGalleryCandidateList *list = nullptr;
            r = TavrinGallery_Identify(Use(), &params, &sample.get(), &list);
            // The list is read and freed only on success; on any other code it is left alone and
            // the check after the block throws.
            if (r == TAVRIN_GALLERY_OK) {
                // The library allocated the list, so it must go back through the library's own
                // free function. Growing rows can throw for lack of memory, and the handler frees
                // the list on that path too.
                try {
                    rows.reserve(list->Count);
                    for (std::uint32_t i = 0; i < list->Count; ++i) {
                        const TavrinGalleryCandidate &c = list->Items[i];
                        // SubjectId is copied into a std::string here, so the row stays valid once
                        // the list is freed.
                        rows.emplace_back(c.SubjectId, c.Score, c.PairCount, c.Level, c.FingerPosition, c.Impression);
                    }
                    compared = list->Compared;
                } catch (...) {
                    TavrinGallery_FreeCandidateList(list);
                    throw;
                }
                TavrinGallery_FreeCandidateList(list);
            }
        }
        CheckGallery(r, "identification failed");
        return {std::move(rows), compared};
    }

    // (matched, score, pairs, finger, impression, compared)
    std::tuple<bool, int, int, int, int, int> Verify(const std::string &subject, int finger, int level,
                                                     const py::tuple &sampleArgs) {
        Sample sample = SampleOf(sampleArgs);
        TavrinGalleryVerifyResult v{};
        std::int32_t r;
        {
            py::gil_scoped_release release;
            std::shared_lock lock(mutex_);
            r = TavrinGallery_Verify(Use(), subject.c_str(), finger, level, &sample.get(), &v);
        }
        CheckGallery(r, "verification failed");
        // A sample that does not match is an ordinary result with False in first place; only a
        // failed call raises.
        return {v.Matched != 0, v.Score, v.PairCount, v.FingerPosition, v.Impression, v.Compared};
    }

    int Remove(const std::string &subject, int finger, int impression) {
        std::int32_t removed = 0, r;
        {
            py::gil_scoped_release release;
            std::shared_lock lock(mutex_);
            r = TavrinGallery_Remove(Use(), subject.c_str(), finger, impression, &removed);
        }
        CheckGallery(r, "nothing removed");
        return removed;
    }

    // (subject, finger, impression, quality, minutiae, enrolled at, order, source)
    std::vector<ImpressionRow> List(const std::optional<std::string> &subject) {
        std::vector<ImpressionRow> rows;
        std::int32_t r;
        {
            py::gil_scoped_release release;
            std::shared_lock lock(mutex_);
            TavrinGalleryImpressionList *list = nullptr;
            // Without a subject the library gets a null pointer, not an empty name.
            r = TavrinGallery_List(Use(), subject ? subject->c_str() : nullptr, &list);
            if (r == TAVRIN_GALLERY_OK) {
                try {
                    rows.reserve(list->Count);
                    for (std::uint32_t i = 0; i < list->Count; ++i) {
                        const TavrinGalleryImpression &m = list->Items[i];
                        // A null Source becomes an empty string, since a std::string must not be
                        // built from a null pointer.
                        rows.emplace_back(m.SubjectId, m.FingerPosition, m.Impression, m.Quality, m.MinutiaCount,
                                          m.EnrolledAt, m.Order, m.Source ? m.Source : "");
                    }
                } catch (...) {
                    TavrinGallery_FreeImpressionList(list);
                    throw;
                }
                TavrinGallery_FreeImpressionList(list);
            }
        }
        CheckGallery(r, "cannot list the gallery");
        return rows;
    }

    // The stored FeatureTemplate and ISO/IEC 19794-2 record of one impression.
    std::pair<py::bytes, py::bytes> Template(const std::string &subject, int finger, int impression) {
        std::string feature, record;
        std::int32_t r;
        {
            py::gil_scoped_release release;
            std::shared_lock lock(mutex_);
            std::uint32_t featureSize = 0, recordSize = 0;
            // The first call passes no buffers and only asks for the two sizes; the second fills
            // strings of those lengths. Both run under one shared lock, so the gallery cannot be
            // closed between them.
            r = TavrinGallery_GetTemplate(Use(), subject.c_str(), finger, impression, nullptr, 0, &featureSize, nullptr,
                                          0, &recordSize);
            if (r == TAVRIN_GALLERY_OK) {
                feature.resize(featureSize);
                record.resize(recordSize);
                r = TavrinGallery_GetTemplate(Use(), subject.c_str(), finger, impression,
                                              reinterpret_cast<std::uint8_t *>(feature.data()), featureSize,
                                              &featureSize, reinterpret_cast<std::uint8_t *>(record.data()),
                                              recordSize, &recordSize);
            }
        }
        CheckGallery(r, "no such impression");
        // Creating bytes objects needs the interpreter lock, so it waits until the block above has
        // ended. The strings carry their length, so zero bytes inside a template are kept.
        return {py::bytes(feature), py::bytes(record)};
    }

private:
    // The open gallery, under the lock; a closed one is a bad argument.
    TavrinGallery *Use() {
        // Callers must hold mutex_ for as long as they use the returned pointer, otherwise Close()
        // could free it under them.
        if (!gallery_) throw LibraryError{"gallery", TAVRIN_GALLERY_ERR_ARGUMENT, TavrinGallery_ResultName(TAVRIN_GALLERY_ERR_ARGUMENT),
                                          "the gallery is closed"};
        return gallery_;
    }

    TavrinGallery *gallery_ = nullptr;
    std::shared_mutex mutex_;  // shared by every call, exclusive for closing
};

}  // namespace

void BindGallery(py::module_ &m) {
    // Only the constructor's arguments have names; the other methods take theirs by position, so
    // reordering parameters changes the Python interface. A LibraryError from any of them becomes
    // the package's Error through the translator that the module registers.
    py::class_<OpenGallery>(m, "_Gallery")
        .def(py::init<const std::string &, std::uint32_t>(), py::arg("path"), py::arg("flags"))
        .def("close", &OpenGallery::Close)
        .def_property_readonly("closed", &OpenGallery::closed)
        .def("count", &OpenGallery::Count)
        .def("settings", &OpenGallery::Settings)
        .def("set_settings", &OpenGallery::SetSettings)
        .def("enroll", &OpenGallery::Enroll)
        .def("identify", &OpenGallery::Identify)
        .def("verify", &OpenGallery::Verify)
        .def("remove", &OpenGallery::Remove)
        .def("list", &OpenGallery::List)
        .def("template", &OpenGallery::Template);
    // Set only when this function runs, which the module does only if built with
    // TAVRIN_PYTHON_GALLERY, so its presence shows that gallery support is compiled in.
    m.attr("_gallery_open") = true;
    // Taken from the C header, so Python code need not repeat the numeric values.
    m.attr("GALLERY_OPEN_CREATE") = TAVRIN_GALLERY_OPEN_CREATE;
    m.attr("GALLERY_OPEN_READONLY") = TAVRIN_GALLERY_OPEN_READONLY;
    m.attr("GALLERY_ENROLL_CHECK") = TAVRIN_GALLERY_ENROLL_CHECK;
    m.attr("GALLERY_ENROLL_REPLACE_WORST") = TAVRIN_GALLERY_ENROLL_REPLACE_WORST;
}

}  // namespace tavrin::python
