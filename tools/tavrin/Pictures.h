// Pictures of the command, drawn with cairo when the build found it: DET curves of an
// evaluation, a template over its image, and a comparison of two fingerprints side by side.
// A build without cairo keeps the functions, which then answer false with kNoPictures.
// Pictures are written as PNG, or as SVG when the file name ends in ".svg" (any case).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eval/ErrorRates.h"
#include "extract/StageObserver.h"

namespace tavrin::cli {

// True when this build can draw pictures.
bool PicturesAvailable();
extern const char *const kNoPictures;

// True when the file name asks for a picture format that can be written (.png or .svg).
bool PictureFormatKnown(const std::string &path);

// ---- DET curves ---------------------------------------------------------------------------

struct DetSeries {
    std::string label;                     // e.g. the collection folder's name
    std::vector<eval::DetPoint> points;    // FMR falling, FNMR rising
    double eer = 0;                        // NaN when unknown
    std::vector<eval::DetPoint> levels;    // the operating points of security levels 1..9
    std::size_t genuine = 0, impostor = 0; // comparisons behind the curve
};

// Every series in one DET plot: FMR across, FNMR up, both on normal-deviate (probit) scales.
bool DrawDetCurves(const std::string &path, const std::vector<DetSeries> &series, const std::string &subtitle,
                   std::string &error);

// ---- Templates and comparisons ------------------------------------------------------------

struct PictureMinutia {
    int column = 0, row = 0;  // image pixels
    int direction = 0;        // 0..127 for a full turn from +x towards +y (y downwards)
    bool ending = true;       // ridge ending, else bifurcation
};

// One fingerprint: the image (or, for a template without one, a blank canvas of the given size),
// its minutiae, and optionally the extractor's foreground mask.
struct FingerPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width * height grey, or empty for a blank canvas
    std::vector<PictureMinutia> minutiae;
    // Foreground: maskWidth x maskHeight cells of maskCell x maskCell pixels, 0 = fingerprint;
    // cell (0, 0) starts at image pixel (-maskLeft, -maskTop). Empty when not known.
    std::vector<std::uint8_t> mask;
    int maskWidth = 0, maskHeight = 0, maskCell = 1, maskLeft = 0, maskTop = 0;
    std::string name;  // shown under the picture
};

// The minutiae of a FeatureTemplate as image positions (columns = x + its half width).
std::vector<PictureMinutia> TemplateMinutiae(const std::uint8_t *featureTemplate);

// Keeps the foreground mask of an extraction run and passes every report on to `next`.
class ForegroundKeeper : public StageObserver {
public:
    explicit ForegroundKeeper(StageObserver *next) : next_(next) {}
    void OnStage(const StageReport &report) override;
    // Copies the kept mask into the picture; padLeft/padTop place the image in the padded frame.
    void Fill(FingerPicture &picture, int padLeft, int padTop) const;

private:
    StageObserver *next_;
    std::vector<std::uint8_t> mask_;
    int width_ = 0, height_ = 0, cell_ = 1;
};

bool DrawTemplatePicture(const std::string &path, const FingerPicture &finger, const std::string &caption,
                         std::string &error);

struct PicturePair {
    int aColumn = 0, aRow = 0, bColumn = 0, bRow = 0;
};

// The pairs the matcher kept, from the direction whose score a comparison at `threshold`
// reports (A against B, or B against A when that did not score above the threshold), as A and
// B positions. Both templates must hold what their headers imply.
std::vector<PicturePair> ReportedPairs(const std::uint8_t *templateA, const std::uint8_t *templateB, int threshold);

bool DrawComparisonPicture(const std::string &path, const FingerPicture &a, const FingerPicture &b,
                           const std::vector<PicturePair> &pairs, const std::vector<std::string> &caption,
                           std::string &error);

// One side of a comparison as tavrin match read it.
struct ComparedInput {
    std::string path;
    bool fromImage = false;
    const std::uint8_t *featureTemplate = nullptr;  // FeatureTemplate form, holding what its header implies
};

// The picture of tavrin match: both fingerprints side by side, the pairs behind the reported
// score joined, and a caption with the score, the pair count and the decisions at the
// security levels (matchesByLevel[1..9]; the reported score is the one at `level`).
bool DrawMatchPicture(const std::string &path, const ComparedInput &a, const ComparedInput &b, int score, int pairs,
                      int level, const bool *matchesByLevel, std::string &error);

// A finger picture for a comparison input: the image file when the input came from one,
// otherwise a blank canvas of the template's image size. false with a message when neither works.
bool LoadFingerPicture(const std::string &path, bool fromImage, const std::uint8_t *featureTemplate,
                       FingerPicture &picture, std::string &error);

}  // namespace tavrin::cli
