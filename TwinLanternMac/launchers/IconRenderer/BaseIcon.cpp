/*
 * Picks the picture a launcher icon is drawn over. The target bundle's Info.plist names its icon
 * file under Contents/Resources. Every image in that file is decoded and the one with the most
 * pixels is kept. When any step gives nothing, a grey rounded square is drawn instead.
 */
#include "TwinLanternMac/launchers/IconRenderer/IconRenderer.h"

#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/base/PropertyList.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>

namespace twinlantern::IconRenderer {

namespace {

// App icons are a few megabytes; a larger file is not one we draw.
constexpr std::size_t maxIconBytes = 64u << 20;

std::optional<std::string> iconFilePath(const std::string& bundlePath) {
    const auto info = PropertyList::readDictionary(bundlePath + "/Contents/Info.plist",
                                                   PropertyList::maxScannedFileBytes);
    if (!info) {
        return std::nullopt;
    }
    std::optional<std::string> name = info->string("CFBundleIconFile");
    // A name with '/' is refused, which keeps the path inside Contents/Resources.
    if (!name || name->empty() || name->find('/') != std::string::npos) {
        return std::nullopt;
    }
    // A name without an extension gets ".icns": "AppIcon" becomes "AppIcon.icns", while
    // "AppIcon.png" stays as it is.
    if (PathUtil::lastComponent(*name).find('.') == std::string::npos) {
        *name += ".icns";
    }
    return bundlePath + "/Contents/Resources/" + *name;
}

QImage largestImage(const std::string& path) {
    const ErrorOr<std::string> file = readWholeFile(path, maxIconBytes);
    if (!file) {
        return {};
    }
    QByteArray bytes(file->data(), static_cast<qsizetype>(file->size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    QImage best;
    // A format that reports no image count still gets one read. When two images have equal area,
    // the one read first is kept.
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) {
            break;
        }
        QImage candidate = reader.read();
        if (!candidate.isNull() && (best.isNull() || candidate.width() * candidate.height() >
                                                         best.width() * best.height())) {
            best = std::move(candidate);
        }
    }
    return best;
}

QImage greySquare() {
    constexpr int size = 1024;
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(142, 142, 147));
    // For 1024 pixels this gives a 102.4 margin, an 819.2 square and corners of radius 184.32.
    const double margin = 0.1 * size;
    painter.drawRoundedRect(QRectF(margin, margin, size - 2 * margin, size - 2 * margin),
                            0.18 * size, 0.18 * size);
    return out;
}

} // namespace

QImage baseIcon(const std::string& bundlePath) {
    if (const std::optional<std::string> path = iconFilePath(bundlePath)) {
        QImage icon = largestImage(*path);
        if (!icon.isNull()) {
            return icon;
        }
    }
    return greySquare();
}

} // namespace twinlantern::IconRenderer
