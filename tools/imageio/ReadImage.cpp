#include "imageio/ImageFile.h"

namespace tavrin::io {

// Only the PNM family for now; other formats are recognised by their signature.
bool ReadImage(const std::string &path, GreyImage &image, std::string &error) {
    return ReadPnm(path, image, error);
}

}  // namespace tavrin::io
