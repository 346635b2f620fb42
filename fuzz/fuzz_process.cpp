// The image entry points on fuzzed sizes and pixels, in fuzzed order: FPD_initGlobal,
// FPD_Process, FPD_freeGlobalMem, FPD_CalcQuality, Tavrin_Process, Tavrin_SegmentImage and
// Tavrin_GetQualityInfo. The caller's side is modelled as an application would do it: the
// FPD_Process output block is exactly the size of the capacity it last configured itself
// (Tavrin_Process and Tavrin_GetQualityInfo leave the extractor released, so the caller must
// configure it again), and images are exactly width x height bytes. Sides stay at most 160 pixels so that one input
// runs in milliseconds; two-finger sized images (500 to 627 pixels a side, the size of the
// 500 x 500 finger images the two-finger path cuts out and more) are built from a
// quarter-size block of pixels, each repeated 4 x 4 times.
//
// Input: width, height (one byte each), the first capacity (bits 5 to 7 all set: a
// two-finger sized image), six operation bytes, the pixels (the rest, repeated to fill the
// image; a white image without any).
#include <vector>

#include "FuzzCommon.h"
#include "tavrin.h"

using fuzz::Buffer;

namespace {

int CapacityBytes(int code) {
    static const int kCapacity[4] = {256, 400, 600, 333};  // 333: any other value means 400
    return kCapacity[code & 3];
}
int TemplateSizeOf(int capacity) { return capacity == 256 ? 256 : capacity == 600 ? 600 : 400; }

TAVRIN_HANDLE Context() {
    static TAVRIN_HANDLE h = [] {
        TAVRIN_HANDLE handle = nullptr;
        if (Tavrin_Init(&handle) != TAVRIN_OK) std::abort();
        return handle;
    }();
    return h;
}

struct Caller {
    int width, height;
    Buffer image;
    bool configured = false;  // by this caller's own FPD_initGlobal, as far as it knows
    int outputBytes = 0;      // templateSize of the capacity it configured last
    std::vector<std::uint8_t> lastTemplate;  // the last template FPD_Process gave
};

void Init(Caller &c, int capacity) {
    FUZZ_CHECK(FPD_initGlobal(c.width, c.height, 500, capacity) == 0);
    if (!c.configured) {
        c.configured = true;
        c.outputBytes = TemplateSizeOf(capacity);
    }
}

void Process(Caller &c) {
    Buffer out(static_cast<std::size_t>(c.outputBytes));
    std::int32_t length = -1;
    const int r = FPD_Process(c.image.data(), out.data(), &length, nullptr);
    // Not configured: refused, and nothing written.
    if (!c.configured) FUZZ_CHECK(r == 106, r);
    if (r != 0) return;
    // A template with no minutiae is a valid result.
    FUZZ_CHECK(length >= 32 && length <= c.outputBytes, length, c.outputBytes);
    c.lastTemplate.assign(out.data(), out.data() + length);
}

void Quality(Caller &c) {
    const std::uint8_t *t = nullptr;
    std::unique_ptr<Buffer> copy;
    if (!c.lastTemplate.empty()) {
        copy = std::make_unique<Buffer>(c.lastTemplate.data(), c.lastTemplate.size());
        t = copy->data();
    }
    const int q = FPD_CalcQuality(c.width, c.height, c.image.data(), t);
    FUZZ_CHECK(q >= 0 && q <= 99, q);
}

void ScanProcess(Caller &c, int param) {
    const std::uint32_t kind = param % 3;
    ProcessParams params{static_cast<std::int32_t>((param / 3) % 5), {1, 2}};  // type 4: refused
    ScanImage image{static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height), kind, c.image.data()};
    TemplateSet set{};
    const std::uint32_t r = Tavrin_Process(Context(), &params, &image, &set, nullptr);
    // The locked entries leave the extractor released.
    c.configured = false;
    if (params.TemplateType > 3) {
        FUZZ_CHECK(r == TAVRIN_ERR_TEMPLATE_TYPE, r);
        return;
    }
    if (r != TAVRIN_OK) {
        FUZZ_CHECK(r == TAVRIN_ERR_EXTRACTION || r == TAVRIN_ERR_NO_FINGER || r == TAVRIN_ERR_TOO_MANY_FINGERS, r);
        FUZZ_CHECK(set.Count == 0 && set.Entries == nullptr, set.Count);
        return;
    }
    FUZZ_CHECK(set.Count >= 1 && set.Count <= (kind == 2 ? 2 : 1), set.Count);
    for (int i = 0; i < set.Count; ++i) FUZZ_CHECK(set.Entries[i].Size >= 32 && set.Entries[i].Size <= 1024, set.Entries[i].Size);
    // A template compares with itself without trouble.
    std::uint32_t score = 0, pairs = 0;
    const std::uint32_t m = Tavrin_CompareTwo(Context(), static_cast<std::uint32_t>(params.TemplateType), &set.Entries[0],
                                              static_cast<std::uint32_t>(params.TemplateType), &set.Entries[0], 1, &score,
                                              &pairs);
    FUZZ_CHECK(m == TAVRIN_OK || m == TAVRIN_ERR_NO_MATCH, m);
    FUZZ_CHECK(score <= 9999, score);
    FUZZ_CHECK(Tavrin_FreeTemplates(Context(), &set) == TAVRIN_OK);
}

void Segment(Caller &c, int param) {
    // Finger sizes from 98 (refused) to 518 (larger than a small source).
    const std::uint32_t w = 98 + static_cast<std::uint32_t>(param % 8) * 60, h = 98 + static_cast<std::uint32_t>(param / 8 % 4) * 140;
    ScanImage image{static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height), 2, c.image.data()};
    SegmentedImage seg{};
    const std::uint32_t r = Tavrin_SegmentImage(Context(), &image, w, h, &seg);
    if (w < 100 || h < 100 || image.Width <= w || image.Height <= h) {
        FUZZ_CHECK(r == TAVRIN_ERR_BAD_ARGUMENT, r);
        return;
    }
    if (r != TAVRIN_OK) {
        FUZZ_CHECK(r == TAVRIN_ERR_NO_FINGER || r == TAVRIN_ERR_TOO_MANY_FINGERS, r);
        FUZZ_CHECK(seg.Fingers == nullptr);
        return;
    }
    FUZZ_CHECK(seg.Count == 1 || seg.Count == 2, seg.Count);
    for (int i = 0; i < seg.Count; ++i) {
        const SegmentedFinger &f = seg.Fingers[i];
        FUZZ_CHECK(f.Width == w && f.Height == h && f.Pixels != nullptr, f.Width, f.Height);
        // Reading every pixel lets the sanitizers check that the block holds w x h bytes.
        unsigned sum = 0;
        for (std::uint32_t k = 0; k < w * h; ++k) sum += f.Pixels[k];
        volatile unsigned sink = sum;
        (void)sink;
    }
    if (seg.Count == 1) FUZZ_CHECK(seg.Fingers[1].Pixels == nullptr);
    FUZZ_CHECK(Tavrin_FreeSegImage(Context(), &seg) == TAVRIN_OK);
}

void ScanQuality(Caller &c, int param) {
    ScanImage image{static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height),
                    static_cast<std::uint32_t>(param % 3), c.image.data()};
    QualityInfo q{};
    const std::uint32_t r = Tavrin_GetQualityInfo(Context(), &image, 0, &q);
    c.configured = false;  // left released, as by Tavrin_Process
    if (r != TAVRIN_OK) {
        FUZZ_CHECK(image.Kind == 2 && (r == TAVRIN_ERR_NO_FINGER || r == TAVRIN_ERR_TOO_MANY_FINGERS), r);
        return;
    }
    FUZZ_CHECK(q.Count >= 1 && q.Count <= 2, q.Count);
    for (int i = 0; i < 10; ++i) FUZZ_CHECK(q.Quality[i] <= (i < q.Count ? 99 : 0), i, q.Quality[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Cursor in(data, size);
    const int sizes = in.Byte(), sizes2 = in.Byte();
    const int first = in.Byte();
    std::uint8_t ops[6];
    in.Copy(ops, sizeof ops);
    const bool large = (first & 0xE0) == 0xE0;  // one input in eight: they take far longer
    const int width = large ? 500 + sizes / 2 : 1 + sizes % 160, height = large ? 500 + sizes2 / 2 : 1 + sizes2 % 160;
    Caller c{width, height, Buffer(static_cast<std::size_t>(width) * height), false, 0, {}};
    const std::size_t count = in.Left();
    const int step = large ? 4 : 1, blockWidth = (width + step - 1) / step;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t k = static_cast<std::size_t>(y / step) * blockWidth + x / step;
            c.image.data()[static_cast<std::size_t>(y) * width + x] = count ? in.Here()[k % count] : 255;
        }

    // A known starting point: released, then configured for this image.
    FPD_freeGlobalMem();
    c.configured = false;
    Init(c, CapacityBytes(first));
    // A two-finger sized image runs at most one extracting entry (two 500 x 500 extractions)
    // besides segmentation; the low-level calls are left to the small images.
    bool extracted = false;
    for (const std::uint8_t op : ops) {
        const int param = op >> 3;
        if (large) {
            const int kind = op & 7;
            if (kind != 4 && kind != 5 && kind != 6) continue;
            if (kind != 5 && extracted) continue;
            extracted = extracted || kind != 5;
        }
        switch (op & 7) {
            case 0: Init(c, CapacityBytes(param)); break;
            case 1: Process(c); break;
            case 2: FPD_freeGlobalMem(); c.configured = false; break;
            case 3: Quality(c); break;
            case 4: ScanProcess(c, param); break;
            case 5: Segment(c, param); break;
            case 6: ScanQuality(c, param); break;
            default: Process(c); break;
        }
    }
    FPD_freeGlobalMem();
    return 0;
}
