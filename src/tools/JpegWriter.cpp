#include "tools/JpegWriter.h"

#include "platform/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

namespace
{

// The library's default error handler ends the process; ours jumps back to
// the encoder with the message instead.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void jpegErrorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

extern "C" void jpegSilentMessage(j_common_ptr) {}

struct EncodeResult {
    unsigned char *data = nullptr;
    unsigned long size = 0;
    bool ok = false;
};

// Plain C-style body: no object with a destructor may live across setjmp.
void encodeRows(const QImage &rgb, int quality, EncodeResult &result, ErrorManager &err)
{
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.output_message = jpegSilentMessage;
    err.message[0] = '\0';

    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(result.data);
        result.data = nullptr;
        result.size = 0;
        result.ok = false;
        return;
    }

    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &result.data, &result.size);
    cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
    cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        auto *row = const_cast<JSAMPLE *>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    result.ok = true;
}

AppError cannotCreate(const QString &path, const QString &reason)
{
    return AppError(QStringLiteral("Cannot create file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), reason));
}

} // namespace

QByteArray encodeJpeg(const QImage &image, const TJpegOptions &options)
{
    if (image.isNull())
        throw AppError(QStringLiteral("There is no picture to write."));
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);

    EncodeResult result;
    ErrorManager err;
    encodeRows(rgb, options.quality, result, err);
    if (!result.ok)
        throw AppError(QStringLiteral("JPEG error: %1").arg(QString::fromLocal8Bit(err.message)));

    QByteArray bytes(reinterpret_cast<const char *>(result.data),
                     static_cast<qsizetype>(result.size));
    std::free(result.data);
    return bytes;
}

namespace
{

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return ::fsync(fd) == 0;
}

} // namespace

void writeJpegFile(const QImage &image, const QString &path, const TJpegOptions &options)
{
    const QByteArray bytes = encodeJpeg(image, options);
    const QByteArray name = QFile::encodeName(path);

    // A write-protected old file is left alone, as writing over it in place
    // would be refused. A symbolic link under the name is not followed: the
    // name is fixed and its folder may be writable by others, so the link
    // itself is replaced and the file it points to stays as it was.
    struct stat old {
    };
    if (::lstat(name.constData(), &old) == 0 && !S_ISLNK(old.st_mode)) {
        if (!S_ISREG(old.st_mode))
            throw cannotCreate(path, QStringLiteral("It is not a plain file."));
        if (::access(name.constData(), W_OK) != 0)
            throw cannotCreate(path, QStringLiteral("Access is denied."));
    }

    // The picture goes to a new file beside the old one and takes the name
    // only when complete, so a failed write leaves the old file as it was.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = name + ".tmp" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw cannotCreate(path, systemError(errno));
    const bool written = writeAll(fd, bytes);
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.constData());
        throw cannotCreate(path, systemError(writeError));
    }
    if (::rename(temporary.constData(), name.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw cannotCreate(path, systemError(error));
    }
}
