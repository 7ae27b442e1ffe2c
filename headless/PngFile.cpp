/*
 * Writes PNG files directly with zlib. Each file is the signature, an IHDR chunk, the compressed
 * image in IDAT chunks and an empty IEND chunk, each chunk framed by its length and a CRC.
 * EncodePng builds the whole file in memory and WritePng sends it through the atomic file's
 * descriptor. WriteGreyPng instead streams rows through a deflate stream and emits an IDAT chunk
 * each time its 8 MiB buffer fills. Both store rows with the same "up" filter. WriteCanvasPng
 * scans the canvas to choose one channel or three.
 */
#include "PngFile.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace sorvanel {
namespace {

// Most significant byte first, as PNG requires; 13 is written as the bytes 00 00 00 0D.
void PutBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The CRC covers the type and the data but not the length, which is why start is taken only after
// the length is written.
void PutChunk(std::string& out, const char type[4], const std::string& data)
{
    if (data.size() > 0x7FFFFFFFu) throw std::invalid_argument("a PNG chunk holds at most 2^31 - 1 bytes");
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
    PutBigEndian(out, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

// The 13 IHDR bytes: width, height, bit depth, colour type 0 (grey) or 2 (RGB), then the
// compression, filter and interlace methods, all 0.
std::string Header(int32_t width, int32_t height, int channels)
{
    std::string header;
    PutBigEndian(header, static_cast<uint32_t>(width));
    PutBigEndian(header, static_cast<uint32_t>(height));
    header += static_cast<char>(8);                       // bits per channel
    header += static_cast<char>(channels == 1 ? 0 : 2); // grey or RGB
    header.append(3, '\0'); // deflate, adaptive filters, no interlace
    return header;
}

// Loops because write() may take fewer bytes than asked. A call interrupted by a signal is
// retried, and a return of zero, which would make no progress, is reported as EIO.
void WriteAll(TAtomicFile& file, const char* data, size_t size)
{
    const int descriptor = file.Descriptor();
    for (size_t done = 0; done < size;) {
        const ssize_t written = ::write(descriptor, data + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
            throw TFileError("cannot write '" + file.Path() + "': " + TAtomicFile::ErrorText(written < 0 ? errno : EIO));
        done += static_cast<size_t>(written);
    }
}

} // namespace

std::string EncodePng(const TPngPixels& pixels)
{
    if (pixels.Width <= 0 || pixels.Height <= 0 || (pixels.Channels != 1 && pixels.Channels != 3))
        throw std::invalid_argument("a PNG picture needs a width, a height and 1 or 3 channels");
    // Each stored row is one filter-type byte followed by rowBytes bytes, so the buffer holds
    // Height × (rowBytes + 1) bytes. Stride lets the source rows carry padding that is not copied.
    const size_t rowBytes = static_cast<size_t>(pixels.Width) * pixels.Channels;
    // Each row is stored as its difference to the row above (filter "up"):
    // the cells are 4 pixels high, so three rows in four become zeros.
    std::vector<uint8_t> filtered(static_cast<size_t>(pixels.Height) * (rowBytes + 1));
    for (int32_t y = 0; y < pixels.Height; ++y) {
        uint8_t* out = &filtered[static_cast<size_t>(y) * (rowBytes + 1)];
        const uint8_t* row = pixels.Data + static_cast<size_t>(y) * pixels.Stride;
        // Filter type 2 is "up". The first row's row above counts as zeros, so its bytes are
        // copied unchanged.
        out[0] = 2;
        if (y == 0) {
            std::copy(row, row + rowBytes, out + 1);
            continue;
        }
        const uint8_t* up = row - pixels.Stride;
        // Differences wrap modulo 256: 3 − 5 stores 254, which a decoder adds back to the 5 above
        // to get 3.
        for (size_t x = 0; x < rowBytes; ++x) out[1 + x] = static_cast<uint8_t>(row[x] - up[x]);
    }
    // The halved limit keeps both the input size and compressBound's somewhat larger result within
    // uLong.
    if (filtered.size() > std::numeric_limits<uLong>::max() / 2)
        throw std::invalid_argument("the picture is too large for one PNG");
    uLongf packedSize = compressBound(static_cast<uLong>(filtered.size()));
    std::string packed(packedSize, '\0');
    // compress2 produces a complete zlib stream, which is the form IDAT data takes. packedSize
    // comes back as the bytes actually used, and the string is trimmed to it.
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, filtered.data(),
                  static_cast<uLong>(filtered.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::bad_alloc();
    packed.resize(packedSize);

    std::string file("\x89PNG\r\n\x1a\n", 8);
    PutChunk(file, "IHDR", Header(pixels.Width, pixels.Height, pixels.Channels));
    PutChunk(file, "IDAT", packed);
    PutChunk(file, "IEND", {});
    return file;
}

void WritePng(const TPngPixels& pixels, TAtomicFile& file)
{
    const std::string bytes = EncodePng(pixels);
    WriteAll(file, bytes.data(), bytes.size());
}

void WriteGreyPng(int32_t width, int32_t height, const std::function<void(int32_t y, uint8_t* out)>& row,
                  TAtomicFile& file)
{
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFE)
        throw std::invalid_argument("a PNG picture needs a width and a height");
    std::string start("\x89PNG\r\n\x1a\n", 8);
    PutChunk(start, "IHDR", Header(width, height, 1));
    WriteAll(file, start.data(), start.size());

    // The same filter as EncodePng ("up"), and the same compression, so
    // that a picture whose data fits one chunk comes out byte for byte as
    // EncodePng makes it.
    z_stream stream{};
    // TEnd frees the deflate stream's memory on every exit from here on, including an exception
    // from row or from a write.
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
    struct TEnd {
        z_stream& Stream;
        ~TEnd() { deflateEnd(&Stream); }
    } end{stream};
    constexpr size_t chunkBytes = size_t{8} << 20;
    std::string chunk(chunkBytes, '\0');
    const size_t rowBytes = static_cast<size_t>(width);
    std::vector<uint8_t> previous(rowBytes), current(rowBytes), filtered(rowBytes + 1);
    filtered[0] = 2;
    // Frames the first size bytes of the buffer as one IDAT chunk and writes it. A zero size
    // writes nothing, so a stream ending exactly on a full buffer adds no empty chunk.
    const auto flushChunk = [&](size_t size) {
        if (size == 0) return;
        std::string out;
        out.reserve(size + 12);
        PutChunk(out, "IDAT", chunk.substr(0, size));
        WriteAll(file, out.data(), out.size());
    };
    // Hands deflate the bytes and calls it until all are taken, or with Z_FINISH until the stream
    // ends. next_out is recomputed from avail_out each time, so output resumes where the buffer
    // stopped. Whenever the buffer fills, it goes out as a chunk and is reset to empty.
    const auto feed = [&](const uint8_t* data, size_t size, int flush) {
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(size);
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef*>(chunk.data()) + (chunkBytes - stream.avail_out);
            const int status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) throw std::bad_alloc();
            if (stream.avail_out == 0) {
                flushChunk(chunkBytes);
                stream.avail_out = static_cast<uInt>(chunkBytes);
                continue;
            }
            if (flush == Z_FINISH ? status == Z_STREAM_END : stream.avail_in == 0) return;
        }
    };
    // The buffer starts empty; avail_out carries its free space across every call to feed.
    stream.avail_out = static_cast<uInt>(chunkBytes);
    for (int32_t y = 0; y < height; ++y) {
        row(y, current.data());
        // After each row's swap, previous holds that row's unfiltered bytes, which the next row's
        // "up" difference needs; on row 0 it is not read.
        for (size_t x = 0; x < rowBytes; ++x)
            filtered[1 + x] = y == 0 ? current[x] : static_cast<uint8_t>(current[x] - previous[x]);
        feed(filtered.data(), filtered.size(), Z_NO_FLUSH);
        std::swap(previous, current);
    }
    // Z_FINISH drains what deflate has held back; the partly filled buffer then goes out as the
    // last IDAT chunk.
    feed(nullptr, 0, Z_FINISH);
    flushChunk(chunkBytes - stream.avail_out);
    std::string last;
    PutChunk(last, "IEND", {});
    WriteAll(file, last.data(), last.size());
}

// Takes bits 16–23, 8–15 and 0–7 of each pixel as red, green and blue and drops the top byte. Rows
// are packed without padding, so their stride is 3 × width.
std::vector<uint8_t> CanvasRgb(const TRasterCanvas& canvas)
{
    const size_t count = static_cast<size_t>(canvas.Width()) * canvas.Height();
    std::vector<uint8_t> rgb(3 * count);
    const uint32_t* pixels = canvas.Bits();
    for (size_t i = 0; i < count; ++i) {
        rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    return rgb;
}

void WriteCanvasPng(const TRasterCanvas& canvas, TAtomicFile& file)
{
    const int32_t width = canvas.Width();
    const int32_t height = canvas.Height();
    const size_t count = static_cast<size_t>(width) * height;
    std::vector<uint8_t> grey(count);
    bool allGrey = true;
    for (int32_t y = 0; allGrey && y < height; ++y) {
        const uint32_t* in = canvas.Bits() + static_cast<size_t>(y) * width;
        uint8_t* out = &grey[static_cast<size_t>(y) * width];
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pixel = in[x];
            const uint32_t b = pixel & 0xFF;
            // A pixel counts as grey only if it is opaque and its red, green and blue bytes all
            // equal its blue byte, as in 0xFF404040. The first other pixel stops the scan at the
            // end of its row.
            allGrey &= pixel == (0xFF000000u | b << 16 | b << 8 | b);
            out[x] = static_cast<uint8_t>(b);
        }
    }
    if (allGrey) {
        WritePng({grey.data(), width, height, 1, static_cast<size_t>(width)}, file);
        return;
    }
    const std::vector<uint8_t> rgb = CanvasRgb(canvas);
    WritePng({rgb.data(), width, height, 3, 3 * static_cast<size_t>(width)}, file);
}

} // namespace sorvanel
