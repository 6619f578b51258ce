#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quelt {

// Where a donation's coin picture comes from. The "icon" text of a donation
// is chosen by whichever room member sent it, so only three forms are
// loaded: an https address (fetched without the account's token), an mxc
// address (through the homeserver's media) and the name of a picture
// bundled with the program. Anything else shows the letter circle.
struct DonateIconImage {
    enum class Kind { None, Web, Media, Asset };
    Kind kind = Kind::None;
    // The https or mxc address, or the bundled picture's resource path.
    QString address;
    // Drawn as a vector picture: the text ends in ".svg" (exactly so, so an
    // upper-case ".SVG" or a query after ".svg" is read as a raster).
    bool vector = false;

    static DonateIconImage resolve(const QString &icon);
    // What an image element loads: an "image://" address of the icon loader,
    // a "qrc:" address for a bundled picture, or empty for the letter circle.
    QString imageSource() const;
};

// The QML face of the rules above, and the letter circle's letter and
// colour.
class DonateIcons : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DonateIcons)
    QML_SINGLETON

public:
    explicit DonateIcons(QObject *parent = nullptr) : QObject(parent) {}

    // Where bundled coin pictures live: a text without a scheme names a file
    // below it.
    static constexpr auto kAssetRoot = ":/qt/qml/Quelt/Features/Chat/Donate/";

    // The first character of the symbol in upper case; empty for none.
    static QString letterOf(const QString &symbol);
    // The same symbol always gets the same colour.
    static QColor colorOf(const QString &symbol);

    Q_INVOKABLE QString imageSource(const QString &icon) const { return DonateIconImage::resolve(icon).imageSource(); }
    Q_INVOKABLE QString letter(const QString &symbol) const { return letterOf(symbol); }
    Q_INVOKABLE QColor color(const QString &symbol) const { return colorOf(symbol); }
};

} // namespace quelt
