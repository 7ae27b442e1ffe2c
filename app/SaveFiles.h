#pragma once
// Writing what the window shows into files: the grid's picture as PNG and
// the growth curve as CSV. A file is written under a temporary name beside
// its target, synced to disk and only then renamed over the target, so a
// failure at any point leaves an earlier file of that name as it was and no
// temporary file behind. A symbolic link is followed (the file it names is
// replaced); a folder, a device or another special file is refused.

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace sorvanel {

// One row of the curve: the step count after a tick and the cells developed.
struct TCurvePoint {
    int32_t Step;
    int32_t Developed;
};

// "step,developed", then one row per point, as the batch runner's --curve.
QByteArray CurveCsv(const std::vector<TCurvePoint>& curve);

// Each returns the reason when the file could not be written, or nothing.
std::optional<QString> WritePictureFile(const QString& path, const QImage& picture);
std::optional<QString> WriteCurveFile(const QString& path, const std::vector<TCurvePoint>& curve);

} // namespace sorvanel
