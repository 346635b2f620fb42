// The library part of the extension: extraction, comparison, conversion, quality and
// segmentation through the public C interface of libtavrin. Every call that runs the
// library's work releases the interpreter lock; each thread keeps a context of its own,
// since a context must be used from one thread at a time.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "Binding.h"
#include "tavrin.h"

namespace py = pybind11;

namespace tavrin::python {
namespace {

// One row of kCodes. The strings are literals and the table is static, so a row pointer from
// Lookup and the texts it leads to stay valid while the module is loaded.
struct CodeName {
    std::uint32_t code;
    const char *name;
    const char *message;
};

// The # must act directly on this macro's own argument: that keeps the spelling, such as
// "TAVRIN_ERR_EXTRACTION", even where the constant is itself a macro. Passing the code through a
// second macro first could turn the name into its number.
#define TAVRIN_CODE(code, message) {code, #code, message}
constexpr CodeName kCodes[] = {
    TAVRIN_CODE(TAVRIN_OK, "success"),
    TAVRIN_CODE(TAVRIN_ERR_NULL_HANDLE, "the context handle is null"),
    TAVRIN_CODE(TAVRIN_ERR_BAD_ARGUMENT, "bad argument"),
    TAVRIN_CODE(TAVRIN_ERR_NO_MEMORY, "out of memory"),
    TAVRIN_CODE(TAVRIN_ERR_STRUCT_TYPE, "structure type is not 0"),
    TAVRIN_CODE(TAVRIN_ERR_TIMEOUT_RANGE, "timeout out of range"),
    TAVRIN_CODE(TAVRIN_ERR_QUALITY_RANGE, "quality out of range"),
    TAVRIN_CODE(TAVRIN_ERR_CONTROL_FAILED, "the driver's control call failed"),
    TAVRIN_CODE(TAVRIN_ERR_TEMPLATE_TYPE, "template type outside 0..3"),
    TAVRIN_CODE(TAVRIN_ERR_CAPTURE_ARGUMENT, "bad capture argument"),
    TAVRIN_CODE(TAVRIN_ERR_ROLL_OPTION, "roll option out of range"),
    TAVRIN_CODE(TAVRIN_ERR_PRECHECK_LEVEL, "precheck level out of range"),
    TAVRIN_CODE(TAVRIN_ERR_NO_DEVICE, "no device"),
    TAVRIN_CODE(TAVRIN_ERR_ALREADY_OPEN, "a device is already open"),
    TAVRIN_CODE(TAVRIN_ERR_DEVICE_TYPE, "bad device type"),
    TAVRIN_CODE(TAVRIN_ERR_DEVICE_ID, "bad device ID"),
    TAVRIN_CODE(TAVRIN_ERR_OPEN_CHECK, "the device's open check failed"),
    TAVRIN_CODE(TAVRIN_ERR_NOT_OPEN, "no device is open"),
    TAVRIN_CODE(TAVRIN_ERR_DEVICE_INFO, "the driver failed to report its device information"),
    TAVRIN_CODE(TAVRIN_ERR_PRIMARY_LEVEL, "primary level refused"),
    TAVRIN_CODE(TAVRIN_ERR_SECONDARY_LEVEL, "secondary level out of range"),
    TAVRIN_CODE(TAVRIN_ERR_NO_CONTROL_CALLS, "the device does not support control calls"),
    TAVRIN_CODE(TAVRIN_ERR_NO_FINGER_DETECT, "the device does not support finger detection"),
    TAVRIN_CODE(TAVRIN_ERR_CALLBACK_REFUSED, "the driver refused the frame callback"),
    TAVRIN_CODE(TAVRIN_ERR_CAPTURE_CANCELLED, "capture cancelled"),
    TAVRIN_CODE(TAVRIN_ERR_CAPTURE_DEVICE, "capture: device failure"),
    TAVRIN_CODE(TAVRIN_ERR_CAPTURE_FAILED, "capture failed"),
    TAVRIN_CODE(TAVRIN_ERR_FINGER_PRESENT, "a finger was on the sensor when capture started"),
    TAVRIN_CODE(TAVRIN_ERR_PRECAPTURE, "the pre-capture step failed"),
    TAVRIN_CODE(TAVRIN_ERR_ROLL_FAILED, "roll capture failed"),
    TAVRIN_CODE(TAVRIN_ERR_ADJUST_UNSUPPORTED, "the device cannot be adjusted"),
    TAVRIN_CODE(TAVRIN_ERR_EXTRACTION, "feature extraction failed"),
    TAVRIN_CODE(TAVRIN_ERR_NO_MATCH, "templates do not match at the level"),
    TAVRIN_CODE(TAVRIN_ERR_NO_FINGER, "no finger found"),
    TAVRIN_CODE(TAVRIN_ERR_TOO_MANY_FINGERS, "more than two finger regions"),
};
#undef TAVRIN_CODE

// Linear search by value; null for a code that has no row. Fail and DescribeLibraryCode both test
// for null and fall back to "TAVRIN_UNKNOWN_RESULT", so a code missing from the table still
// reaches Python.
const CodeName *Lookup(std::uint32_t code) {
    for (const CodeName &c : kCodes)
        if (c.code == code) return &c;
    return nullptr;
}

// One context per thread, created on first use and terminated when the thread ends.
class ThreadContext {
public:
    ~ThreadContext() {
        if (handle_) Tavrin_Terminate(&handle_);
    }
    // Creates the context lazily and throws LibraryError if that fails. It runs while callers have
    // the interpreter lock released, which works because neither it nor Fail touches a Python
    // object.
    TAVRIN_HANDLE get() {
        if (!handle_) {
            const std::uint32_t r = Tavrin_Init(&handle_);
            if (r != TAVRIN_OK) Fail(r, "cannot create a library context");
        }
        return handle_;
    }

private:
    // Null means no context yet: get() tests it before creating one and the destructor before
    // terminating, so a thread whose context was never created has nothing to end.
    TAVRIN_HANDLE handle_ = nullptr;
};

// The returned handle belongs to the calling thread's ThreadContext. Use it on that thread only,
// and don't terminate it here; the thread_local object's destructor does that.
TAVRIN_HANDLE Context() {
    thread_local ThreadContext context;
    return context.get();
}

// Throws on any code but TAVRIN_OK, so whatever the library allocated for the call has to be freed
// before this point, as Extract does with its template set.
void Check(std::uint32_t r, const std::string &what) {
    if (r != TAVRIN_OK) Fail(r, what);
}

// Borrows the pixels without copying, so the Image must outlive the ScanImage. The const_cast is
// there only because the structure's pointer field is not const.
ScanImage ScanOf(const Image &image, std::uint32_t kind) {
    return ScanImage{image.width, image.height, kind, const_cast<std::uint8_t *>(image.pixels)};
}

// Points into the string's own buffer. The string must stay alive and unchanged while the entry is
// in use; passing a temporary that dies before the library call would leave a dangling pointer.
TemplateEntry EntryOf(const std::string &bytes) {
    return TemplateEntry{0, static_cast<std::uint32_t>(bytes.size()),
                         reinterpret_cast<std::uint8_t *>(const_cast<char *>(bytes.data()))};
}

// Arguments arrive as Python integers of any size: checked here, before any narrowing.
std::uint32_t CheckType(std::int64_t type) {
    if (type < 0 || type > 3) Fail(TAVRIN_ERR_TEMPLATE_TYPE, "template type " + std::to_string(type) + " is not 0..3");
    return static_cast<std::uint32_t>(type);
}

// Tavrin_Process on a single-finger image: the template bytes.
py::bytes Extract(const py::object &array, std::int64_t typeArg, bool rolled, std::int64_t fingerArg) {
    const std::uint32_t type = CheckType(typeArg);
    if (fingerArg < 0 || fingerArg > 255) Fail(TAVRIN_ERR_BAD_ARGUMENT, "finger position must be 0..255");
    const auto finger = static_cast<std::uint32_t>(fingerArg);
    // Declared outside the unlocked block on purpose: image holds a Python reference, which may be
    // taken and dropped only with the interpreter lock held.
    const Image image = ImageOf(array);
    std::string bytes;
    std::uint32_t r;
    {
        // From here to the closing brace no Python object may be created, copied or released.
        // Leaving the block takes the lock back, also when Context() throws.
        py::gil_scoped_release release;
        const ScanImage scan = ScanOf(image, rolled ? TAVRIN_IMAGE_ROLLED : TAVRIN_IMAGE_FLAT);
        const ProcessParams params{static_cast<std::int32_t>(type), {finger, 0}};
        TemplateSet set{};
        TAVRIN_HANDLE h = Context();
        r = Tavrin_Process(h, &params, &scan, &set, nullptr);
        // The bytes are copied out here because the set is freed two lines below. A successful
        // call with no entries leaves the string empty, and Python then receives empty bytes.
        if (r == TAVRIN_OK && set.Count >= 1)
            bytes.assign(reinterpret_cast<const char *>(set.Entries[0].Data), set.Entries[0].Size);
        // Runs on success and failure alike, before Check can throw, so an error does not skip the
        // release. The set starts zeroed for the case where the library filled in nothing.
        Tavrin_FreeTemplates(h, &set);
    }
    Check(r, "no template could be extracted");
    return py::bytes(bytes);
}

// Tavrin_GetQualityInfo: the ratings of the finger or (two-finger image) fingers.
std::vector<int> Quality(const py::object &array, std::int64_t kindArg) {
    if (kindArg < 0 || kindArg > TAVRIN_IMAGE_TWO_FINGER) Fail(TAVRIN_ERR_BAD_ARGUMENT, "image kind must be 0..2");
    const auto kind = static_cast<std::uint32_t>(kindArg);
    const Image image = ImageOf(array);
    QualityInfo info{};
    std::uint32_t r;
    {
        py::gil_scoped_release release;
        const ScanImage scan = ScanOf(image, kind);
        r = Tavrin_GetQualityInfo(Context(), &scan, 0, &info);
    }
    Check(r, "the image could not be rated");
    // Copies just the first Count ratings. The conversion of the vector to a Python list happens
    // after the return, with the lock held again.
    return std::vector<int>(info.Quality, info.Quality + info.Count);
}

// Tavrin_SegmentImage: (pixels, placement) for each finger found.
py::list Segment(const py::object &array, std::int64_t widthArg, std::int64_t heightArg) {
    if (widthArg < 0 || heightArg < 0 || widthArg > 0xFFFF || heightArg > 0xFFFF)
        Fail(TAVRIN_ERR_BAD_ARGUMENT, "finger image sizes must be 0..65535");
    const auto width = static_cast<std::uint32_t>(widthArg), height = static_cast<std::uint32_t>(heightArg);
    const Image image = ImageOf(array);
    SegmentedImage seg{};
    std::uint32_t r;
    // Kept outside the unlocked block because the same context is needed later to free the
    // segmented image, on each of the three ways out.
    TAVRIN_HANDLE h = nullptr;
    {
        py::gil_scoped_release release;
        const ScanImage scan = ScanOf(image, TAVRIN_IMAGE_TWO_FINGER);
        h = Context();
        r = Tavrin_SegmentImage(h, &scan, width, height, &seg);
    }
    // Check is not used here: the image has to be freed before Fail, which does not return.
    if (r != TAVRIN_OK) {
        Tavrin_FreeSegImage(h, &seg);
        Fail(r, "the image could not be segmented");
    }
    py::list fingers;
    // Building the arrays can throw, for instance when numpy runs out of memory. The handler frees
    // the library's image and passes the exception on.
    try {
        for (int i = 0; i < seg.Count; ++i) {
            const SegmentedFinger &f = seg.Fingers[i];
            // Shape is rows first, so Height comes before Width. A finger 300 wide and 400 high
            // becomes an array of shape (400, 300), filled row by row without gaps.
            py::array_t<std::uint8_t> pixels({static_cast<py::ssize_t>(f.Height), static_cast<py::ssize_t>(f.Width)});
            std::copy(f.Pixels, f.Pixels + static_cast<std::size_t>(f.Width) * f.Height, pixels.mutable_data());
            // The eight placement numbers become four rows of two: Placement[0] and [1] form row
            // 0, Placement[6] and [7] row 3.
            py::array_t<std::int32_t> placement({4, 2});
            std::copy(f.Placement, f.Placement + 8, placement.mutable_data());
            fingers.append(py::make_tuple(pixels, placement));
        }
    } catch (...) {
        Tavrin_FreeSegImage(h, &seg);
        throw;
    }
    Tavrin_FreeSegImage(h, &seg);
    return fingers;
}

// Tavrin_CompareTwo at one level: (matched, score, pair count).
std::tuple<bool, std::uint32_t, std::uint32_t> CompareAt(TAVRIN_HANDLE h, std::uint32_t typeA, const TemplateEntry &a,
                                                         std::uint32_t typeB, const TemplateEntry &b,
                                                         std::uint32_t level) {
    std::uint32_t score = 0, pairs = 0;
    // The result code is not thrown, since a failed match is an ordinary answer for the bisection
    // in Compare. Any code but TAVRIN_OK comes back as matched = false.
    const std::uint32_t r = Tavrin_CompareTwo(h, typeA, &a, typeB, &b, level, &score, &pairs);
    return {r == TAVRIN_OK, score, pairs};
}

// Score and pair count at the given level, and the highest level 1..9 at which the two
// templates match (0 for none). Decisions fall as the level rises, so the highest level is
// found by bisection with at most four comparisons.
std::tuple<std::uint32_t, std::uint32_t, int> Compare(std::int64_t typeAArg, const std::string &a, std::int64_t typeBArg,
                                                      const std::string &b, std::int64_t levelArg) {
    const std::uint32_t typeA = CheckType(typeAArg), typeB = CheckType(typeBArg);
    if (levelArg < 1 || levelArg > 9) Fail(TAVRIN_ERR_BAD_ARGUMENT, "security level must be 1..9");
    const auto level = static_cast<std::uint32_t>(levelArg);
    std::uint32_t score = 0, pairs = 0;
    int highest = 0;
    {
        py::gil_scoped_release release;
        TAVRIN_HANDLE h = Context();
        // The entries point into a and b, which are C++ copies of the Python arguments and so can
        // be read without the lock.
        const TemplateEntry ea = EntryOf(a), eb = EntryOf(b);
        bool matched;
        // The caller's level is compared first because its score and pair count are what gets
        // returned. The outcome also tells which side of that level the bisection has to search.
        std::tie(matched, score, pairs) = CompareAt(h, typeA, ea, typeB, eb, level);
        int low = matched ? static_cast<int>(level) : 0;        // matches at low (0: none known)
        int high = matched ? 10 : static_cast<int>(level);      // fails at high
        // Invariant: low matches (or is 0) and high fails (or is 10). The bounds 0 and 10 are
        // never compared, as mid lies strictly between them, within 1..9. Example: level 5
        // matches, giving low 5, high 10; 7 fails, high 7; 6 matches, low 6; the loop ends with
        // highest 6.
        while (high - low > 1) {
            const int mid = (low + high) / 2;
            if (std::get<0>(CompareAt(h, typeA, ea, typeB, eb, static_cast<std::uint32_t>(mid))))
                low = mid;
            else
                high = mid;
        }
        highest = low;
    }
    return {score, pairs, highest};
}

// Tavrin_ConvertTemplate; info (width, height, finger, impression, quality) or None.
py::bytes Convert(std::int64_t fromArg, const std::string &bytes, std::int64_t toArg, const py::object &info) {
    const std::uint32_t fromType = CheckType(fromArg), toType = CheckType(toArg);
    RecordInfo record{};
    const bool haveInfo = !info.is_none();
    if (haveInfo) {
        // Needs exactly five non-negative integers that fit 32 bits, in the order width, height,
        // finger, impression, quality; anything else makes the cast throw.
        const auto t = info.cast<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>>();
        record = RecordInfo{std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t), std::get<4>(t)};
    }
    // Allocated at the largest template size so that a single call is enough. The library gets
    // this size as the capacity and reports the length used, to which the string is then cut.
    std::string out(TAVRIN_MAX_TEMPLATE_BYTES, '\0');
    std::uint32_t size = 0;
    const TemplateEntry entry = EntryOf(bytes);
    const std::uint32_t r = Tavrin_ConvertTemplate(Context(), fromType, &entry, toType, haveInfo ? &record : nullptr,
                                                   reinterpret_cast<std::uint8_t *>(out.data()),
                                                   static_cast<std::uint32_t>(out.size()), &size);
    Check(r, "the template cannot be read as a template of type " + std::to_string(fromType));
    out.resize(size);
    return py::bytes(out);
}

}  // namespace

py::tuple DescribeLibraryCode(std::uint32_t code) {
    if (const CodeName *c = Lookup(code)) return py::make_tuple(c->name, c->message);
    return py::make_tuple("TAVRIN_UNKNOWN_RESULT", "unknown result");
}

// Joins the caller's context and the table's text: code TAVRIN_ERR_NO_FINGER with "no template
// could be extracted" gives "no template could be extracted: no finger found". For an unknown code
// the message is the caller's text alone.
void Fail(std::uint32_t code, const std::string &what) {
    const CodeName *c = Lookup(code);
    throw LibraryError{"tavrin", static_cast<std::int64_t>(code), c ? c->name : "TAVRIN_UNKNOWN_RESULT",
                       what + (c ? std::string(": ") + c->message : std::string())};
}

Image ImageOf(const py::object &object) {
    if (!py::isinstance<py::array>(object)) Fail(TAVRIN_ERR_BAD_ARGUMENT, "the image must be a numpy array");
    py::array array = py::reinterpret_borrow<py::array>(object);
    // An identity test, not a conversion: numpy keeps one object for the built-in uint8 type.
    // Other types are refused, so float or 16-bit pixels are never silently cut to 8 bits.
    if (!array.dtype().is(py::dtype::of<std::uint8_t>()))
        Fail(TAVRIN_ERR_BAD_ARGUMENT, "the image must be of dtype uint8, not " + py::str(array.dtype()).cast<std::string>());
    // Must come before the size check, which reads shape(1) and needs a second dimension to exist.
    if (array.ndim() != 2)
        Fail(TAVRIN_ERR_BAD_ARGUMENT, "the image must be a 2-D array (rows, columns), not " +
                                          std::to_string(array.ndim()) + "-D");
    if (array.shape(0) > 0xFFFF || array.shape(1) > 0xFFFF) Fail(TAVRIN_ERR_BAD_ARGUMENT, "the image is too large");
    // Rows top to bottom with no gap: a strided view is copied once.
    auto contiguous = py::array_t<std::uint8_t, py::array::c_style>::ensure(array);
    if (!contiguous) throw py::error_already_set();
    Image image;
    // For an array that is already contiguous this is a reference to the caller's own data,
    // otherwise to the copy. Either way pixels is valid only as long as keep is.
    image.keep = contiguous;
    image.width = static_cast<std::uint32_t>(contiguous.shape(1));
    image.height = static_cast<std::uint32_t>(contiguous.shape(0));
    // An array with no elements gives a null pointer, while width and height keep the shape: (0,
    // 5) becomes width 5, height 0.
    image.pixels = contiguous.size() > 0 ? contiguous.data() : nullptr;
    return image;
}

void BindCore(py::module_ &m) {
    m.def("_extract", &Extract, py::arg("image"), py::arg("type"), py::arg("rolled"), py::arg("finger"));
    m.def("_quality", &Quality, py::arg("image"), py::arg("kind"));
    m.def("_segment", &Segment, py::arg("image"), py::arg("width"), py::arg("height"));
    m.def("_compare", &Compare, py::arg("type_a"), py::arg("a"), py::arg("type_b"), py::arg("b"), py::arg("level"));
    m.def("_convert", &Convert, py::arg("from_type"), py::arg("data"), py::arg("to_type"), py::arg("info"));
    m.def("_describe_code", &DescribeLibraryCode, py::arg("code"));
    m.attr("MAX_TEMPLATE_BYTES") = TAVRIN_MAX_TEMPLATE_BYTES;
}

}  // namespace tavrin::python
