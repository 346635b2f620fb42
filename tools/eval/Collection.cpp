/*
 * Turns the file names of one folder into an ordered list of images and plans which pairs of them
 * get compared. ListCollection gathers the names and hands them to MakeCollection, which filters
 * them through ParseImageStem, sorts the rest and numbers the fingers. Planning rests on that
 * sort: the images of one finger must be adjacent and carry a valid fingerIndex, so
 * PlanComparisons and SplitForIdentification need a Collection that MakeCollection accepted. Only
 * names and file types are looked at here, not image contents.
 */
#include "Collection.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace tavrin::eval {

namespace fs = std::filesystem;

// The split is at the last underscore, so "a_b_12" gives finger "a_b" and impression 12. The
// output is written only after every check has passed; on false, name is unchanged.
bool ParseImageStem(std::string_view stem, ImageName &name) {
    const std::size_t cut = stem.rfind('_');
    if (cut == std::string_view::npos || cut == 0) return false;
    const std::string_view digits = stem.substr(cut + 1);
    // Six digits at most keep value within 999999, so the sum below cannot overflow an int.
    if (digits.empty() || digits.size() > 6) return false;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1) return false;
    for (const char c : stem.substr(0, cut))
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;  // no control characters in names
    name.finger = std::string(stem.substr(0, cut));
    name.impression = value;
    return true;
}

namespace {

bool HasImageExtension(const fs::path &path) {
    std::string ext = path.extension().string();
    // tolower is undefined for negative values, so each character passes through unsigned char
    // first.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".pgm" || ext == ".ppm" || ext == ".pnm" || ext == ".png" || ext == ".tif" || ext == ".tiff" ||
           ext == ".bmp";
}

}  // namespace

bool MakeCollection(const std::string &dir, std::vector<std::string> files, Collection &collection,
                    std::string &error) {
    // Results of an earlier call are dropped first. After a false return the collection may be
    // partly filled, for instance with images but not all finger indices.
    collection = Collection{};
    collection.dir = dir;
    fs::path folder(dir);
    collection.label = folder.filename().string();
    if (collection.label.empty()) collection.label = folder.parent_path().filename().string();  // "dir/"
    // A root such as "/" has no file name at either step, so the label falls back to the path as
    // given.
    if (collection.label.empty()) collection.label = dir;
    for (const std::string &file : files) {
        const fs::path path(file);
        if (!HasImageExtension(path)) continue;
        ImageName name;
        if (!ParseImageStem(path.stem().string(), name)) continue;
        CollectionImage image;
        image.path = (folder / path).string();
        image.file = file;
        image.finger = std::move(name.finger);
        image.impression = name.impression;
        collection.images.push_back(std::move(image));
    }
    if (collection.images.empty()) {
        error = dir + ": no images named <finger>_<impression> (e.g. 101_1.pgm)";
        return false;
    }
    // The file name as last key makes the order, and so the duplicate message below, independent
    // of the order in which the names arrived.
    std::sort(collection.images.begin(), collection.images.end(), [](const CollectionImage &x, const CollectionImage &y) {
        if (x.finger != y.finger) return x.finger < y.finger;
        if (x.impression != y.impression) return x.impression < y.impression;
        return x.file < y.file;
    });
    // After the sort, duplicates and images of one finger are neighbours, so comparing with the
    // previous entry is enough. "101_1.pgm" and "101_01.pgm" also clash, since the parsed number
    // is compared.
    for (std::size_t i = 0; i < collection.images.size(); ++i) {
        CollectionImage &image = collection.images[i];
        if (i > 0) {
            const CollectionImage &before = collection.images[i - 1];
            if (before.finger == image.finger && before.impression == image.impression) {
                error = dir + ": " + before.file + " and " + image.file + " are the same finger and impression";
                return false;
            }
        }
        if (collection.fingers.empty() || collection.fingers.back() != image.finger) collection.fingers.push_back(image.finger);
        image.fingerIndex = static_cast<int>(collection.fingers.size()) - 1;
    }
    return true;
}

bool ListCollection(const std::string &dir, Collection &collection, std::string &error) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error = dir + ": not a folder";
        return false;
    }
    std::vector<std::string> files;
    fs::directory_iterator it(dir, ec), end;
    // The error-code form of increment reports a failure in ec instead of throwing. The loop then
    // stops, and ec must be checked before the list is used, or a partial listing would pass as
    // complete.
    for (; !ec && it != end; it.increment(ec)) {
        // A separate error code keeps one entry of unreadable type from ending the whole listing;
        // that entry is just skipped.
        std::error_code typeError;
        if (it->is_regular_file(typeError)) files.push_back(it->path().filename().string());
    }
    if (ec) {
        error = dir + ": " + ec.message();
        return false;
    }
    return MakeCollection(dir, std::move(files), collection, error);
}

// With enrol = 2 and impressions 1, 2, 3, 5 of a finger, 1 and 2 are enrolled and 3 and 5 become
// probes. A finger with no more than enrol impressions supplies no probe, and with enrol = 0 every
// image is a probe.
IdentificationSets SplitForIdentification(const Collection &collection, int enrol) {
    IdentificationSets sets;
    sets.enrolled.resize(collection.fingers.size());
    // Images are sorted by finger and impression, so the first `enrol` of each finger are its
    // lowest-numbered impressions.
    for (std::uint32_t i = 0; i < collection.images.size(); ++i) {
        auto &enrolled = sets.enrolled[static_cast<std::size_t>(collection.images[i].fingerIndex)];
        if (static_cast<int>(enrolled.size()) < enrol) enrolled.push_back(i);
        else sets.probes.push_back(i);
    }
    return sets;
}

std::vector<PlannedPair> PlanComparisons(const Collection &collection, const ProtocolOptions &options) {
    const auto &images = collection.images;
    const std::uint32_t n = static_cast<std::uint32_t>(images.size());
    std::vector<PlannedPair> pairs;
    std::map<std::uint64_t, std::size_t> where;  // unordered pair -> position in `pairs`
    // The smaller index goes in the upper half of the key, so (7,3) and (3,7) meet in one entry. A
    // repeated pair keeps the a and b of its first insertion and only gains use bits.
    auto add = [&](std::uint32_t a, std::uint32_t b, std::uint8_t use) {
        const std::uint64_t key = (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
        const auto [it, inserted] = where.emplace(key, pairs.size());
        if (inserted) pairs.push_back({a, b, use});
        else pairs[it->second].use = static_cast<std::uint8_t>(pairs[it->second].use | use);
    };

    std::vector<bool> first(n, false);
    // An image is the first of its finger when its neighbour to the left belongs to another one,
    // which again relies on the sort.
    for (std::uint32_t i = 0; i < n; ++i) first[i] = i == 0 || images[i - 1].fingerIndex != images[i].fingerIndex;
    for (std::uint32_t a = 0; a < n; ++a)
        for (std::uint32_t b = a + 1; b < n; ++b) {
            if (images[a].fingerIndex == images[b].fingerIndex) add(a, b, kUseGenuine);
            else if (options.allImpostors || (first[a] && first[b])) add(a, b, kUseImpostor);
        }

    // This runs after the verification pairs so that they keep their order. A probe and an
    // enrolled image of the same finger are already present as a genuine pair, which then has use
    // 5 and keeps the enrolled image, with its lower index, as a.
    if (options.enrol > 0) {
        const IdentificationSets sets = SplitForIdentification(collection, options.enrol);
        for (const std::uint32_t probe : sets.probes)
            for (const auto &enrolled : sets.enrolled)
                for (const std::uint32_t e : enrolled) add(probe, e, kUseIdentification);
    }
    return pairs;
}

}  // namespace tavrin::eval
