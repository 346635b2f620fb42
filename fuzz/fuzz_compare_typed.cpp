// Tavrin_CompareTwo on templates of every type, each handed over in a heap block of exactly
// its Size, checked against the comparison it stands for: both templates brought into
// FeatureTemplate form (records through their readers, internal templates copied), compared
// with FCD_CompareTwo, and compared the other way round when the first run found no anchor
// or no match.
//
// Input: type 1, type 2, level, size of the first template (2 bytes, little-endian), the
// first template, the second template (the rest).
#include <span>

#include "FuzzCommon.h"
#include "tavrin.h"
#include "template/ExchangeRecord.h"

using fuzz::Buffer;

namespace {

// Match thresholds by security level 1..9 of Tavrin_CompareTwo.
constexpr int kThreshold[10] = {0, 466, 685, 934, 1215, 1467, 1836, 2043, 2626, 3109};

// The working copy a comparison sees: cleared, then the record read or the template copied
// (at most 1024 bytes). Room for the largest count so that the direct comparison below
// never reads past it.
constexpr std::size_t kCopyBytes = 1024;

Buffer WorkingCopy(std::uint32_t type, const Buffer &t) {
    Buffer copy(tavrin::kMaxTemplateBytes);
    const std::span<const std::uint8_t> in(t.data(), t.size);
    if (type == 0) {
        tavrin::ReadRecordType0(in, {copy.data(), kCopyBytes});
    } else if (type == 1) {
        tavrin::ReadRecordType1(in, {copy.data(), kCopyBytes});
    } else {
        // A FeatureTemplate is taken as given unless its copied bytes do not hold the minutiae
        // of its count; then it is left out like an unreadable record.
        const std::size_t copied = std::min(t.size, kCopyBytes);
        if (copied >= 32 && copied >= 32 + 4 * std::size_t(t.data()[fuzz::kCountAt]))
            std::memcpy(copy.data(), t.data(), copied);
    }
    return copy;
}

TAVRIN_HANDLE Context() {
    static TAVRIN_HANDLE h = [] {
        TAVRIN_HANDLE handle = nullptr;
        if (Tavrin_Init(&handle) != TAVRIN_OK) std::abort();
        return handle;
    }();
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Cursor in(data, size);
    const std::uint32_t type1 = in.Byte() % 5, type2 = in.Byte() % 5;  // 4: a bad type
    const std::uint32_t level = in.Byte() % 11;                        // 0, 10: bad levels
    const std::size_t size1 = std::min<std::size_t>(in.U16(), in.Left());
    const Buffer t1(in.Here(), size1);
    in.Skip(size1);
    const Buffer t2(in.Here(), in.Left());

    TemplateEntry e1{0, static_cast<std::uint32_t>(t1.size), t1.data()};
    TemplateEntry e2{0, static_cast<std::uint32_t>(t2.size), t2.data()};
    std::uint32_t score = 12345, pairs = 12345;
    const std::uint32_t r = Tavrin_CompareTwo(Context(), type1, &e1, type2, &e2, level, &score, &pairs);
    if (type1 > 3 || type2 > 3 || level < 1 || level > 9) {
        FUZZ_CHECK(r == TAVRIN_ERR_BAD_ARGUMENT, r);
        return 0;
    }
    FUZZ_CHECK(r == TAVRIN_OK || r == TAVRIN_ERR_NO_MATCH, r);

    const Buffer a = WorkingCopy(type1, t1), b = WorkingCopy(type2, t2);
    std::int32_t s = 0, p = 0;
    int c = FCD_CompareTwo(a.data(), b.data(), &s, &p);
    bool match = c == 0 && s > kThreshold[level];
    if (!match && (c == 0 || c == 104)) {
        c = FCD_CompareTwo(b.data(), a.data(), &s, &p);
        match = c == 0 && s > kThreshold[level];
    }
    FUZZ_CHECK((r == TAVRIN_OK) == match, r, s);
    FUZZ_CHECK(score == static_cast<std::uint32_t>(s), score, s);
    FUZZ_CHECK(pairs == static_cast<std::uint32_t>(p), pairs, p);
    // Without output pointers the answer is the same.
    FUZZ_CHECK(Tavrin_CompareTwo(Context(), type1, &e1, type2, &e2, level, nullptr, nullptr) == r, r);
    return 0;
}
