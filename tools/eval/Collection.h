// A collection of fingerprint images named <finger>_<impression>.<extension>, and the
// comparisons of the verification and identification protocols over it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::eval {

// The finger id is everything before the last '_' (it may itself contain '-' or '_'); the
// impression is the decimal number after it (1..999999, leading zeros allowed).
struct ImageName {
    std::string finger;
    int impression = 0;
};

// false when the stem has no '_', an empty finger id, or no plain number after the last '_'.
bool ParseImageStem(std::string_view stem, ImageName &name);

struct CollectionImage {
    std::string path;    // as found under the collection folder
    std::string file;    // file name with extension
    std::string finger;
    int impression = 0;
    int fingerIndex = 0;  // index into Collection::fingers
};

struct Collection {
    std::string dir;
    std::string label;                 // the folder's own name
    std::vector<CollectionImage> images;  // by finger id (byte order), then impression number
    std::vector<std::string> fingers;     // distinct finger ids in the same order
};

// The images of one folder (not its subfolders): files with an image extension (pgm, ppm, pnm,
// png, tif, tiff, bmp; any case) whose stem parses; other files are left out. false with a
// message when the folder cannot be read, holds no such image, or holds the same finger and
// impression twice (e.g. 101_1.pgm and 101_1.png).
bool ListCollection(const std::string &dir, Collection &collection, std::string &error);

// Builds a collection from names alone (tests, and callers that list files themselves).
// Same order and checks as ListCollection.
bool MakeCollection(const std::string &dir, std::vector<std::string> files, Collection &collection,
                    std::string &error);

// What a comparison is used for.
enum PairUse : std::uint8_t {
    kUseGenuine = 1,         // verification, same finger
    kUseImpostor = 2,        // verification, different fingers
    kUseIdentification = 4,  // a probe against an enrolled impression
};

// One comparison of two images (indices into Collection::images), made once however many
// uses it has. Verification pairs have a < b; identification-only pairs have a = the probe.
struct PlannedPair {
    std::uint32_t a = 0, b = 0;
    std::uint8_t use = 0;
};

struct ProtocolOptions {
    // Impostor pairs: false = the first impression of each finger against the first impression
    // of every other finger; true = every pair of impressions of different fingers.
    bool allImpostors = false;
    // Identification: the `enrol` lowest-numbered impressions of each finger are enrolled, the
    // others are probes, and every probe is compared with every enrolled impression. 0 = none.
    int enrol = 0;
};

// Genuine pairs: every pair of impressions of one finger. Pairs in verification order (by a,
// then b), then the identification-only pairs by probe and enrolled image.
std::vector<PlannedPair> PlanComparisons(const Collection &collection, const ProtocolOptions &options);

// Enrolled and probe images of the identification protocol.
struct IdentificationSets {
    std::vector<std::vector<std::uint32_t>> enrolled;  // per finger, image indices
    std::vector<std::uint32_t> probes;                 // image indices, in collection order
};
IdentificationSets SplitForIdentification(const Collection &collection, int enrol);

}  // namespace tavrin::eval
