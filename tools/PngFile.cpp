/*
 * Turns a raster canvas into a QImage and writes any QImage as PNG bytes into an atomic file's
 * descriptor. CanvasImage picks the one-byte grey format when every pixel allows it, and WritePng
 * encodes in memory and then pushes the bytes out itself.
 */
#include "PngFile.h"

#include <QBuffer>
#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace sorvanel {

void WritePng(const QImage& image, TAtomicFile& file)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        throw TFileError("cannot write '" + file.Path() + "': the PNG encoder failed");
    const int descriptor = file.Descriptor();
    // write() may take fewer bytes than asked, so the loop resumes at done; EINTR retries, and a
    // zero return, which sets no errno, is reported as EIO.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(descriptor, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
            throw TFileError("cannot write '" + file.Path() + "': " + TAtomicFile::ErrorText(written < 0 ? errno : EIO));
        done += written;
    }
}

QImage CanvasImage(const TRasterCanvas& canvas)
{
    QImage grey(canvas.Width(), canvas.Height(), QImage::Format_Grayscale8);
    // A null image, as when its allocation fails, skips the scan and falls back to RGB.
    bool allGrey = !grey.isNull();
    for (int y = 0; allGrey && y < canvas.Height(); ++y) {
        const uint32_t* in = canvas.Bits() + static_cast<size_t>(y) * canvas.Width();
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < canvas.Width(); ++x) {
            const uint32_t pixel = in[x];
            const uint32_t b = pixel & 0xFF;
            // A pixel counts as grey only when it is opaque with red and green equal to blue:
            // 0xff404040 passes, while 0xff404041 ends the scan after this row.
            allGrey &= pixel == (0xFF000000u | b << 16 | b << 8 | b);
            out[x] = static_cast<uchar>(b);
        }
    }
    // copy() below detaches the RGB result from the canvas memory that the wrapping constructor
    // only points at.
    if (allGrey) return grey;
    // The canvas holds 0xffRRGGBB words: RGB32 shows them unchanged.
    return QImage(reinterpret_cast<const uchar*>(canvas.Bits()), canvas.Width(), canvas.Height(),
                  canvas.BytesPerLine(), QImage::Format_RGB32)
        .copy();
}

} // namespace sorvanel
