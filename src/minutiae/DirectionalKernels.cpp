/*
 * Builds the set of oriented kernels and answers the lookups that lead from an orientation code
 * and a period byte to a kernel and its decision threshold. Ten of the 24 kernels are listed as
 * tables; BuildKernels pads them to 9 x 9 and derives the rest by symmetry. The set is built on
 * the first FilterKernel call and shared read-only from then on. FilterClassOfCode and
 * FilterSizeForPeriod yield the two indices that FilterKernel and FilterThreshold take, so
 * kernels, thresholds and class numbering have to change together.
 */
#include "minutiae/DirectionalKernels.h"

namespace tavrin {
namespace {

// Listed kernels, rows dy = -reach .. +reach from the top, columns dx from the left. The
// remaining classes follow by transposition and left-right mirroring.
// 5x5, class 0 (sum -2)
constexpr std::int16_t kListed5_0[5][5] = {
    { -60, -104, -120, -104,  -60},
    {  35,   61,   70,   61,   35},
    {  49,   86,  100,   86,   49},
    {  35,   61,   70,   61,   35},
    { -60, -104, -120, -104,  -60},
};
// 5x5, class 1 (sum 0)
constexpr std::int16_t kListed5_1[5][5] = {
    {  10,  -15, -111, -123,  -53},
    {  36,   63,   69,   11,  -57},
    {  43,   77,  100,   77,   43},
    { -57,   11,   69,   63,   36},
    { -53, -123, -111,  -15,   10},
};
// 5x5, class 2 (sum -6)
constexpr std::int16_t kListed5_2[5][5] = {
    {   8,   34,   -9, -141,  -30},
    {  34,   71,   71,  -12, -141},
    {  -9,   71,  100,   71,   -9},
    {-141,  -12,   71,   71,   34},
    { -30, -141,   -9,   34,    8},
};
// 7x7, class 0 (sum -4)
constexpr std::int16_t kListed7_0[7][7] = {
    { -60,  -92, -113, -120, -113,  -92,  -60},
    {   0,    0,    0,    0,    0,    0,    0},
    {  35,   54,   66,   70,   66,   54,   35},
    {  49,   76,   93,  100,   93,   76,   49},
    {  35,   54,   66,   70,   66,   54,   35},
    {   0,    0,    0,    0,    0,    0,    0},
    { -60,  -92, -113, -120, -113,  -92,  -60},
};
// 7x7, class 1 (sum 2)
constexpr std::int16_t kListed7_1[7][7] = {
    {   1,    0,  -47, -115, -136,  -72,  -10},
    {  18,   39,   31,   10,  -37,  -93, -124},
    {  39,   67,   74,   71,   47,   18,   -7},
    {  33,   61,   83,  100,   83,   61,   33},
    {  -7,   18,   47,   71,   74,   67,   39},
    {-124,  -93,  -37,   10,   31,   39,   18},
    { -10,  -72, -136, -115,  -47,    0,    1},
};
// 7x7, class 2 (sum -10)
constexpr std::int16_t kListed7_2[7][7] = {
    {   0,   18,   22,  -16, -132,  -81,    0},
    {  18,   54,   58,   35,  -21, -152,  -81},
    {  22,   58,   86,   75,   41,  -21, -132},
    { -16,   35,   75,  100,   75,   35,  -16},
    {-132,  -21,   41,   75,   86,   58,   22},
    { -81, -152,  -21,   35,   58,   54,   18},
    {   0,  -81, -132,  -16,   22,   18,    0},
};
// 9x9, class 0 (sum -6)
constexpr std::int16_t kListed9_0[9][9] = {
    {-106, -150, -184, -205, -213, -205, -184, -150, -106},
    {   0,    0,    0,    0,    0,    0,    0,    0,    0},
    {  35,   49,   61,   68,   70,   68,   61,   50,   35},
    {  46,   65,   80,   89,   92,   89,   80,   65,   46},
    {  49,   70,   86,   96,  100,   96,   86,   70,   49},
    {  46,   65,   80,   89,   92,   89,   80,   65,   46},
    {  35,   50,   61,   68,   70,   68,   61,   49,   35},
    {   0,    0,    0,    0,    0,    0,    0,    0,    0},
    {-106, -150, -184, -205, -213, -205, -184, -150, -106},
};
// 9x9, class 1 (sum -18)
constexpr std::int16_t kListed9_1[9][9] = {
    {   0,   11,    3,  -77, -197, -280, -165,  -45,    0},
    {   6,   40,   49,   36,   15,  -47, -162, -258, -168},
    {  26,   56,   69,   73,   72,   54,   26,    0,  -84},
    {  43,   66,   81,   89,   91,   84,   71,   52,   24},
    {  45,   66,   82,   94,  100,   94,   82,   66,   45},
    {  24,   52,   71,   84,   91,   89,   81,   66,   43},
    { -84,    0,   26,   54,   72,   73,   69,   56,   26},
    {-168, -258, -162,  -47,   15,   36,   49,   40,    6},
    {   0,  -45, -165, -280, -197,  -77,    3,   11,    0},
};
// 9x9, class 2 (sum -14)
constexpr std::int16_t kListed9_2[9][9] = {
    {   0,    2,   31,   37,    8, -160, -248,  -17,    0},
    {   2,   37,   56,   61,   52,   11, -185, -268,  -17},
    {  31,   56,   73,   80,   77,   60,   12, -185, -248},
    {  37,   61,   80,   92,   92,   83,   60,   11, -160},
    {   8,   52,   77,   92,  100,   92,   77,   52,    8},
    {-160,   11,   60,   83,   92,   92,   80,   61,   37},
    {-248, -185,   12,   60,   77,   80,   73,   56,   31},
    { -17, -268, -185,   11,   52,   61,   56,   37,    2},
    {   0,  -17, -248, -160,    8,   37,   31,    2,    0},
};
// 9x9, class 4 (sum -4)
constexpr std::int16_t kListed9_4[9][9] = {
    {-106,    0,   35,   46,   50,   46,   35,    0, -106},
    {-150,    0,   49,   65,   70,   65,   49,    0, -150},
    {-184,    0,   61,   80,   86,   80,   61,    0, -184},
    {-205,    0,   68,   89,   96,   89,   68,    0, -205},
    {-213,    0,   70,   92,  100,   92,   70,    0, -213},
    {-205,    0,   68,   89,   96,   89,   68,    0, -205},
    {-184,    0,   61,   80,   86,   80,   61,    0, -184},
    {-150,    0,   50,   65,   70,   65,   50,    0, -150},
    {-106,    0,   35,   46,   50,   46,   35,    0, -106},
};

// Indexed class first, size second, the reverse of KernelSet. DirectionalFilter writes a valley
// when the response exceeds the value, else a ridge. Except for class 4 at 5 x 5, each entry is
// the kernel's weight sum times its number of taps: class 2 at 7 x 7 has -10 x 49 = -490.
constexpr int kThresholds[kFilterClasses][kFilterSizes] = {
    {-50, -196, -486}, {0, 98, -1458}, {-150, -490, -1134}, {0, 98, -1458},
    {-25, -196, -324}, {0, 98, -1458}, {-150, -490, -1134}, {0, 98, -1458},
};

// Centres an N x N table in the 9 x 9 weights: for N = 5 the reach is 2 and rows[0][0] lands at
// weight[2][2]. The ring around it keeps its default zeros, which the full -4 .. +4 loops below
// read.
template <int N>
DirectionalKernel FromListed(const std::int16_t (&rows)[N][N]) {
    DirectionalKernel k;
    k.reach = N / 2;
    for (int dy = -k.reach; dy <= k.reach; ++dy)
        for (int dx = -k.reach; dx <= k.reach; ++dx)
            k.weight[dy + kFilterMaxReach][dx + kFilterMaxReach] = rows[dy + k.reach][dx + k.reach];
    return k;
}

// Reflects about the falling diagonal, which turns ridges at angle a to 90 - a degrees: class 1
// (22.5) becomes class 3 (67.5).
DirectionalKernel Transposed(const DirectionalKernel &k) {
    DirectionalKernel t;
    t.reach = k.reach;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) t.weight[dy + 4][dx + 4] = static_cast<std::int16_t>(k.at(dx, dy));
    return t;
}

// Turns angle a to 180 - a degrees: class 3 (67.5) becomes class 5 (112.5).
DirectionalKernel MirroredLeftRight(const DirectionalKernel &k) {
    DirectionalKernel m;
    m.reach = k.reach;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) m.weight[dy + 4][dx + 4] = static_cast<std::int16_t>(k.at(dy, -dx));
    return m;
}

using KernelSet = std::array<std::array<DirectionalKernel, kFilterClasses>, kFilterSizes>;

KernelSet BuildKernels() {
    KernelSet set{};
    set[0][0] = FromListed(kListed5_0);
    set[0][1] = FromListed(kListed5_1);
    set[0][2] = FromListed(kListed5_2);
    set[1][0] = FromListed(kListed7_0);
    set[1][1] = FromListed(kListed7_1);
    set[1][2] = FromListed(kListed7_2);
    set[2][0] = FromListed(kListed9_0);
    set[2][1] = FromListed(kListed9_1);
    set[2][2] = FromListed(kListed9_2);
    for (int s = 0; s < kFilterSizes; ++s) {
        // Class 5 mirrors class 3, so class 3 has to be filled first.
        set[s][3] = Transposed(set[s][1]);
        // The listed 9 x 9 class 4 differs from the transposed class 0 by one unit in four taps,
        // such as 50 instead of 49 at both ends of the centre column, so transposing here would
        // change responses.
        set[s][4] = s == 2 ? FromListed(kListed9_4) : Transposed(set[s][0]);
        set[s][5] = MirroredLeftRight(set[s][3]);
        set[s][6] = MirroredLeftRight(set[s][2]);
        set[s][7] = MirroredLeftRight(set[s][1]);
    }
    return set;
}

}  // namespace

// The static is initialised once even with several threads, and the returned reference stays valid
// until the program ends. The unsigned remainder keeps indices inside the set: class 8 reads class
// 0, class -1 reads class 7.
const DirectionalKernel &FilterKernel(int sizeIndex, int directionClass) {
    static const KernelSet set = BuildKernels();
    return set[static_cast<unsigned>(sizeIndex) % kFilterSizes][static_cast<unsigned>(directionClass) % kFilterClasses];
}

int FilterThreshold(int sizeIndex, int directionClass) {
    return kThresholds[static_cast<unsigned>(directionClass) % kFilterClasses][static_cast<unsigned>(sizeIndex) % kFilterSizes];
}

// Classes are 15 codes wide: codes 8 to 22 give class 1, and 23 gives (23 + 7) / 15 = 2. Code 113
// would come out as 8, one past the last class, hence the test in front.
int FilterClassOfCode(int code) {
    if (code <= 7 || code >= 113) return 0;
    return (code + 7) / 15;
}

// The byte counts tenths of a pixel. Values below 36 take the middle size, not the smallest, and
// so does the 0 that DirectionalFilter uses for a block outside the period map.
int FilterSizeForPeriod(int p) {
    if (p >= 36 && p <= 65) return 0;
    if (p >= 105) return 2;
    return 1;
}

}  // namespace tavrin
