// Frames of the simulated scanners: fingerprint images from a folder of PGM files, or a
// synthetic ridge pattern, shown with a contrast that grows with the frame's score.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class FrameSource {
public:
    // folder: PGM files (8-bit P5) used in name order; empty for the synthetic pattern.
    explicit FrameSource(std::string folder) : folder_(std::move(folder)) {}

    // Fills a width x height frame: image number `index` (fingers side by side), at the
    // contrast of score (0 faint .. 100 full). False when the folder has no usable image.
    bool Render(std::uint8_t *frame, std::uint32_t width, std::uint32_t height, std::uint32_t index,
                std::uint32_t score, int fingers, std::string &error);

private:
    struct Grey {
        std::uint32_t width = 0, height = 0;
        std::vector<std::uint8_t> pixels;
    };
    bool LoadFolder(std::string &error);
    void Synthetic(std::uint32_t width, std::uint32_t height, int fingers);

    std::string folder_;
    bool loaded_ = false;
    std::vector<Grey> images_;
    Grey pattern_;  // synthetic pattern of the last size asked for
    int patternFingers_ = 0;
};

}  // namespace sim
