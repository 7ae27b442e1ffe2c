#include "SaveFiles.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace sorvanel {

namespace {

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes every byte or says why not. A short write is retried, so that the
// error that stopped it (a full disk, a file size limit) is the one told;
// QSaveFile would take a short write for a whole one and report success.
bool WriteAll(int descriptor, const char* data, size_t size, int& error)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The bytes under a temporary name beside the target, synced, then renamed
// over it. The target's folder must be writable; nothing is ever written
// into the target itself, so a failure leaves an earlier file whole.
std::optional<QString> WriteAtomically(const QString& path, const QByteArray& bytes)
{
    QFileInfo info(path);
    if (info.fileName().isEmpty()) return QStringLiteral("the name names no file");
    // A symbolic link keeps pointing where it did: the file it names is
    // replaced, not the link.
    if (info.isSymLink()) info = QFileInfo(info.exists() ? info.canonicalFilePath() : info.symLinkTarget());
    if (info.isDir()) return QStringLiteral("it is a folder");
    if (info.exists() && !info.isFile()) return QStringLiteral("it is not a regular file");

    mode_t mode = 0666;
    struct stat existing {};
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    if (::stat(target.constData(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    std::string temporary =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"))
            .toStdString();
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) return ErrorText(errno);
    int error = 0;
    bool done = WriteAll(descriptor, bytes.constData(), static_cast<size_t>(bytes.size()), error);
    if (done && ::fchmod(descriptor, mode) != 0) {
        error = errno;
        done = false;
    }
    if (done && ::fsync(descriptor) != 0) {
        error = errno;
        done = false;
    }
    if (::close(descriptor) != 0 && done) {
        error = errno;
        done = false;
    }
    if (done && ::rename(temporary.c_str(), target.constData()) != 0) {
        error = errno;
        done = false;
    }
    if (!done) {
        ::unlink(temporary.c_str());
        return ErrorText(error);
    }
    // The rename itself reaches the disk with the folder.
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const int folderDescriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    return std::nullopt;
}

} // namespace

QByteArray CurveCsv(const std::vector<TCurvePoint>& curve)
{
    QByteArray csv("step,developed\n");
    csv.reserve(static_cast<qsizetype>(16 + curve.size() * 12));
    char row[32];
    for (const TCurvePoint& point : curve) {
        const int n = std::snprintf(row, sizeof row, "%" PRId32 ",%" PRId32 "\n", point.Step, point.Developed);
        csv.append(row, n);
    }
    return csv;
}

std::optional<QString> WritePictureFile(const QString& path, const QImage& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(picture)) return QStringLiteral("the PNG encoder failed: ") + writer.errorString();
    return WriteAtomically(path, png);
}

std::optional<QString> WriteCurveFile(const QString& path, const std::vector<TCurvePoint>& curve)
{
    return WriteAtomically(path, CurveCsv(curve));
}

} // namespace sorvanel
